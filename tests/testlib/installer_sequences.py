"""The model's sequences under Wine: testlib/installer_model.py's steps run
in a prefix, which is compared with the model after each; once in each,
after its first install, the comparison is fed a difference at every place
it compares, each of which it must name. And their seeds."""

import hashlib
import os
import re
import shutil
import subprocess

from testlib import installer_model
from testlib.checklist import SOURCE_DIR
from testlib.installer_made import INSTALLERS, OURS, RECORD, installed_hashes
from testlib.installer_prefix import (drive_c_tree, files_in, install, install_onto_full_disk,
                                      installed_state, recorded_files, running, set_user_path,
                                      shown, uninstall, user_files, user_path)
from testlib.release import UNINSTALL_KEY
from testlib.wine_prefix import WineFailed, leftovers

# Steps in each seeded sequence CI runs.
LENGTH = 8
# The seed every run has, beside the commit's.
FIXED_SEED = 1
# The rows of the commit's seed and of the soak's, whose seeds are read as
# they run: the soak's is CTest's only while SOAK_VARIABLE is set where it
# runs (tests/CMakeLists.txt), and the commit's only in a checkout.
COMMIT, SOAK = "sequence-commit", "sequence-soak"
SOAK_VARIABLE = "COUNTLOOP_INSTALLER_SOAK"


def check_sequence(wine, label, steps, folder, expect):
    """The installer_model's STEPS, each compared with the model afterwards;
    the first step that differs ends the sequence."""
    folders = dict(installer_model.FIXED, default=folder)
    model = installer_model.Model()
    set_user_path(wine, ("REG_EXPAND_SZ", installer_model.PATH))
    # winepath names drive C: through dosdevices.
    root = os.path.realpath(os.path.join(wine.prefix, "drive_c"))
    places = [os.path.relpath(os.path.realpath(wine.unix_path(name)), root).lower()
              for name in folders.values()]
    tree = outside(drive_c_tree(wine), places)
    compared = False
    for number, step in enumerate(steps, 1):
        said = f"{label}, step {number} of {len(steps)} ({step}): "
        # Two installers together may have gone the other way from the
        # order the sequence was made with, and a step then be one that no
        # user could take.
        if not model.possible(step):
            print(said + "left out after the order two installers took")
            continue
        if step.action == "together":
            statuses = run_together(wine, folders, step.together)
            outcomes = [(after, different_from_model(wine, after, folders, statuses, wanted)
                         + different_outside(wine, tree, places))
                        for after, wanted in model.orders(step, folders)]
            held = [after for after, differences in outcomes if not differences]
            if not held:
                expect(said + "what differs from the model, as they went in either order",
                       dict(zip(("as given", "the other way"),
                                (differences for after, differences in outcomes))), {})
                return
            model = held[0]
            continue
        before = model.installed
        wanted = model.apply(step, folders)
        status = None
        if step.action == "install":
            arguments = install_arguments(folders, step)
            if step.running:
                with running(wine, folders[before] + "\\countloop.exe"):
                    status = install(wine, INSTALLERS[step.version][1], *arguments)
            elif step.full_disk:
                status = install_onto_full_disk(wine, INSTALLERS[step.version][1], *arguments)
            else:
                status = install(wine, INSTALLERS[step.version][1], *arguments)
        elif step.action == "uninstall" and step.running:
            with running(wine, folders[before] + "\\countloop.exe"):
                status = uninstall(wine, installed_state(wine).entry, settle=False)
        elif step.action == "uninstall":
            status = uninstall(wine, installed_state(wine).entry)
        elif step.action == "uninstall-copy":
            elsewhere = "C:\\Downloads"
            os.makedirs(wine.unix_path(elsewhere), exist_ok=True)
            shutil.copy(os.path.join(wine.unix_path(folders[before]), "uninstall.exe"),
                        wine.unix_path(elsewhere))
            status = wine.run("wine", elsewhere + "\\uninstall.exe", "/S",
                              f"_?={folders[before]}", check=False).returncode
            shutil.rmtree(wine.unix_path(elsewhere))
        elif step.action == "edit-file":
            user_files(wine, folders[before], {step.name: model.changed[step.name]})
        else:
            user_files(wine, folders[step.folder], {step.name: model.users[step.folder][step.name]})
        if not expect(said + "what differs from the model",
                      different_from_model(wine, model, folders, status, wanted)
                      + different_outside(wine, tree, places), []):
            return
        # Once, after the first install, the comparison itself.
        if not compared and model.installed and step.action == "install":
            compared = True
            if not expect(said + "the comparison with the model, fed a difference at each place",
                          comparison_blind_spots(wine, model, folders, wanted), []):
                return
    if model.installed:
        uninstall(wine, installed_state(wine).entry)
    for key in folders:
        shutil.rmtree(wine.unix_path(folders[key]), ignore_errors=True)
    expect(f"{label}: what is left named countloop at the end", leftovers(wine.prefix), [])


def outside(tree, places):
    """The paths in TREE, as drive_c_tree() gives them, but for the PLACES,
    what is in them and the folders above them, in lower case."""
    return {path for path in tree
            if not any(f"{path.lower()}{os.sep}".startswith(f"{place}{os.sep}")
                       or f"{place}{os.sep}".startswith(f"{path.lower()}{os.sep}")
                       for place in places)}


def different_outside(wine, tree, places):
    """What is new or gone on drive C: outside the sequence's folders since
    the sequence began, as a staging folder left behind would be."""
    now = outside(drive_c_tree(wine), places)
    return [f"new on drive C: {path}" for path in sorted(now - tree)[:5]] + [
        f"gone from drive C: {path}" for path in sorted(tree - now)[:5]]


def install_arguments(folders, step):
    """The installer's arguments after /S for an install STEP."""
    return ([f"/D={installer_model.spellings(folders[step.folder])[step.spelling][0]}"]
            if step.folder else [])


def run_together(wine, folders, installs):
    """Starts the INSTALLS' installers at once; their exit statuses."""
    started = [subprocess.Popen(["wine", INSTALLERS[step.version][1], "/S",
                                 *install_arguments(folders, step)], env=wine.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
               for step in installs]
    try:
        return [process.wait(timeout=300) for process in started]
    except subprocess.TimeoutExpired:
        raise WineFailed("two installers together did not end within 300 s") from None
    finally:
        for process in started:
            if process.poll() is None:
                process.kill()


def different_from_model(wine, model, folders, status, wanted):
    """What in the prefix differs from what MODEL says, a line each: the
    exit status, the entry's folder, version and record of its files'
    hashes, each folder's files, and the user's PATH."""
    said = []
    if wanted is not None and status != wanted:
        said.append(f"the exit status: {status}, not {wanted}")
    entry = wine.values(UNINSTALL_KEY) or {}
    found = {"the folder the entry names": entry.get("InstallLocation", ("", None))[1],
             "the entry's version": entry.get("DisplayVersion", ("", None))[1]}
    wanted_entry = {"the folder the entry names": model.name if model.installed else None,
                    "the entry's version": (INSTALLERS[model.version][0] if model.installed
                                            else None)}
    for key, name in folders.items():
        there = files_in(wine, name) or {}
        actual = {file: hashlib.sha256(data).hexdigest() for file, data in there.items()}
        files = {file: data if isinstance(data, str) else hashlib.sha256(data).hexdigest()
                 for file, data in model.files(key, OURS).items()}
        if model.installed == key:
            # The uninstaller is what makensis wrote, whose bytes only the
            # install shows, and the entry's record of hashes must name
            # the bytes installed, not what the user made of them.
            files["uninstall.exe"] = actual.get("uninstall.exe")
            # The folder's own record, which the entry mirrors.
            files[RECORD] = actual.get(RECORD, "its own record")
            found["the folder's own record of its files"] = own_record_files(there.get(RECORD))
            wanted_entry["the folder's own record of its files"] = installed_hashes(
                model.version, files["uninstall.exe"])
            found["the entry's record of its files"] = recorded_files(entry)
            wanted_entry["the entry's record of its files"] = installed_hashes(
                model.version, files["uninstall.exe"])
        if actual != files:
            said.append(f"the files in {name}: " + ", ".join(
                f"{file} {how_different(actual.get(file), files.get(file))}"
                for file in sorted(set(actual) | set(files))
                if actual.get(file) != files.get(file)))
    for what, value in found.items():
        if value != wanted_entry.get(what):
            said.append(f"{what}: {shown(value)}, not {shown(wanted_entry.get(what))}")
    path = user_path(wine)
    if path != model.path():
        said.append(f"the user's PATH: {shown(path)}, not {shown(model.path())}")
    return said

# Where different_from_model() compares the prefix with the model, by the
# start of its line for each, FOLDER for each of the sequence's folders.
COMPARED = ["the exit status: ", "the folder the entry names: ", "the entry's version: ",
            "the entry's record of its files: ", "the folder's own record of its files: ",
            "the files in FOLDER: ", "the user's PATH: "]


def comparison_blind_spots(wine, model, folders, wanted):
    """Where different_from_model() fails to see a difference, fed one at
    each place it compares at once, as a slip of the installer's would make
    them: an exit status, the entry's folder, version and record, the
    folder's own record, a file in each folder that the model does not hold, and the user's PATH without
    the install's folder. Each must be named, once; with all put back,
    nothing."""
    entry = wine.values(UNINSTALL_KEY)
    path = user_path(wine)
    untrue = {"InstallLocation": "C:\\elsewhere\\countloop", "DisplayVersion": "0.0.1",
              "Files": "uninstall.exe:" + "0" * 64}
    for name, data in untrue.items():
        wine.run("wine", "reg", "add", UNINSTALL_KEY, "/v", name, "/t", entry[name][0], "/d",
                 data, "/f")
    set_user_path(wine, (path[0], installer_model.PATH))
    own_record = os.path.join(wine.unix_path(folders[model.installed]), RECORD)
    with open(own_record, "rb") as f:
        own_record_data = f.read()
    with open(own_record, "wb") as f:
        f.write(f"block\trecord\nfiles\t{untrue['Files']}\n.\n".encode("utf-16-le"))
    made = []
    for name in folders.values():
        folder = wine.unix_path(name)
        top = folder
        while not os.path.exists(os.path.dirname(top)):
            top = os.path.dirname(top)
        made.append((folder, None if os.path.isdir(folder) else top))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "not-the-model.txt"), "wb") as f:
            f.write(b"a file the model does not hold\r\n")
    said = different_from_model(wine, model, folders, wanted + 1, wanted)
    for name, (kind, data) in entry.items():
        if name in untrue:
            wine.run("wine", "reg", "add", UNINSTALL_KEY, "/v", name, "/t", kind, "/d", data, "/f")
    set_user_path(wine, path)
    with open(own_record, "wb") as f:
        f.write(own_record_data)
    for folder, top in made:
        os.remove(os.path.join(folder, "not-the-model.txt"))
        if top:
            shutil.rmtree(top)
    starts = [start for start in COMPARED if "FOLDER" not in start] + [
        "the files in FOLDER: ".replace("FOLDER", name) for name in folders.values()]
    found = [next((start for start in starts if line.startswith(start)), line) for line in said]
    blind = [f"not named: {start}..." for start in starts if start not in found]
    blind += [f"named more than once: {start}..." for start in starts if found.count(start) > 1]
    blind += [f"named, though not fed: {line}" for line in found if line not in starts]
    after = different_from_model(wine, model, folders, wanted, wanted)
    return blind + [f"with all put back: {line}" for line in after]


def own_record_files(data):
    """An install folder's own record, DATA, of the install's files, {name:
    hash}, as recorded_files() reads the entry's; None without one."""
    for line in (data or b"").decode("utf-16-le", "replace").split("\n"):
        if line.startswith("files\t"):
            return recorded_files({"Files": ("REG_SZ", line.split("\t", 1)[1])})
    return None


def how_different(actual, wanted):
    return "missing" if actual is None else "not wanted" if wanted is None else "differs"


class Unseeded(Exception):
    """A sequence's seed could not be read."""


class ToolMissing(Unseeded):
    """The tool that a sequence's seed is read with is not installed."""


def seeded(seed, steps):
    """The sequence SEED makes, of STEPS steps, named as the soak would ask
    for it again."""
    print(f"seed {seed}, {steps} steps: {SOAK_VARIABLE}={seed}:{steps} makes it again")
    return f"seed {seed}", installer_model.sequence(seed, steps)


def every_step():
    return "every step", installer_model.every_step()


def fixed_seed():
    return seeded(FIXED_SEED, LENGTH)


def commit_seed():
    """The sequence of the seed that the checkout's commit gives, from the
    first eight hex digits of its hash, read as the row runs, so that a
    test made at the configure of an earlier commit runs this one's."""
    if shutil.which("git") is None:
        raise ToolMissing("git is not installed")
    commit = subprocess.run(["git", "-C", SOURCE_DIR, "rev-parse", "HEAD"], capture_output=True,
                            text=True)
    if commit.returncode != 0:
        raise Unseeded(f"git rev-parse HEAD exited {commit.returncode}: {commit.stderr.strip()}")
    return seeded(int(commit.stdout[:8], 16), LENGTH)


def soak_seed():
    """The sequence that SOAK_VARIABLE=SEED:STEPS asks for."""
    soak = os.environ.get(SOAK_VARIABLE, "")
    if not re.fullmatch(r"\d+:\d+", soak):
        raise Unseeded(f"{SOAK_VARIABLE} is {soak!r}, not SEED:STEPS")
    seed, steps = (int(part) for part in soak.split(":"))
    return seeded(seed, steps)

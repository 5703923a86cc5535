"""The SCENARIOS of testlib/installer_rows.py: a user's files where the
install would go, a full disk and a small drive, files in use, installers
at once, untrue records, and the stopping helper's rows, in which another
process meddles with the staging folder or the installer is killed part
way."""

import hashlib
import os
import re
import shutil
import signal
import subprocess
import time

from testlib.installer_made import INSTALLED, INSTALLERS, RECORD, SIZES, STOPPING, installed_hashes
from testlib.installer_prefix import (ENVIRONMENT_KEY, FAILED_STATUS, IN_USE_STATUS,
                                      UNEDITABLE_PATH, files_in, install,
                                      install_onto_full_disk, installed_state,
                                      drive_c_tree, nothing_changed, prefix_processes, running,
                                      runs_in_prefix, set_user_path, temporary_folder, uninstall,
                                      uninstall_in_temporary_copy, user_files, user_path)
from testlib.installer_repairs import expect_whole_then_gone
from testlib.release import UNINSTALL_KEY, sha256
from testlib.small_drive import NoNamespace, read_only_parent, small_drive
from testlib.wine_prefix import leftovers


def into_foreign_folder(wine, folder, installer, expect):
    """The zip unpacked into a folder and the installer pointed at it, and
    a folder of the user's with a Path value the helper refuses: both must
    exit 2 with every file of the user's as it was."""
    unpacked = {"README.txt": b"the zip's readme\r\n", "NEWS.txt": b"the zip's news\r\n",
                "LICENSE.txt": b"the zip's licence\r\n"}
    user_files(wine, r"C:\Tools\countloop", unpacked)
    user_files(wine, r"C:\Mine", {"README.txt": b"mine\r\n", "notes.txt": b"notes\r\n"})
    for arguments, path in (([r"/D=C:\Tools\countloop"], ("REG_EXPAND_SZ", "C:\\A")),
                            ([r"/D=C:\Mine"], UNEDITABLE_PATH)):
        set_user_path(wine, path)
        state, tree = installed_state(wine), drive_c_tree(wine)
        expect(f"the exit status of /S {arguments[0]}", install(wine, installer, *arguments),
               FAILED_STATUS)
        nothing_changed(wine, expect, f"what /S {arguments[0]} changed", state, tree)
    expect("the unpacked zip's files", files_in(wine, r"C:\Tools\countloop"), unpacked)
    expect("the user's files", files_in(wine, r"C:\Mine"),
           {"README.txt": b"mine\r\n", "notes.txt": b"notes\r\n"})


def onto_full_disk(wine, folder, installer, expect):
    """An install onto a full disk: exit 2 and nothing left."""
    set_user_path(wine, ("REG_EXPAND_SZ", "C:\\A"))
    state, tree = installed_state(wine), drive_c_tree(wine)
    status = install_onto_full_disk(wine, installer, r"/D=C:\Tools\countloop")
    expect("the exit status on a full disk", status, FAILED_STATUS)
    nothing_changed(wine, expect, "what the install on a full disk changed", state, tree)
    expect("what is left named countloop", leftovers(wine.prefix), [])


def onto_small_drive(wine, folder, installer, expect):
    """A drive with room for one install but not two: an install fits, and
    an upgrade in place, which needs room for both while it runs, must exit
    2 and leave the first install whole and nothing else on the drive."""
    set_user_path(wine, ("REG_EXPAND_SZ", "C:\\A"))
    # The uninstaller is smaller than the installer that carries it.
    room = sum(SIZES.values()) + os.path.getsize(installer)
    try:
        with small_drive(wine, r"C:\small", room) as inside:
            target = r"C:\small\countloop"
            if not expect("the exit status of an install onto the small drive",
                          install(inside, installer, "/D=" + target), 0):
                return
            there = inside.unix_path(target)
            one = sum(os.path.getsize(os.path.join(there, name)) for name in os.listdir(there))
            if not expect("the room on the drive, against one install's size",
                          one < room < 2 * one, True):
                return
            state, tree = installed_state(inside), drive_c_tree(inside)
            expect("the files on the small drive", state.files,
                   dict(installed_hashes(0, state.files.get("uninstall.exe")),
                        **{RECORD: state.files.get(RECORD)}))
            expect("the exit status of an upgrade in place with room for one",
                   install(inside, INSTALLERS[1][1]), FAILED_STATUS)
            nothing_changed(inside, expect, "what the upgrade changed", state, tree)
            expect("the uninstall's exit status", uninstall(inside, state.entry), 0)
            expect("what is left on the small drive", os.listdir(inside.unix_path(r"C:\small")),
                   [])
    except NoNamespace as missing:
        print(f"no small drive, as no mount namespace can be made: {missing}")
        return
    expect("what is left named countloop", leftovers(wine.prefix), [])


def while_in_use(wine, folder, installer, expect):
    """With countloop running, a reinstall and an uninstall must exit 2 (or,
    for the uninstaller's copy, change nothing); so must a move while a
    process's current folder is the install's."""
    if not expect("the first install's exit status", install(wine, installer), 0):
        return
    state, tree = installed_state(wine), drive_c_tree(wine)
    # Wine's server cannot be waited for while they run.
    with running(wine, folder + "\\countloop.exe"):
        expect("the exit status of a reinstall while countloop runs", install(wine, installer),
               IN_USE_STATUS)
        nothing_changed(wine, expect, "what the reinstall changed", state, tree, settle=False)
        expect("the exit status of an uninstall while countloop runs",
               uninstall_in_temporary_copy(wine, folder), IN_USE_STATUS)
        nothing_changed(wine, expect, "what the uninstall while countloop runs changed", state,
                        tree, settle=False)
        expect("the exit status of the quiet uninstall while countloop runs",
               uninstall(wine, state.entry, settle=False), IN_USE_STATUS)
        nothing_changed(wine, expect, "what the quiet uninstall while countloop runs changed",
                        state, tree, settle=False)
    with running(wine, "cmd.exe", cwd=wine.unix_path(folder)):
        expect("the exit status of a move while a process is in the folder",
               install(wine, installer, r"/D=C:\other\countloop"), IN_USE_STATUS)
        nothing_changed(wine, expect, "what the move changed", state, tree, settle=False)
        expect("the exit status of an uninstall while a process is in the folder",
               uninstall_in_temporary_copy(wine, folder), IN_USE_STATUS)
        nothing_changed(wine, expect, "what the uninstall changed", state, tree, settle=False)
    expect("the uninstall's exit status", uninstall(wine, state.entry), 0)
    expect("what is left named countloop", leftovers(wine.prefix), [])


def two_at_once(wine, folder, installer, expect):
    """Two installers started together, into one folder and into two, and
    an install started while a quiet uninstall runs: one countloop
    afterwards, whose uninstall leaves nothing."""
    before = set_user_path(wine, ("REG_EXPAND_SZ", "C:\\A"))
    for second in ([], [r"/D=C:\other\countloop"]):
        installers = [subprocess.Popen(["wine", installer, "/S", *arguments], env=wine.env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
                      for arguments in ([], second)]
        statuses = [process.wait(timeout=300) for process in installers]
        # The second waits for the first.
        expect(f"the exit statuses of two installers, the second with /S {' '.join(second)}",
               statuses, [0, 0])
        state = installed_state(wine)
        location = wine.unix_path(state.entry["InstallLocation"][1]) if state.entry else None
        others = [name for name in (folder, r"C:\other\countloop")
                  if os.path.exists(wine.unix_path(name))
                  and wine.unix_path(name) != location]
        expect("the folders that hold a countloop the entry does not name", others, [])
        expect("the uninstall's exit status", uninstall(wine, state.entry), 0)
        expect("the user's PATH after the uninstall", user_path(wine), before)
        expect("what is left named countloop", leftovers(wine.prefix), [])
    # An install started while a quiet uninstall runs waits for it, and for
    # the process that removes its uninstall.exe once it has ended, then
    # installs afresh: that file left behind would be another's file in the
    # folder. The uninstall holds the lock once it runs the helper; it is
    # stopped there until the install has unpacked its plugins into a
    # folder of its own, which it does just before it asks for the lock.
    if not expect("the exit status of an install before the quiet uninstall",
                  install(wine, installer), 0):
        return
    temporary = wine.unix_path(temporary_folder(wine))
    quiet = subprocess.Popen(["wine", folder + "\\uninstall.exe", "/S", "_?=" + folder],
                             env=wine.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    while quiet.poll() is None and not runs_in_prefix(wine, "user-path.exe"):
        time.sleep(0.01)
    stopped = [int(pid) for pid in prefix_processes(wine, "uninstall.exe")]
    for pid in stopped:
        os.kill(pid, signal.SIGSTOP)
    before = set(os.listdir(temporary))
    installing = subprocess.Popen(["wine", installer, "/S"], env=wine.env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
    while installing.poll() is None and not any(
            os.path.exists(os.path.join(temporary, name, "System.dll"))
            for name in set(os.listdir(temporary)) - before):
        time.sleep(0.01)
    for pid in stopped:
        os.kill(pid, signal.SIGCONT)
    expect("the exit statuses of a quiet uninstall and an install started while it ran",
           [quiet.wait(timeout=300), installing.wait(timeout=300)], [0, 0])
    state = installed_state(wine)
    expect("the installed files after them", sorted(state.files), INSTALLED)
    expect("the uninstall's exit status", uninstall(wine, state.entry), 0)
    expect("what is left named countloop", leftovers(wine.prefix), [])


def untrue_records(wine, folder, installer, expect):
    """An entry whose InstallLocation ends in a backslash, and one pointed
    at a folder of the user's: neither may cost a file that is not the
    install's own."""
    if not expect("the first install's exit status", install(wine, installer), 0):
        return
    wine.run("wine", "reg", "add", UNINSTALL_KEY, "/v", "InstallLocation", "/d", folder + "\\",
             "/f")
    expect("the exit status of a reinstall", install(wine, installer), 0)
    state = installed_state(wine)
    expect("the installed files after a reinstall", sorted(state.files), INSTALLED)
    mine = {"README.txt": b"mine\r\n", "LICENSE.txt": b"my licence\r\n"}
    user_files(wine, r"C:\Mine", mine)
    wine.run("wine", "reg", "add", UNINSTALL_KEY, "/v", "InstallLocation", "/d", r"C:\Mine", "/f")
    expect("the exit status of an install elsewhere",
           install(wine, installer, r"/D=C:\other\countloop"), 0)
    expect("the user's files", files_in(wine, r"C:\Mine"), mine)
    expect("the uninstall's exit status", uninstall(wine, installed_state(wine).entry), 0)
    shutil.rmtree(wine.unix_path(r"C:\Mine"))
    # The first install's files were never removed: the record did not
    # name them.
    shutil.rmtree(wine.unix_path(folder), ignore_errors=True)
    expect("what is left named countloop", leftovers(wine.prefix), [])


def stopped_at(wine, stopping, signal_file, stop_at, expect):
    """Waits for the stopping installer's helper to stop; whether it did."""
    stopped = wine.unix_path(signal_file)
    while stopping.poll() is None and not os.path.exists(stopped):
        time.sleep(0.05)
    return expect(f"the stopping installer stopped at change {stop_at}", os.path.exists(stopped),
                  True)


def staging_made_a_link(wine, folder, installer, expect):
    """Another process puts a link to a folder of its own, holding the
    same files and one more, in place of the staging folder, once the
    installer has written it and before the swap: nothing outside the
    install is written or recorded, and the link and its folder stay."""
    before = set_user_path(wine, ("REG_EXPAND_SZ", "C:\\A"))
    signal_file = temporary_folder(wine) + "\\helper-stopped"
    env = dict(wine.env, COUNTLOOP_HELPER_STOP_AT="1", COUNTLOOP_HELPER_STOPPED=signal_file)
    stopping = subprocess.Popen(["wine", STOPPING[0], "/S"], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not stopped_at(wine, stopping, signal_file, 1, expect):
        return
    staging = wine.unix_path(folder + "~setup")
    theirs = wine.unix_path("C:\\theirs")
    shutil.copytree(staging, theirs)
    with open(os.path.join(theirs, "keep.txt"), "wb") as f:
        f.write(b"theirs")
    theirs_before = {name: sha256(os.path.join(theirs, name)) for name in os.listdir(theirs)}
    shutil.rmtree(staging)
    os.symlink(theirs, staging)
    os.remove(wine.unix_path(signal_file))
    expect("the installer's exit status", stopping.wait(timeout=300), FAILED_STATUS)
    wine.settle()
    expect("the files of the folder linked to",
           {name: sha256(os.path.join(theirs, name)) for name in os.listdir(theirs)},
           theirs_before)
    expect("the Apps & Features entry", wine.values(UNINSTALL_KEY), None)
    expect("the user's PATH", user_path(wine), before)
    expect("the install folder is there", os.path.exists(wine.unix_path(folder)), False)
    # Their folder holds a countloop.exe of its own.
    link = os.path.join(os.path.realpath(os.path.dirname(staging)), os.path.basename(staging))
    theirs = os.path.realpath(theirs)

    def ours_left():
        return [name for name in leftovers(wine.prefix) if not name.startswith(theirs + os.sep)]
    expect("what is left named countloop", ours_left(), [link])
    os.remove(staging)
    expect("the exit status of setup.exe /S after it", install(wine, installer), 0)
    state = installed_state(wine)
    expect("the uninstall's exit status", uninstall(wine, state.entry), 0)
    expect("what is left named countloop after them", ours_left(), [])


def killed_part_way(first, arguments, stop_at):
    """A row that installs FIRST (an installer's arguments, or None), then
    the stopping installer with ARGUMENTS, killed with its helper before the
    helper's STOP_AT-th change in its run; then setup.exe /S and an
    uninstall must exit 0 and leave nothing, as though neither had been
    killed."""
    def row(wine, folder, installer, expect):
        before = set_user_path(wine, ("REG_EXPAND_SZ", "C:\\A"))
        if first is not None and not expect("the first install's exit status",
                                            install(wine, installer, *first), 0):
            return
        signal_file = temporary_folder(wine) + "\\helper-stopped"
        env = dict(wine.env, COUNTLOOP_HELPER_STOP_AT=str(stop_at),
                   COUNTLOOP_HELPER_STOPPED=signal_file)
        stopping = subprocess.Popen(["wine", STOPPING[0], "/S", *arguments], env=env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        if not stopped_at(wine, stopping, signal_file, stop_at, expect):
            return
        for name in ("user-path.exe", os.path.basename(STOPPING[0])):
            for pid in prefix_processes(wine, name):
                os.kill(int(pid), signal.SIGKILL)
        stopping.wait(timeout=60)
        os.remove(wine.unix_path(signal_file))
        wine.settle()
        if expect("the exit status of setup.exe /S after the kill", install(wine, installer), 0):
            expect_whole_then_gone(wine, expect, before)
    return row


def uninstall_refused_keeps_path(wine, folder, installer, expect):
    """An uninstall that fails, the folder's parent read-only: exit 2 with
    everything as it was, the user's PATH to the byte, our folder first
    where the user moved it; once it can be written, the uninstall takes
    our entry off and leaves the rest in its order."""
    set_user_path(wine, ("REG_EXPAND_SZ", r"C:\A;C:\B"))
    if not expect("the install's exit status", install(wine, installer), 0):
        return
    set_user_path(wine, ("REG_EXPAND_SZ", folder + r";C:\A;C:\B"))
    state, tree = installed_state(wine), drive_c_tree(wine)
    try:
        with read_only_parent(wine, folder) as inside:
            expect("the exit status of an uninstall in a read-only folder",
                   uninstall(inside, state.entry), FAILED_STATUS)
    except NoNamespace as missing:
        print(f"no read-only folder, as no mount namespace can be made: {missing}")
        return
    nothing_changed(wine, expect, "what the failed uninstall changed", state, tree)
    expect("the uninstall's exit status once the folder can be written",
           uninstall(wine, state.entry), 0)
    expect("the user's PATH after it", user_path(wine), ("REG_EXPAND_SZ", r"C:\A;C:\B"))
    expect("what is left named countloop", leftovers(wine.prefix), [])


def stored_path(wine):
    """The user's Path value whole, a NUL inside it too, which reg query
    does not show: its type and text, from reg export; None for none."""
    exported = os.path.join(wine.unix_path(temporary_folder(wine)), "environment.reg")
    wine.run("wine", "reg", "export", ENVIRONMENT_KEY, wine.windows_path(exported), "/y")
    with open(exported, "rb") as f:
        text = f.read().decode("utf-16").replace("\\\r\n  ", "")
    os.remove(exported)
    found = re.search(r'^"Path"=(hex\(2\):|hex\(1\):|")(.*)$', text,
                      re.MULTILINE | re.IGNORECASE)
    if not found:
        return None
    if found.group(1) == '"':
        return "REG_SZ", found.group(2)[:-1].replace("\\\\", "\\")
    data = bytes(int(byte, 16) for byte in found.group(2).split(",") if byte)
    kind = "REG_EXPAND_SZ" if found.group(1) == "hex(2):" else "REG_SZ"
    text = data.decode("utf-16-le")
    return kind, text[:-1] if text.endswith("\0") else text


def set_stored_path(wine, text):
    """Sets the user's Path value, REG_EXPAND_SZ, to TEXT, which may hold a
    NUL, through reg import, as reg add cannot; returns its type and TEXT."""
    data = ",".join(f"{byte:02x}" for byte in (text + "\0").encode("utf-16-le"))
    imported = os.path.join(wine.unix_path(temporary_folder(wine)), "environment.reg")
    with open(imported, "wb") as f:
        f.write(("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Environment]"
                 f'\r\n"Path"=hex(2):{data}\r\n').encode("utf-16"))
    wine.run("wine", "reg", "import", wine.windows_path(imported))
    os.remove(imported)
    return "REG_EXPAND_SZ", text


def path_with_nul(wine, folder, installer, expect):
    """A Path value with a NUL inside it, where Windows ends PATH: an install
    that would add our folder after it exits 2, changing nothing; an
    uninstall takes our entry off before it and keeps every byte after."""
    before = set_stored_path(wine, "C:\\A\0C:\\B")
    state, tree = installed_state(wine), drive_c_tree(wine)
    expect("the exit status of an install beside a NUL", install(wine, installer),
           FAILED_STATUS)
    nothing_changed(wine, expect, "what the install beside a NUL changed", state, tree)
    expect("the Path value after it", stored_path(wine), before)
    set_user_path(wine, ("REG_EXPAND_SZ", "C:\\A"))
    if not expect("the install's exit status", install(wine, installer), 0):
        return
    set_stored_path(wine, folder + ";C:\\A\0C:\\B")
    expect("the uninstall's exit status", uninstall(wine, installed_state(wine).entry), 0)
    expect("the Path value after the uninstall", stored_path(wine),
           ("REG_EXPAND_SZ", "C:\\A\0C:\\B"))
    expect("what is left named countloop", leftovers(wine.prefix), [])


def leftovers_cleaned(wine, folder, installer, expect):
    """Folders of ours that a stopped run left beside the install, FOLDER~old,
    FOLDER~setup and FOLDER~setup~old, holding files of the install with its
    bytes, go with the next setup.exe /S, an upgrade; FOLDER~old2, which
    holds a file of the user's too, stays whole, through the uninstall."""
    if not expect("the first install's exit status", install(wine, installer), 0):
        return
    installed = files_in(wine, folder)
    left = {"~old": ["countloop.exe", "README.txt"], "~setup": ["NEWS.txt"],
            "~setup~old": ["LICENSE.txt"]}
    for suffix, names in left.items():
        user_files(wine, folder + suffix, {name: installed[name] for name in names})
    kept = {"README.txt": installed["README.txt"], "notes.txt": b"the user's notes\r\n"}
    user_files(wine, folder + "~old2", kept)

    def kept_hashes():
        found = files_in(wine, folder + "~old2")
        return found and {name: hashlib.sha256(data).hexdigest() for name, data in found.items()}
    kept = kept_hashes()
    expect("the exit status of the upgrade", install(wine, INSTALLERS[1][1]), 0)
    expect("the installed files after it", sorted(installed_state(wine).files), INSTALLED)
    expect("our folders left beside the install, after it",
           [suffix for suffix in left if os.path.exists(wine.unix_path(folder + suffix))], [])
    expect("the folder that holds the user's file, after it", kept_hashes(), kept)
    expect("the uninstall's exit status", uninstall(wine, installed_state(wine).entry), 0)
    expect("the folder that holds the user's file, after the uninstall", kept_hashes(), kept)
    shutil.rmtree(wine.unix_path(folder + "~old2"), ignore_errors=True)
    expect("what is left named countloop", leftovers(wine.prefix), [])

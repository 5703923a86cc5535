"""What the installer's rows do in a prefix and read back from it: the
installer and the uninstaller run as a user runs them, the Apps & Features
entry, the user's PATH and the install's files, drive C:'s tree, and
programs of the prefix found and held running."""

import contextlib
import os
import re
import resource
import select
import shutil
import signal
import subprocess
import time
from dataclasses import dataclass
from typing import Optional

from testlib import installer_status
from testlib.release import UNINSTALL_KEY, sha256
from testlib.wine_prefix import WineFailed

ENVIRONMENT_KEY = r"HKCU\Environment"

# The installer's exit statuses, from their list: it refused or failed;
# something holds the install's files.
STATUSES = {status.name: status.code for status in installer_status.statuses()}

FAILED_STATUS = STATUSES["REFUSED"]

IN_USE_STATUS = STATUSES["IN_USE"]

# A Path value the helper will not edit.
UNEDITABLE_PATH = ("REG_BINARY", "00FF")


@dataclass
class State:
    """What an install leaves: its entry, the user's PATH, and the names and
    hashes of the files in the entry's folder."""
    entry: Optional[dict]
    path: Optional[tuple]
    files: dict

    def differences(self, other):
        """How OTHER differs, in a line or so for each part."""
        said = []
        for key in sorted(set(self.entry or {}) | set(other.entry or {})):
            was, now = (self.entry or {}).get(key), (other.entry or {}).get(key)
            if was != now:
                said.append(f"entry's {key}: {was!r} -> {now!r}")
        if (self.entry is None) != (other.entry is None):
            said.append(f"entry: {'none' if self.entry is None else 'there'} -> "
                        f"{'none' if other.entry is None else 'there'}")
        if self.path != other.path:
            said.append(f"PATH: {shown(self.path)} -> {shown(other.path)}")
        changed = sorted(name for name in set(self.files) | set(other.files)
                         if self.files.get(name) != other.files.get(name))
        if changed:
            said.append("files that differ: " + ", ".join(changed))
        return said


def shown(value):
    text = repr(value)
    return text if len(text) <= 120 else f"{text[:50]}...{text[-50:]} ({len(text)} characters)"


def installed_state(wine):
    entry = wine.values(UNINSTALL_KEY)
    files = {}
    if entry and "InstallLocation" in entry:
        folder = wine.unix_path(entry["InstallLocation"][1])
        if os.path.isdir(folder):
            for name in sorted(os.listdir(folder)):
                files[name] = sha256(os.path.join(folder, name))
    return State(entry, user_path(wine), files)


def user_path(wine):
    return (wine.values(ENVIRONMENT_KEY) or {}).get("Path")


def set_user_path(wine, path):
    """Sets the user's Path value to PATH, a (type, data) pair; None for no
    value."""
    if path is not None:
        kind, data = path
        wine.run("wine", "reg", "add", ENVIRONMENT_KEY, "/v", "Path", "/t", kind, "/d", data,
                 "/f")
    return path


def drive_c_tree(wine):
    """Every file and folder on drive C: but Windows' own and the temporary
    folders, which Wine and NSIS use as they run."""
    root = os.path.join(wine.prefix, "drive_c")
    found = set()
    for folder, folders, files in os.walk(root):
        folders[:] = [name for name in folders if name.lower() not in ("windows", "temp")]
        found.update(os.path.relpath(os.path.join(folder, name), root)
                     for name in folders + files)
    return found


def expect_same_tree(expect, before, after):
    new, gone = sorted(after - before), sorted(before - after)
    expect("what is new on drive C:", new[:5] + ([f"and {len(new) - 5} more"] if len(new) > 5
                                                 else []), [])
    expect("what went from drive C:", gone[:5], [])


def expect_unchanged(expect, what, before, after):
    return expect(what, before.differences(after), [])


def install(wine, installer, *arguments, cwd=None):
    return wine.run("wine", installer, "/S", *arguments, check=False, cwd=cwd).returncode

# How long the uninstaller's own file may take to go once it has ended.
UNINSTALLER_GOES_WITHIN = 60


def uninstall(wine, entry, settle=True):
    """Runs the entry's QuietUninstallString, which waits for the uninstall;
    once it is done, waits for the uninstaller's own file to go, which a
    process of its own removes when the uninstaller has ended. Its exit
    status, or None where the entry has none. SETTLE waits for every other
    process in the prefix too, as a program held running would not let."""
    quiet = re.fullmatch(r'"([^"]+)"\s*(.*)', (entry or {}).get("QuietUninstallString",
                                                                ("", ""))[1])
    if quiet is None:
        return None
    status = wine.run("wine", quiet.group(1), *quiet.group(2).split(), check=False).returncode
    if status == 0:
        uninstaller = wine.unix_path(quiet.group(1))
        deadline = time.monotonic() + UNINSTALLER_GOES_WITHIN
        while os.path.exists(uninstaller) and time.monotonic() < deadline:
            time.sleep(0.05)
    if settle:
        wine.settle()
    return status


def temporary_folder(wine):
    """The prefix's %TEMP%, as Windows names it."""
    return wine.run("wine", "cmd", "/c", "echo", "%TEMP%").stdout.decode().strip()


def uninstall_in_temporary_copy(wine, folder):
    """Uninstalls as the uninstaller's own copy of itself in the temporary
    folder does, waiting for it: its exit status."""
    temporary = temporary_folder(wine)
    copy = temporary + "\\~nsu-check.tmp"
    there = wine.unix_path(copy)
    os.makedirs(there)
    try:
        shutil.copy(os.path.join(wine.unix_path(folder), "uninstall.exe"), there)
        return wine.run("wine", copy + "\\uninstall.exe", "/S", f"_?={folder}",
                        check=False).returncode
    finally:
        shutil.rmtree(there)

# Wine's trace of dialogs, which a message box makes: a silent install
# shows none.
DIALOGS = {"WINEDEBUG": "trace+dialog"}


def install_as_typed(wine, installer, line, cwd=None):
    """Runs the installer with LINE as its command line's arguments, byte
    for byte, as cmd passes what is typed, rather than as Wine quotes an
    argument list; the run."""
    temporary = temporary_folder(wine)
    batch = temporary + "\\install-as-typed.bat"
    with open(wine.unix_path(batch), "w", newline="\r\n") as f:
        # In a batch file, cmd waits for a windowed program too.
        f.write(f'@"{wine.windows_path(installer)}" {line}\n@exit %errorlevel%\n')
    try:
        return wine.run("wine", "cmd", "/c", batch, check=False, cwd=cwd, timeout=300,
                        env=DIALOGS)
    finally:
        os.remove(wine.unix_path(batch))


def user_files(wine, folder, files):
    """Writes FILES, {name: bytes}, into FOLDER, made if need be."""
    there = wine.unix_path(folder)
    os.makedirs(there, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(there, name), "wb") as f:
            f.write(data)


def files_in(wine, folder):
    there = wine.unix_path(folder)
    if not os.path.isdir(there):
        return None
    found = {}
    for name in sorted(os.listdir(there)):
        with open(os.path.join(there, name), "rb") as f:
            found[name] = f.read()
    return found


def nothing_changed(wine, expect, what, state, tree, settle=True):
    if settle:
        wine.settle()
    expect_unchanged(expect, what, state, installed_state(wine))
    expect_same_tree(expect, tree, drive_c_tree(wine))


def recorded_files(entry):
    """The entry's record of the install's files, {name: hash}, from its
    Files value, NAME:HASH|...; None without one."""
    if "Files" not in entry:
        return None
    return dict(part.rpartition(":")[::2] for part in entry["Files"][1].split("|") if part)


def prefix_processes(wine, name):
    """The pids of the prefix's processes whose program is NAME."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip().lower() != name.lower()[:15]:
                    continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                if f"WINEPREFIX={wine.prefix}".encode() in f.read().split(b"\0"):
                    yield pid
        except OSError:
            continue  # it ended as it was read


def runs_in_prefix(wine, name):
    """Whether a process of the prefix runs the program NAME."""
    return next(prefix_processes(wine, name), None) is not None


def held_in_write(wine, name):
    """The pid of the process of the prefix whose program is NAME and that
    waits to write into a full pipe, or None."""
    for pid in prefix_processes(wine, name):
        try:
            for task in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{task}/wchan") as f:
                    if "pipe_write" in f.read():
                        return int(pid)
        except OSError:
            continue  # it ended as it was read
    return None


@contextlib.contextmanager
def running(wine, program, cwd=None):
    """PROGRAM running in the prefix, held in its first write to standard
    output by a pipe that is full already, until the block ends."""
    reader, writer = os.pipe()
    os.set_blocking(writer, False)
    try:
        while True:
            os.write(writer, b"x" * 4096)
    except BlockingIOError:
        pass
    os.set_blocking(writer, True)
    process = subprocess.Popen(["wine", program], env=wine.env, stdin=subprocess.DEVNULL,
                               stdout=writer, stderr=subprocess.DEVNULL, cwd=cwd)
    os.close(writer)
    held = None
    try:
        # Running once it waits to write, its program loaded and its
        # current folder set; Wine may start it from a process of its own.
        name = program.rsplit("\\", 1)[-1]
        while held is None and process.poll() in (None, 0):
            held = held_in_write(wine, name)
            time.sleep(0.05)
        if held is None:
            raise WineFailed(f"{program} ended before it could be held")
        yield
    finally:
        # Read until it ends, not until the pipe's end: a Wine server it
        # started holds that end as long as it runs.
        os.set_blocking(reader, False)
        while process.poll() is None or (held and os.path.exists(f"/proc/{held}")):
            if select.select([reader], [], [], 0.1)[0]:
                try:
                    os.read(reader, 65536)
                except BlockingIOError:
                    pass
        os.close(reader)


def install_onto_full_disk(wine, installer, *arguments):
    """Installs with a write that fails part way, as on a full disk, which
    NSIS gives up on by itself: the installer may write no file beyond 700
    KiB, and countloop.exe is larger. The exit status."""
    def small_disk():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (700 * 1024, 700 * 1024))
    # A Wine server the installer started would take the limit too, and
    # could not save the registry: a program kept running keeps one going.
    with running(wine, "cmd.exe"):
        return wine.run("wine", installer, "/S", *arguments, check=False,
                        preexec_fn=small_disk).returncode

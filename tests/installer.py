#!/usr/bin/env python3
"""Makes the Windows installer and checks, under Wine, what it does to a
user's machine, in a fresh prefix for each row of its tables.

    installer.py CPACK BUILD_DIR VERSION SCRATCH SOURCE_DIR

The installer's manifest must ask for no elevation. An install row installs
silently, checks the files, the Apps & Features entry, the user's PATH and,
where Wine can show it, that `cmd /c countloop` runs the program by name;
installs again, perhaps naming the folder another way, and checks that
nothing changed; perhaps runs an uninstaller that is not the install's own
and checks that it changes nothing; perhaps moves; uninstalls silently
through the entry's QuietUninstallString; and checks that nothing named
countloop is left and that the user's PATH is back to the byte. A failed
install or move must exit 2 and leave everything as it was. Sequences of
steps, seeded or one that takes every kind, are compared with
testlib/installer_model.py after each step, and, once in each after its
first install, the comparison is fed a difference at every place it
compares, each of which it must name; for their upgrades and
downgrades, makensis builds a second version from cpack's script. The rows
run side by side, up to eight at a time, each prefix removed when its row
is done. Exits 77 (skipped) where makensis is missing.
"""

import concurrent.futures
import contextlib
import glob
import hashlib
import os
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import time
import zipfile
from dataclasses import dataclass
from typing import Callable, Optional

from pylib.c_locale import c_locale
from testlib import installer_model, installer_status, release
from testlib.checklist import SKIP, answer, expecting, last_lines, remove_scratch, ten_lines
from testlib.program_resources import resource_failures
from testlib.release import UNINSTALL_KEY, sha256
from testlib.small_drive import NoNamespace, small_drive
from testlib.wine_prefix import CHECK_DRIVE, WineFailed, fresh_prefix, leftovers, template_prefix

ENVIRONMENT_KEY = r"HKCU\Environment"
# The install folder's own record of its install, which its entry mirrors.
RECORD = "countloop.record"
# What an install must put in its folder: the zip's files, which main() reads
# from the zip it makes beside the installer, the uninstaller and the record.
INSTALLED = [RECORD, "uninstall.exe"]
# The zip's files, by name, and their hashes, which main() fills in, for
# each of VERSIONS.
OURS = []
# And their sizes, in bytes.
SIZES = {}
# The version of the installer that main() makes from the build's, its
# README.txt and NEWS.txt changed, for upgrades and downgrades.
SECOND_VERSION = "2.0.0"
# The versions' installers, in installer_model.VERSIONS' order: (version,
# path), which main() fills in.
INSTALLERS = []
# The installer's exit statuses, from their list: it refused or failed;
# something holds the install's files.
STATUSES = {status.name: status.code for status in installer_status.statuses()}
FAILED_STATUS = STATUSES["REFUSED"]
IN_USE_STATUS = STATUSES["IN_USE"]
# Rows at a time: one a core this process may use, but at least four, since
# a row mostly waits on Wine starting and ending processes (on two cores,
# four at once took 168 s where two took 306 s, on 2026-12-25), and no
# more than eight, since each prefix takes some 600 MB of disk while its row
# runs.
AT_ONCE = min(8, max(4, len(os.sched_getaffinity(0))))
# countloop's icon, which the build draws (main() finds it), and what the
# installer's and the uninstaller's version resources must say.
ICON = []
SETUP_STRINGS = {"ProductName": "countloop", "CompanyName": release.FACTS.publisher,
                 "FileDescription": f"countloop {release.FACTS.version} setup and uninstall",
                 "LegalCopyright": release.FACTS.copyright}
# A Path value the helper will not edit.
UNEDITABLE_PATH = ("REG_BINARY", "00FF")


def long_path(folder):
    """A user PATH of over 4,000 characters, as developers' machines have,
    with an entry that Windows expands."""
    entries = [r"%USERPROFILE%\bin"]
    entries += [rf"C:\Tools\toolchain-{number:03}\bin" for number in range(160)]
    return ";".join(entries)


def same_folder_on_another_drive(wine, folder):
    """FOLDER through the prefix's drive of the check's folder, which holds
    the prefix, as Z: maps the whole Unix tree: through Z: its name, deep in
    a build tree, may be longer than Windows takes, or hold a space, which
    an argument of the installer's given apart from cmd is quoted for."""
    under = os.path.relpath(wine.unix_path(folder), os.path.dirname(wine.prefix))
    return CHECK_DRIVE + "\\" + under.replace("/", "\\")


@dataclass
class Row:
    # The user's PATH before the install, made from our folder; None for no
    # value at all.
    path: Optional[Callable[[str], str]]
    # Whether the install puts our folder on PATH, and makes the value.
    adds: bool = True
    creates: bool = False
    # Whether a new cmd can then find countloop by name. Wine builds a
    # process's PATH from the registry but keeps only its first 1,024
    # characters, which leaves out a folder added at the end of a long PATH;
    # Windows keeps 32,767.
    runs_by_name: bool = False
    # The /D= of both installs, when not the default folder.
    folder: Optional[str] = None
    # How the second install names the same folder, from the folder and the
    # prefix's Wine; None for no /D= at all.
    again_as: Optional[Callable] = None
    # An uninstaller that must change nothing, run before the real one:
    # "copy" (uninstall.exe alone, among the user's files) or "backup" (a
    # copy of the whole install folder).
    foreign_uninstall: Optional[str] = None
    # A third install into this folder, after the second.
    moves_to: Optional[str] = None
    # The type of the user's Path value, which the install must keep.
    kind: str = "REG_EXPAND_SZ"


ROWS = {
    "long-path": Row(long_path),
    "no-path": Row(None, creates=True, runs_by_name=True),
    "empty-path": Row(lambda folder: ""),
    "path-names-folder": Row(lambda folder: "C:\\A;" + folder, adds=False),
    "path-names-folder-other-case": Row(lambda folder: "C:\\A;" + folder.upper(), adds=False),
    "path-names-folder-through-variable":
        Row(lambda folder: "C:\\A;%LOCALAPPDATA%\\Programs\\countloop", adds=False,
            runs_by_name=True),
    "path-names-folder-quoted": Row(lambda folder: f'C:\\A;"{folder}"', adds=False),
    "moved-to-other-folder": Row(lambda folder: "C:\\A", moves_to=r"C:\other\countloop"),
    "again-same-d": Row(lambda folder: "C:\\A", folder=r"C:\Programs\countloop",
                        again_as=lambda wine, folder: folder),
    "again-with-dot": Row(lambda folder: "C:\\A", again_as=lambda wine, folder:
                          folder.replace("\\countloop", "\\.\\countloop")),
    "again-up-and-back": Row(lambda folder: "C:\\A", again_as=lambda wine, folder:
                             folder.replace("\\countloop", "\\x\\..\\countloop")),
    "again-trailing-dot": Row(lambda folder: "C:\\A",
                              again_as=lambda wine, folder: folder + "."),
    "again-other-case": Row(lambda folder: "C:\\A",
                            again_as=lambda wine, folder: folder.upper()),
    # A folder new to the system, below folders that are there, named in
    # another letter case than theirs: once made, the system names it in
    # theirs.
    "new-folder-below-other-case": Row(lambda folder: "C:\\A",
                                       folder=r"C:\USERS\PUBLIC\Tools\countloop"),
    # As long as a folder may be (install_folder.cpp): its staging folder's
    # names, and the entry's uninstall, work.
    "folder-name-at-limit": Row(lambda folder: "C:\\A", folder="C:\\" + "c" * 230),
    "again-through-another-drive": Row(lambda folder: "C:\\A", again_as=same_folder_on_another_drive),
    "uninstaller-copied-among-user-files": Row(lambda folder: "C:\\A", foreign_uninstall="copy"),
    "uninstaller-of-a-backup": Row(lambda folder: "C:\\A", foreign_uninstall="backup"),
    "reg-sz-path": Row(lambda folder: "C:\\A", kind="REG_SZ"),
    "no-path-then-moved": Row(None, creates=True, moves_to=r"C:\other\countloop"),
    "again-trailing-backslash": Row(lambda folder: "C:\\A",
                                    again_as=lambda wine, folder: folder + "\\"),
    "again-two-trailing-backslashes": Row(lambda folder: "C:\\A", folder=r"C:\Programs\countloop",
                                          again_as=lambda wine, folder: folder + "\\\\"),
    # An upgrade, as winget runs it, names no folder, and stays where the
    # first install went.
    "again-without-d": Row(lambda folder: "C:\\A", folder=r"C:\Programs\countloop",
                           again_as=lambda wine, folder: None),
}

# Installs that must fail, changing nothing: the installer's arguments after
# /S, and the PATH before (our folder's aside, which none of them reaches).
FAILED_INSTALLS = {
    "folder-cannot-be-made": ([r"/D=Z:\proc\countloop"], ("REG_EXPAND_SZ", "C:\\A")),
    "relative-folder": (["/D=countloop"], ("REG_EXPAND_SZ", "C:\\A")),
    "folder-is-a-file": ([r"/D=C:\windows\win.ini"], ("REG_EXPAND_SZ", "C:\\A")),
    "file-on-the-way": ([r"/D=C:\windows\win.ini\countloop"], ("REG_EXPAND_SZ", "C:\\A")),
    "no-such-drive": ([r"/D=Q:\countloop"], ("REG_EXPAND_SZ", "C:\\A")),
    "no-such-share": ([r"/D=\\nosuchserver\share\countloop"], ("REG_EXPAND_SZ", "C:\\A")),
    "drive-root": (["/D=C:\\"], ("REG_EXPAND_SZ", "C:\\A")),
    "semicolon-in-folder": ([r"/D=C:\a;b\countloop"], ("REG_EXPAND_SZ", "C:\\A")),
    # Wine quotes an argument with spaces in the command line it makes.
    "quoted-d": ([r"/D=C:\My Programs\count loop"], ("REG_EXPAND_SZ", "C:\\A")),
    "lower-case-d": ([r"/d=C:\countloop-lower"], ("REG_EXPAND_SZ", "C:\\A")),
    "name-too-long": (["/D=C:\\countloop-parent\\countloop-child\\" + "c" * 300],
                      ("REG_EXPAND_SZ", "C:\\A")),
    # One character longer than a folder may be.
    "folder-name-too-long": (["/D=C:\\" + "c" * 231], ("REG_EXPAND_SZ", "C:\\A")),
    "path-cannot-be-edited": ([], UNEDITABLE_PATH),
    # As typed: Wine would quote an argument with a quote in it.
    "quote-inside-d": (r'/S /D=C:\a"b', ("REG_EXPAND_SZ", "C:\\A")),
    # An option after /D= would be taken into the folder's name; /S there
    # still means silent.
    "option-after-d": ([r"/D=C:\Tools\countloop", "/S"], ("REG_EXPAND_SZ", "C:\\A")),
    # Longer than the 1,024 characters NSIS keeps of its command line.
    "command-line-too-long": (["/X=" + "x" * 1100, r"/D=C:\Tools\countloop"],
                              ("REG_EXPAND_SZ", "C:\\A")),
}

# Second installs, after a first into the default folder, that must fail
# and leave the first as it was: the second's arguments after /S, and
# whether the Path value is made one the helper will not edit first.
FAILED_MOVES = {
    "move-when-path-cannot-be-edited": ([r"/D=C:\countloop-other\countloop"], True),
    "again-when-path-cannot-be-edited": ([], True),
    "move-into-own-subfolder": (["/D={folder}\\sub"], False),
}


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


def check_row(name, installer, version, prefix, template):
    failures = []
    record = expecting(failures, f"{name}: ")

    # Says whether it held, so that a row can stop where what follows would
    # show nothing new.
    def expect(what, actual, wanted):
        record(what, actual, wanted)
        return actual == wanted

    try:
        with fresh_prefix(prefix, template) as wine:
            local = wine.run("wine", "cmd", "/c", "echo", "%LOCALAPPDATA%").stdout.decode().strip()
            folder = local + r"\Programs\countloop"
            if name in ROWS:
                check_install(wine, ROWS[name], folder, installer, version, expect)
            elif name in SEQUENCES:
                check_sequence(wine, *SEQUENCES[name], folder, expect)
            elif name in SCENARIOS:
                SCENARIOS[name](wine, folder, installer, expect)
            elif name in FAILED_MOVES:
                check_failed_move(wine, *FAILED_MOVES[name], folder, installer, expect)
            else:
                check_failed_install(wine, *FAILED_INSTALLS[name], installer, expect)
    except (WineFailed, OSError) as failure:
        failures.append(f"{name}: {failure}")
    return failures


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


def check_install(wine, row, folder, installer, version, expect):
    """Installs, installs again, perhaps tries another uninstaller or
    moves, and uninstalls."""
    folder = row.folder or folder
    first = [f"/D={row.folder}"] if row.folder else []
    before = set_user_path(wine, (row.kind, row.path(folder)) if row.path else None)
    expect("the user's PATH before the install", user_path(wine), before)

    if not expect("the install's exit status", install(wine, installer, *first), 0):
        return
    state = installed_state(wine)
    check_entry(state, folder, version, row, expect)
    expect("the installed files", sorted(state.files), INSTALLED)
    expect("what the uninstaller says of itself",
           resource_failures(wine.unix_path(folder + "\\uninstall.exe"), SETUP_STRINGS, ICON[0]),
           [])
    wanted_path = before
    if row.adds:
        wanted_path = (row.kind, folder if not before or not before[1]
                       else before[1] + ";" + folder)
    expect("the user's PATH after the install", state.path, wanted_path)

    if row.runs_by_name:
        by_name = wine.run("wine", "cmd", "/c", "countloop", check=False)
        expect("cmd /c countloop", (by_name.returncode, by_name.stdout == ten_lines("windows")),
               (0, True))

    again = first
    if row.again_as:
        again_folder = row.again_as(wine, folder)
        again = [f"/D={again_folder}"] if again_folder is not None else []
    expect(f"the exit status of the second install, /S {' '.join(again)}",
           install(wine, installer, *again), 0)
    expect_unchanged(expect, "what the second install changed", state, installed_state(wine))

    if row.foreign_uninstall:
        check_foreign_uninstall(wine, row.foreign_uninstall, folder, state, expect)

    if row.moves_to:
        expect("the exit status of the install into another folder",
               install(wine, installer, "/D=" + row.moves_to), 0)
        state = installed_state(wine)
        check_entry(state, row.moves_to, version, row, expect)
        expect("the files in the other folder", sorted(state.files), INSTALLED)
        expect("what is left in the first folder",
               os.path.exists(wine.unix_path(folder)), False)
        expect("the user's PATH after the move", state.path,
               (row.kind, before[1] + ";" + row.moves_to) if before else
               ("REG_EXPAND_SZ", row.moves_to))

    status = uninstall(wine, state.entry)
    if status is None:
        expect("a QuietUninstallString to uninstall with", None, "one")
        return
    expect("the uninstall's exit status", status, 0)
    expect("the Apps & Features entry after the uninstall", wine.values(UNINSTALL_KEY), None)
    expect("the user's PATH after the uninstall", user_path(wine), before)
    expect("what is left named countloop", leftovers(wine.prefix), [])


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


def check_foreign_uninstall(wine, kind, folder, state, expect):
    """An uninstaller outside the install's folder: run in place, it must
    exit 2; run as usual, from its copy of itself, it must change nothing."""
    user_files = {"README.txt": b"my notes\r\n", "LICENSE.txt": b"my licence\r\n",
                  "photo.jpg": b"\xff\xd8\xff\xe0 not really a photo"}
    if kind == "copy":
        # Not the profile's Downloads, which Wine links to the Unix user's
        # home folder.
        elsewhere = "C:\\Downloads"
        os.makedirs(wine.unix_path(elsewhere))
        shutil.copy(os.path.join(wine.unix_path(folder), "uninstall.exe"),
                    wine.unix_path(elsewhere))
    else:
        elsewhere = "C:\\backup"
        shutil.copytree(wine.unix_path(folder), wine.unix_path(elsewhere))
        user_files = {}
    for name, data in user_files.items():
        with open(os.path.join(wine.unix_path(elsewhere), name), "wb") as f:
            f.write(data)
    there_before = sorted(os.listdir(wine.unix_path(elsewhere)))
    uninstaller = elsewhere + "\\uninstall.exe"
    expect(f"the exit status of {uninstaller} /S _?={elsewhere}",
           wine.run("wine", uninstaller, "/S", f"_?={elsewhere}", check=False).returncode,
           FAILED_STATUS)
    wine.run("wine", uninstaller, "/S", check=False)
    wine.settle()
    expect_unchanged(expect, f"what {uninstaller} changed", state, installed_state(wine))
    there = wine.unix_path(elsewhere)
    expect(f"what is in {elsewhere} after its uninstaller ran",
           sorted(os.listdir(there)) if os.path.isdir(there) else None, there_before)
    for name, data in user_files.items():
        path = os.path.join(there, name)
        if os.path.exists(path):
            with open(path, "rb") as f:
                expect(f"the user's {name}, byte for byte", f.read() == data, True)
    # So that what is left named countloop is only what the install left.
    shutil.rmtree(there, ignore_errors=True)


def check_entry(state, folder, version, row, expect):
    """The Apps & Features entry in STATE, with the record of what the
    install did to PATH and of its files' hashes."""
    entry = state.entry
    uninstaller = rf'"{folder}\uninstall.exe"'
    wanted = {
        "DisplayName": ("REG_SZ", "countloop"),
        "DisplayVersion": ("REG_SZ", version),
        "Publisher": ("REG_SZ", release.FACTS.publisher),
        "DisplayIcon": ("REG_SZ", rf"{folder}\countloop.exe"),
        "URLInfoAbout": ("REG_SZ", release.FACTS.homepage),
        "HelpLink": ("REG_SZ", release.FACTS.homepage),
        "InstallLocation": ("REG_SZ", folder),
        "UninstallString": ("REG_SZ", uninstaller),
        "QuietUninstallString": ("REG_SZ", f"{uninstaller} /S _?={folder}"),
        "NoModify": ("REG_DWORD", "0x1"),
        "NoRepair": ("REG_DWORD", "0x1"),
        "PathEntryAdded": ("REG_DWORD", "0x1" if row.adds else "0x0"),
        "PathValueCreated": ("REG_DWORD", "0x1" if row.creates else "0x0"),
    }
    size = (entry or {}).get("EstimatedSize", ("", "0x0"))
    expect("EstimatedSize, in KiB", size[0] == "REG_DWORD" and int(size[1], 16) > 0, True)
    expect("the entry's record of its files", recorded_files(entry or {}),
           installed_hashes(0, state.files.get("uninstall.exe")))
    actual = {key: value for key, value in (entry or {}).items()
              if key not in ("EstimatedSize", "Files")}
    expect("the Apps & Features entry's values that differ",
           [f"{key}: {actual.get(key)!r}, not {wanted.get(key)!r}"
            for key in sorted(set(actual) | set(wanted)) if actual.get(key) != wanted.get(key)], [])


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


def check_failed_install(wine, arguments, path, installer, expect):
    """An install that must stop and leave everything as it was; without
    waiting for a click, which would hang it, wherever /S is."""
    before = set_user_path(wine, path)
    tree = drive_c_tree(wine)
    silent = [] if "/S" in arguments else ["/S"]
    # From inside the prefix, where a relative folder would be made.
    if isinstance(arguments, str):
        run = install_as_typed(wine, installer, arguments, cwd=wine.prefix)
    else:
        run = wine.run("wine", installer, *silent, *arguments, check=False, cwd=wine.prefix,
                       timeout=300, env=DIALOGS)
    wine.settle()
    expect("the install's exit status", run.returncode, FAILED_STATUS)
    # Without a display, Wine's message box returns at once; on Windows it
    # would wait for a click.
    expect("the dialogs the silent install made", b"trace:dialog:" in run.stderr, False)
    expect("the user's PATH", user_path(wine), before)
    expect("the Apps & Features entry", wine.values(UNINSTALL_KEY), None)
    expect_same_tree(expect, tree, drive_c_tree(wine))
    expect("what is left named countloop", leftovers(wine.prefix), [])


def check_failed_move(wine, arguments, uneditable, folder, installer, expect):
    """A second install that must fail and leave the first as it was; then
    the first uninstalls as usual."""
    before = set_user_path(wine, ("REG_EXPAND_SZ", "C:\\A"))
    if not expect("the first install's exit status", install(wine, installer), 0):
        return
    if uneditable:
        set_user_path(wine, UNEDITABLE_PATH)
    state = installed_state(wine)
    tree = drive_c_tree(wine)
    arguments = [argument.format(folder=folder) for argument in arguments]
    expect(f"the exit status of the second install, /S {' '.join(arguments)}",
           install(wine, installer, *arguments), FAILED_STATUS)
    wine.settle()
    if not expect_unchanged(expect, "what the failed install changed", state,
                            installed_state(wine)):
        return
    expect_same_tree(expect, tree, drive_c_tree(wine))
    if uneditable:
        set_user_path(wine, ("REG_EXPAND_SZ", "C:\\A;" + folder))
    expect("the uninstall's exit status", uninstall(wine, state.entry), 0)
    expect("the user's PATH after the uninstall", user_path(wine), before)
    expect("what is left named countloop", leftovers(wine.prefix), [])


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
    folder's own record, a file in
    each folder that the model does not hold, and the user's PATH without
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


def installed_hashes(version, uninstaller):
    """The hashes of the files an install of VERSIONS' VERSION writes, given
    its uninstall.exe's: what its entry's record must hold, whatever the
    user has made of the files since."""
    return dict(OURS[version], **{"uninstall.exe": uninstaller})


def own_record_files(data):
    """An install folder's own record, DATA, of the install's files, {name:
    hash}, as recorded_files() reads the entry's; None without one."""
    for line in (data or b"").decode("utf-16-le", "replace").split("\n"):
        if line.startswith("files\t"):
            return recorded_files({"Files": ("REG_SZ", line.split("\t", 1)[1])})
    return None


def how_different(actual, wanted):
    return "missing" if actual is None else "not wanted" if wanted is None else "differs"


def recorded_files(entry):
    """The entry's record of the install's files, {name: hash}, from its
    Files value, NAME:HASH|...; None without one."""
    if "Files" not in entry:
        return None
    return dict(part.rpartition(":")[::2] for part in entry["Files"][1].split("|") if part)


# The second version's installer with a helper that stops before the change
# that COUNTLOOP_HELPER_STOP_AT counts to (tests/stopping_stores.h), which
# main() makes.
STOPPING = []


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
        if not expect("the exit status of setup.exe /S after the kill", install(wine, installer),
                      0):
            return
        state = installed_state(wine)
        expect("the installed files after it", sorted(state.files), INSTALLED)
        expect("the uninstall's exit status", uninstall(wine, state.entry), 0)
        expect("the user's PATH after the uninstall", user_path(wine), before)
        expect("what is left named countloop", leftovers(wine.prefix), [])
    return row


# What a user, or a registry cleaner, does to an install by hand, given the
# prefix and the install's folder.
def delete_entry(wine, folder):
    wine.run("wine", "reg", "delete", UNINSTALL_KEY, "/f")


def delete_entry_files_value(wine, folder):
    wine.run("wine", "reg", "delete", UNINSTALL_KEY, "/v", "Files", "/f")


def delete_folder(wine, folder):
    shutil.rmtree(wine.unix_path(folder))


def keep_only_uninstaller(wine, folder):
    """The folder as a stopped uninstall leaves it, its entry gone."""
    for name in set(os.listdir(wine.unix_path(folder))) - {"uninstall.exe", RECORD}:
        os.remove(os.path.join(wine.unix_path(folder), name))
    delete_entry(wine, folder)


def in_place_uninstall(folder):
    """An entry that runs FOLDER's uninstall.exe as the one it had would."""
    return {"QuietUninstallString": ("REG_SZ", f'"{folder}\\uninstall.exe" /S _?={folder}')}


def repaired_after(by_hand, arguments=(), uninstaller_first=False):
    """A row that installs, does BY_HAND, then runs setup.exe /S with
    ARGUMENTS (or, with UNINSTALLER_FIRST, the uninstall.exe left in the
    folder first) and an uninstall: each must exit 0, and leave PATH as
    before and nothing of countloop's."""
    def row(wine, folder, installer, expect):
        before = set_user_path(wine, ("REG_EXPAND_SZ", "C:\\A"))
        if not expect("the first install's exit status", install(wine, installer), 0):
            return
        by_hand(wine, folder)
        if uninstaller_first:
            expect("the exit status of the uninstall.exe left",
                   uninstall(wine, in_place_uninstall(folder)), 0)
            expect("what is left named countloop then", leftovers(wine.prefix), [])
        if not expect("the exit status of setup.exe /S after it",
                      install(wine, installer, *arguments), 0):
            return
        state = installed_state(wine)
        expect("the installed files after it", sorted(state.files), INSTALLED)
        expect("the uninstall's exit status", uninstall(wine, state.entry), 0)
        expect("the user's PATH after the uninstall", user_path(wine), before)
        expect("what is left named countloop", leftovers(wine.prefix), [])
    return row


# The test's own programs beside the build's, by name, and the names of the
# finishing step's lock and event, from the template, which main() fills in.
TOOLS = {}
# How long an install that must wait is watched for ending too early: it
# waits two minutes for the lock, and ends in seconds without it.
WATCHED_FOR = 20


def install_waits_for_finishing(wine, folder, installer, expect):
    """While the finishing step that an uninstall run in place leaves holds
    its lock, waiting for that uninstaller to end, setup.exe /S waits too,
    changing nothing; once the step is done, the install goes on."""
    def held():
        return wine.run("wine", TOOLS["lock_probe"], "held", TOOLS["FINISHING"],
                        check=False).returncode

    uninstaller = subprocess.Popen(["wine", TOOLS["lock_probe"], "wait"], env=wine.env,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    process_id = uninstaller.stdout.readline().decode().strip()
    journal = folder.rsplit("\\", 2)[0] + "\\countloop-setup.journal"
    finishing = subprocess.Popen(["wine", TOOLS["helper"], "finish", journal, UNINSTALL_KEY,
                                  process_id, TOOLS["FINISHING"], TOOLS["FINISHING_READY"]],
                                 env=wine.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 60
        while held() != 0 and time.monotonic() < deadline:
            time.sleep(0.1)
        if not expect("the finishing step's lock (0: held)", held(), 0):
            return
        setup = subprocess.Popen(["wine", installer, "/S"], env=wine.env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        try:
            early = setup.wait(timeout=WATCHED_FOR)
        except subprocess.TimeoutExpired:
            early = None
        expect("setup.exe /S while the step holds its lock (None: still waiting)", early, None)
        expect("the entry while it waits", wine.values(UNINSTALL_KEY), None)
        uninstaller.stdin.close()
        expect("the finishing step's exit status", finishing.wait(timeout=120), 0)
        expect("setup.exe /S's exit status once the step is done", setup.wait(timeout=300), 0)
    finally:
        for process in (uninstaller, finishing):
            if process.poll() is None:
                process.kill()
    wine.settle()
    expect("the uninstall's exit status", uninstall(wine, installed_state(wine).entry), 0)
    expect("what is left named countloop", leftovers(wine.prefix), [])


SCENARIOS = {
    "install-waits-for-finishing": install_waits_for_finishing,
    "entry-deleted": repaired_after(delete_entry),
    "entry-without-files": repaired_after(delete_entry_files_value),
    "folder-deleted-then-reinstalled": repaired_after(delete_folder),
    "folder-deleted-then-moved": repaired_after(delete_folder, [r"/D=C:\other\countloop"]),
    "only-uninstaller-left": repaired_after(keep_only_uninstaller),
    "only-uninstaller-left-uninstalled": repaired_after(keep_only_uninstaller,
                                                        uninstaller_first=True),
    # An upgrade killed in its swap: the journal, then the aside folder,
    # five files aside, two of the five new ones in.
    "killed-mid-upgrade-swap": killed_part_way([], [], 10),
    # A first install killed once its staging folder is the folder, before
    # the entry is written.
    "killed-before-first-entry": killed_part_way(None, [], 3),
    # A move killed while it removes the earlier folder's files.
    "killed-mid-move": killed_part_way([], [r"/D=C:\other\countloop"], 6),
    # Another process swaps the staging folder for a link before the swap.
    "staging-made-a-link": staging_made_a_link,
    "into-foreign-folder": into_foreign_folder,
    "onto-full-disk": onto_full_disk,
    "onto-small-drive": onto_small_drive,
    "while-in-use": while_in_use,
    "two-at-once": two_at_once,
    "untrue-records": untrue_records,
}


# The model's sequences, by name: (what they are, the steps); main() fills
# them in.
SEQUENCES = {}
# Steps in each sequence CI runs.
LENGTH = 8
# The seed every run has, beside the commit's.
FIXED_SEED = 1


def sequences(source):
    """The fixed seed's sequence, the commit's, and the soak's that
    COUNTLOOP_INSTALLER_SOAK=SEED:STEPS asks for."""
    seeds = {FIXED_SEED: LENGTH}
    commit = subprocess.run(["git", "-C", source, "rev-parse", "HEAD"], capture_output=True,
                            text=True)
    if commit.returncode == 0:
        seeds[int(commit.stdout[:8], 16)] = LENGTH
    soak = os.environ.get("COUNTLOOP_INSTALLER_SOAK")
    if soak:
        seed, steps = (int(part) for part in soak.split(":"))
        seeds[seed] = steps
    found = {"sequence-every-step": ("every step", installer_model.every_step())}
    for seed, steps in seeds.items():
        print(f"sequence-{seed}: seed {seed}, {steps} steps")
        found[f"sequence-{seed}"] = (f"seed {seed}", installer_model.sequence(seed, steps))
    return found


def make_second_version(packages, makensis, helper=None):
    """The installer again, from the script cpack made in PACKAGES, by
    MAKENSIS as cpack runs it (cmake/Packaging.cmake), as
    SECOND_VERSION, with a line added to its README.txt and NEWS.txt;
    its path, with its files' hashes in OURS, and what went wrong, if
    anything. With HELPER, the same once more with that helper in it."""
    scripts = glob.glob(os.path.join(packages, "_CPack_Packages", "*", "NSIS", "project.nsi"))
    if len(scripts) != 1:
        return None, f"not one script of cpack's for makensis: {scripts}"
    with open(scripts[0]) as f:
        script = f.read()
    staged = re.search(r'^\s*!define STAGED "(.*)"$', script, re.MULTILINE).group(1)
    made = re.search(r'^OutFile "(.*)"$', script, re.MULTILINE).group(1)
    folder = os.path.join(packages, SECOND_VERSION)
    if helper is None:
        shutil.copytree(staged, os.path.join(folder, "program"))
        for name in ("README.txt", "NEWS.txt"):
            with open(os.path.join(folder, "program", name), "ab") as f:
                f.write(f"\r\ncountloop {SECOND_VERSION}, for the installer's test.\r\n".encode())
        OURS.append({name: sha256(os.path.join(folder, "program", name))
                     for name in os.listdir(os.path.join(folder, "program"))})
    else:
        folder = os.path.join(packages, "stopping")
    # The script writes where cpack's run did.
    built = subprocess.run([makensis, "-V2", f"-DVERSION={SECOND_VERSION}",
                            f"-DSTAGED={os.path.join(packages, SECOND_VERSION, 'program')}",
                            *([f"-DUSER_PATH={helper}"] if helper else []), scripts[0]],
                           capture_output=True, text=True, env=c_locale())
    if built.returncode != 0:
        return None, (f"makensis for {SECOND_VERSION} exited {built.returncode}:\n"
                      f"{last_lines(built.stdout + built.stderr)}")
    installer = os.path.join(folder, os.path.basename(made))
    os.makedirs(folder, exist_ok=True)
    shutil.move(made, installer)
    return installer, None


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    cpack, build_dir, version, scratch, source = sys.argv[1:]
    # The failed installs run from inside their prefixes.
    scratch = os.path.abspath(scratch)
    if shutil.which("makensis") is None:
        print("makensis is not installed")
        return SKIP

    failures = []
    packages = os.path.join(scratch, "packages")
    shutil.rmtree(packages, ignore_errors=True)
    try:
        made = release.make(cpack, build_dir, packages, url="")
        if made.returncode != 0:
            return answer([f"cpack exited {made.returncode}:\n"
                           f"{last_lines(made.stdout + made.stderr)}"])
        installer = os.path.join(packages, release.FACTS.installer)
        OURS.append({})
        with zipfile.ZipFile(os.path.join(packages, release.FACTS.zip)) as archive:
            for name in archive.namelist():
                if not name.endswith("/"):
                    INSTALLED.append(name.split("/", 1)[1])
                    OURS[0][name.split("/", 1)[1]] = hashlib.sha256(archive.read(name)).hexdigest()
                    SIZES[name.split("/", 1)[1]] = archive.getinfo(name).file_size
        INSTALLED.sort()
        INSTALLERS.append((version, installer))
        makensis = os.path.join(build_dir, "makensis-in-folder")
        second, failure = make_second_version(packages, makensis)
        if failure:
            return answer([failure])
        INSTALLERS.append((SECOND_VERSION, second))
        stopping, failure = make_second_version(
            packages, makensis, os.path.join(build_dir, "tests", "user-path-stopping.exe"))
        if failure:
            return answer([failure])
        STOPPING.append(stopping)
        ICON.append(os.path.join(build_dir, "countloop.ico"))
        TOOLS.update(lock_probe=os.path.join(build_dir, "tests", "lock_probe.exe"),
                     helper=os.path.join(build_dir, "user-path.exe"))
        with open(os.path.join(source, "packaging", "windows", "NSIS.template.in")) as f:
            TOOLS.update(re.findall(r'^!define (FINISHING\w*) "([^"]+)"', f.read(), re.M))
        failures += resource_failures(installer, SETUP_STRINGS, ICON[0])
        # Windows asks for elevation unless the installer's manifest says it
        # runs as the user who starts it.
        with open(installer, "rb") as f:
            if b'<requestedExecutionLevel level="asInvoker"' not in f.read():
                failures.append("the installer's manifest does not say asInvoker")
        SEQUENCES.update(sequences(source))
        # The sequences first: they take longest.
        names = (list(SEQUENCES) + list(SCENARIOS) + list(ROWS) + list(FAILED_INSTALLS)
                 + list(FAILED_MOVES))
        only = os.environ.get("COUNTLOOP_INSTALLER_ROWS")
        if only:
            names = [name for name in names if re.search(only, name)]
        # One prefix made by Wine, copied for each row.
        with template_prefix(os.path.join(scratch, "template")) as template, \
                concurrent.futures.ThreadPoolExecutor(AT_ONCE) as rows:
            for row_failures in rows.map(lambda name: check_row(name, installer, version,
                                                                os.path.join(scratch, name),
                                                                template),
                                         names):
                failures += row_failures
    finally:
        remove_scratch(packages)
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

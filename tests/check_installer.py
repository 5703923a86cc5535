#!/usr/bin/env python3
"""Makes the Windows installer and checks, under Wine, what it does to a
user's machine, in a fresh prefix for each row of its table.

    check_installer.py CPACK BUILD_DIR VERSION PREFIXES

The installer's manifest must ask for no elevation. Each row installs
silently, checks the files, the Apps & Features entry, the
user's PATH and that `cmd /c countloop` runs the program by name; installs
again and checks that nothing changed; uninstalls silently through the
entry's QuietUninstallString; and checks that nothing named countloop is
left and that the user's PATH is back to the byte. The rows run side by
side. Exits 77 (skipped) where makensis is missing.
"""

import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
from dataclasses import dataclass
from typing import Callable, Optional

from checklist import SKIP, answer, expecting, ten_lines
from wine_session import prefix_environment

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\countloop"
ENVIRONMENT_KEY = r"HKCU\Environment"
# What an install must put in its folder: the zip's files, which main() reads
# from the zip it makes beside the installer, and the uninstaller.
INSTALLED = ["uninstall.exe"]


def long_path(folder):
    """A user PATH of over 4,000 characters, as developers' machines have,
    with an entry that Windows expands."""
    entries = [r"%USERPROFILE%\bin"]
    entries += [rf"C:\Tools\toolchain-{number:03}\bin" for number in range(160)]
    return ";".join(entries)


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
    # A second install into this folder, after the first.
    moves_to: Optional[str] = None


ROWS = {
    "long-path": Row(long_path),
    "no-path": Row(None, creates=True, runs_by_name=True),
    "empty-path": Row(lambda folder: ""),
    "path-names-folder": Row(lambda folder: "C:\\A;" + folder, adds=False),
    "path-names-folder-other-case": Row(lambda folder: "C:\\A;" + folder.upper(), adds=False),
    "moved-to-other-folder": Row(lambda folder: "C:\\A", moves_to=r"C:\other\countloop"),
}

# Installs that must fail, changing nothing: the /D= folder of each.
FAILED_INSTALLS = {
    "folder-cannot-be-made": r"Z:\proc\countloop",
    "relative-folder": "countloop",
    "folder-is-a-file": r"C:\windows\win.ini",
}
FAILED_STATUS = 2


class Wine:
    def __init__(self, prefix, log):
        self.log = log
        self.env = prefix_environment(prefix)

    def run(self, *command, check=True, cwd=None):
        result = subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=600, cwd=cwd)
        self.log.write(b"$ " + " ".join(command).encode() + b"\n" + result.stdout + result.stderr)
        if check and result.returncode != 0:
            sys.exit(f"{' '.join(command)} exited {result.returncode}")
        return result

    def settle(self):
        """Waits until every process in the prefix has ended: an uninstaller
        runs the work in a copy of itself and ends at once."""
        self.run("wineserver", "--wait")

    def values(self, key):
        """A registry key's values as {name: (type, data)}; None if no key."""
        result = self.run("wine", "reg", "query", key, check=False)
        if result.returncode != 0:
            return None
        text = result.stdout.decode(errors="replace").replace("\r", "")
        return {name: (kind, data) for name, kind, data in
                re.findall(r"^    (\S+)    (REG_\w+)    (.*)$", text, re.MULTILINE)}

    def user_path(self):
        return (self.values(ENVIRONMENT_KEY) or {}).get("Path")

    def unix_path(self, windows_path):
        return self.run("winepath", "-u", windows_path).stdout.decode().strip()


def installed_state(wine):
    """What the install leaves: the entry, the PATH and the folder's files."""
    entry = wine.values(UNINSTALL_KEY)
    folder = None
    if entry and "InstallLocation" in entry:
        folder = wine.unix_path(entry["InstallLocation"][1])
    files = {}
    if folder and os.path.isdir(folder):
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                files[name] = f.read()
    return entry, wine.user_path(), files


def leftovers(prefix):
    """Every file, folder and registry line in the prefix that names
    countloop, but for the user's PATH."""
    found = [os.path.join(folder, name) for folder, folders, files in os.walk(prefix)
             for name in folders + files if "countloop" in name.lower()]
    for hive in ("system.reg", "user.reg"):
        with open(os.path.join(prefix, hive), errors="replace") as f:
            # The user's PATH is held to what it was before, byte for byte,
            # on its own.
            found += [f"{hive}: {line.strip()}" for line in f
                      if "countloop" in line.lower() and not line.startswith('"Path"=')]
    return found


def check_row(name, installer, version, prefix):
    failures = []

    expect = expecting(failures, f"{name}: ")

    shutil.rmtree(prefix, ignore_errors=True)
    os.makedirs(prefix)
    with open(prefix + ".log", "wb") as log:
        wine = Wine(prefix, log)
        wine.run("wineboot", "--init")
        local = wine.run("wine", "cmd", "/c", "echo", "%LOCALAPPDATA%").stdout.decode().strip()
        folder = local + r"\Programs\countloop"
        if name in ROWS:
            check_install(wine, ROWS[name], folder, installer, version, prefix, expect, failures)
        else:
            check_failed_install(wine, FAILED_INSTALLS[name], installer, prefix, expect)
    return failures


def set_user_path(wine, path):
    if path is not None:
        wine.run("wine", "reg", "add", ENVIRONMENT_KEY, "/v", "Path", "/t", "REG_EXPAND_SZ", "/d",
                 path, "/f")
    return None if path is None else ("REG_EXPAND_SZ", path)


def check_install(wine, row, folder, installer, version, prefix, expect, failures):
    """Installs, installs again, perhaps moves, and uninstalls."""
    before = set_user_path(wine, row.path(folder) if row.path else None)
    expect("the user's PATH before the install", wine.user_path(), before)

    expect("the install's exit status", wine.run("wine", installer, "/S", check=False).returncode, 0)
    entry, path_after, files = installed_state(wine)
    check_entry(entry, folder, version, row, expect)
    expect("the installed files", sorted(files), INSTALLED)
    wanted_path = before
    if row.adds:
        wanted_path = ("REG_EXPAND_SZ", folder if not before or not before[1]
                       else before[1] + ";" + folder)
    expect("the user's PATH after the install", path_after, wanted_path)

    if row.runs_by_name:
        by_name = wine.run("wine", "cmd", "/c", "countloop", check=False)
        output = ten_lines("windows")
        expect("cmd /c countloop", (by_name.returncode, by_name.stdout), (0, output))

    expect("the second install's exit status",
           wine.run("wine", installer, "/S", check=False).returncode, 0)
    expect("what a second install changed", installed_state(wine), (entry, path_after, files))

    if row.moves_to:
        expect("the exit status of the install into another folder",
               wine.run("wine", installer, "/S", "/D=" + row.moves_to, check=False).returncode, 0)
        entry, path_after, files = installed_state(wine)
        check_entry(entry, row.moves_to, version, row, expect)
        expect("the files in the other folder", sorted(files), INSTALLED)
        expect("what is left in the first folder",
               os.path.exists(wine.unix_path(folder)), False)
        expect("the user's PATH after the move", path_after,
               ("REG_EXPAND_SZ", before[1] + ";" + row.moves_to))

    quiet = re.fullmatch(r'"([^"]+)"\s*(.*)', (entry or {}).get("QuietUninstallString", ("", ""))[1])
    if quiet is None:
        failures.append("no QuietUninstallString to uninstall with")
        return
    expect("the uninstall's exit status",
           wine.run("wine", quiet.group(1), *quiet.group(2).split(), check=False).returncode, 0)
    wine.settle()
    expect("the Apps & Features entry after the uninstall", wine.values(UNINSTALL_KEY), None)
    expect("the user's PATH after the uninstall", wine.user_path(), before)
    expect("what is left named countloop", leftovers(prefix), [])


def check_entry(entry, folder, version, row, expect):
    """The Apps & Features entry, with the record of what the install did
    to PATH."""
    uninstaller = rf'"{folder}\uninstall.exe"'
    wanted = {
        "DisplayName": ("REG_SZ", "countloop"),
        "DisplayVersion": ("REG_SZ", version),
        "Publisher": ("REG_SZ", "countloop contributors"),
        "InstallLocation": ("REG_SZ", folder),
        "UninstallString": ("REG_SZ", uninstaller),
        "QuietUninstallString": ("REG_SZ", uninstaller + " /S"),
        "NoModify": ("REG_DWORD", "0x1"),
        "NoRepair": ("REG_DWORD", "0x1"),
        "PathEntryAdded": ("REG_DWORD", "0x1" if row.adds else "0x0"),
        "PathValueCreated": ("REG_DWORD", "0x1" if row.creates else "0x0"),
    }
    size = (entry or {}).get("EstimatedSize", ("", "0x0"))
    expect("EstimatedSize, in KiB", size[0] == "REG_DWORD" and int(size[1], 16) > 0, True)
    expect("the Apps & Features entry",
           {key: value for key, value in (entry or {}).items() if key != "EstimatedSize"}, wanted)


def check_failed_install(wine, target, installer, prefix, expect):
    """An install that must stop before it changes anything."""
    before = set_user_path(wine, r"C:\A")
    # From inside the prefix, where a relative folder would be made.
    result = wine.run("wine", installer, "/S", "/D=" + target, check=False, cwd=prefix)
    wine.settle()
    expect("the install's exit status", result.returncode, FAILED_STATUS)
    expect("the user's PATH", wine.user_path(), before)
    expect("the Apps & Features entry", wine.values(UNINSTALL_KEY), None)
    expect("what is left named countloop", leftovers(prefix), [])


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    cpack, build_dir, version, prefixes = sys.argv[1:]
    if shutil.which("makensis") is None:
        print("makensis is not installed")
        return SKIP

    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run([cpack, "-G", "ZIP;NSIS", "--config",
                        os.path.join(build_dir, "CPackConfig.cmake"), "-B", scratch], check=True,
                       stdout=subprocess.DEVNULL)
        installer = os.path.join(scratch, f"countloop-{version}-win32-setup.exe")
        with zipfile.ZipFile(os.path.join(scratch, f"countloop-{version}-win32.zip")) as archive:
            INSTALLED.extend(name.split("/", 1)[1] for name in archive.namelist()
                             if not name.endswith("/"))
        INSTALLED.sort()
        # Windows asks for elevation unless the installer's manifest says it
        # runs as the user who starts it.
        with open(installer, "rb") as f:
            if b'<requestedExecutionLevel level="asInvoker"' not in f.read():
                failures.append("the installer's manifest does not say asInvoker")
        os.makedirs(prefixes, exist_ok=True)
        names = list(ROWS) + list(FAILED_INSTALLS)
        with concurrent.futures.ThreadPoolExecutor(len(names)) as rows:
            for row_failures in rows.map(lambda name: check_row(name, installer, version,
                                                                os.path.join(prefixes, name)),
                                         names):
                failures += row_failures
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

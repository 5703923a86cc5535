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

from cases import LINES, NEWLINE

SKIP = 77
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\countloop"
ENVIRONMENT_KEY = r"HKCU\Environment"
INSTALLED = ["LICENSE.txt", "NEWS.txt", "README.txt", "countloop.exe", "uninstall.exe"]


def long_path():
    """A user PATH of over 4,000 characters, as developers' machines have,
    with an entry that Windows expands."""
    entries = [r"%USERPROFILE%\bin"]
    entries += [rf"C:\Tools\toolchain-{number:03}\bin" for number in range(160)]
    return ";".join(entries)


# Each row: the user's PATH before the install, or None for none at all; and
# whether a new cmd can then find countloop by name. Wine builds a process's
# PATH from the registry but keeps only its first 1,024 characters, which
# leaves out a folder added at the end of a long PATH; Windows keeps 32,767.
ROWS = {"long-path": (long_path(), False), "no-path": (None, True)}


class Wine:
    def __init__(self, prefix, log):
        self.log = log
        overrides = "mscoree,mshtml=;winemenubuilder.exe=d"
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEARCH="win32", WINEDEBUG="-all",
                        WINEDLLOVERRIDES=overrides)

    def run(self, *command, check=True):
        result = subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=600)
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
    """Every file, folder and registry line in the prefix that names countloop."""
    found = [os.path.join(folder, name) for folder, folders, files in os.walk(prefix)
             for name in folders + files if "countloop" in name.lower()]
    for hive in ("system.reg", "user.reg"):
        with open(os.path.join(prefix, hive), errors="replace") as f:
            found += [f"{hive}: {line.strip()}" for line in f if "countloop" in line.lower()]
    return found


def check_row(name, installer, version, prefix):
    path_before, runs_by_name = ROWS[name]
    failures = []

    def expect(what, actual, wanted):
        if actual != wanted:
            failures.append(f"{name}: {what}:\n  expected {wanted!r}\n  actual   {actual!r}")

    shutil.rmtree(prefix, ignore_errors=True)
    os.makedirs(prefix)
    with open(prefix + ".log", "wb") as log:
        check_in(Wine(prefix, log), name, path_before, runs_by_name, installer, version, prefix,
                 expect, failures)
    return failures


def check_in(wine, name, path_before, runs_by_name, installer, version, prefix, expect, failures):
    """The row's steps, in the prefix's Wine."""
    wine.run("wineboot", "--init")
    if path_before is not None:
        wine.run("wine", "reg", "add", ENVIRONMENT_KEY, "/v", "Path", "/t", "REG_EXPAND_SZ", "/d",
                 path_before, "/f")
    before = wine.user_path()
    expect("the user's PATH before the install",
           before, None if path_before is None else ("REG_EXPAND_SZ", path_before))
    local = wine.run("wine", "cmd", "/c", "echo", "%LOCALAPPDATA%").stdout.decode().strip()
    folder = local + r"\Programs\countloop"

    expect("the install's exit status", wine.run("wine", installer, "/S", check=False).returncode, 0)
    entry, path_after, files = installed_state(wine)
    uninstaller = rf'"{folder}\uninstall.exe"'
    wanted_entry = {
        "DisplayName": ("REG_SZ", "countloop"),
        "DisplayVersion": ("REG_SZ", version),
        "Publisher": ("REG_SZ", "countloop contributors"),
        "InstallLocation": ("REG_SZ", folder),
        "UninstallString": ("REG_SZ", uninstaller),
        "QuietUninstallString": ("REG_SZ", uninstaller + " /S"),
        "NoModify": ("REG_DWORD", "0x1"),
        "NoRepair": ("REG_DWORD", "0x1"),
    }
    size = (entry or {}).get("EstimatedSize", ("", "0x0"))
    expect("EstimatedSize, in KiB", size[0] == "REG_DWORD" and int(size[1], 16) > 0, True)
    expect("the Apps & Features entry",
           {key: value for key, value in (entry or {}).items() if key != "EstimatedSize"},
           wanted_entry)
    expect("the installed files", sorted(files), INSTALLED)
    wanted_path = folder if before is None else before[1] + ";" + folder
    expect("the user's PATH after the install", path_after, ("REG_EXPAND_SZ", wanted_path))

    if runs_by_name:
        by_name = wine.run("wine", "cmd", "/c", "countloop", check=False)
        output = b"".join(line + NEWLINE["windows"] for line in LINES)
        expect("cmd /c countloop", (by_name.returncode, by_name.stdout), (0, output))

    expect("the second install's exit status",
           wine.run("wine", installer, "/S", check=False).returncode, 0)
    expect("what a second install changed", installed_state(wine), (entry, path_after, files))

    quiet = re.fullmatch(r'"([^"]+)"\s*(.*)', (entry or {}).get("QuietUninstallString", ("", ""))[1])
    if quiet is None:
        failures.append(f"{name}: no QuietUninstallString to uninstall with")
        return
    expect("the uninstall's exit status",
           wine.run("wine", quiet.group(1), *quiet.group(2).split(), check=False).returncode, 0)
    wine.settle()
    expect("the Apps & Features entry after the uninstall", wine.values(UNINSTALL_KEY), None)
    expect("the user's PATH after the uninstall", wine.user_path(), before)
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
        subprocess.run([cpack, "-G", "NSIS", "--config", os.path.join(build_dir, "CPackConfig.cmake"),
                        "-B", scratch], check=True, stdout=subprocess.DEVNULL)
        installer = os.path.join(scratch, f"countloop-{version}-win32-setup.exe")
        # Windows asks for elevation unless the installer's manifest says it
        # runs as the user who starts it.
        with open(installer, "rb") as f:
            if b'<requestedExecutionLevel level="asInvoker"' not in f.read():
                failures.append("the installer's manifest does not say asInvoker")
        os.makedirs(prefixes, exist_ok=True)
        with concurrent.futures.ThreadPoolExecutor(len(ROWS)) as rows:
            for row_failures in rows.map(lambda name: check_row(name, installer, version,
                                                                os.path.join(prefixes, name)),
                                         ROWS):
                failures += row_failures
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

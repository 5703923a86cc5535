#!/usr/bin/env python3
"""Starts or stops the Wine session that the Windows tests run in.

    wine_session.py start LOG
    wine_session.py stop

The prefix is WINEPREFIX, made on the first start. A persistent wine server,
with its streams on /dev/null, keeps each test's start quick and holds none
of the test runner's pipes open; everything Wine says while it sets itself
up goes to LOG, not into a test's stderr.
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile

# Relay tracing is narrowed to the two calls the trace test looks at.
RELAY_KEY = r"HKCU\Software\Wine\Debug"
RELAY_INCLUDE = "kernel32.SetConsoleTitleA;kernel32.WriteFile"


def prefix_environment(prefix, env=os.environ):
    """ENV with Wine in a win32 PREFIX of the tests' own, as the CMake
    session sets it up for every test, and with its menu builder off."""
    return without_menus(dict(env, WINEPREFIX=prefix, WINEARCH="win32", WINEDEBUG="-all",
                              WINEDLLOVERRIDES="mscoree,mshtml="))


def without_menus(env):
    """Wine's menu builder, which any start of a prefix runs unless kept
    from it, writes menus and file associations into the user's home
    folder; tests leave it alone, on every start. The
    override list is split at ";", which CMake's test environment would split
    too, so it is added here."""
    overrides = [env.get("WINEDLLOVERRIDES", ""), "winemenubuilder.exe=d"]
    return dict(env, WINEDLLOVERRIDES=";".join(part for part in overrides if part))


def start(log_path):
    # The server runs in the prefix, so the folder has to come first.
    os.makedirs(os.environ["WINEPREFIX"], exist_ok=True)
    # A server left over from an interrupted run would refuse to make way.
    stop()
    subprocess.run(["wineserver", "--persistent"], check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(log_path, "wb") as log:
        for command in (["wineboot", "--init"],
                        ["wine", "reg", "add", RELAY_KEY, "/v", "RelayInclude", "/t", "REG_SZ",
                         "/d", RELAY_INCLUDE, "/f"]):
            subprocess.run(command, check=True, stdin=subprocess.DEVNULL, stdout=log,
                           stderr=log, env=without_menus(os.environ))


def stop():
    subprocess.run(["wineserver", "--kill"], stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    remove_server_folder(os.environ["WINEPREFIX"])


def remove_server_folder(prefix):
    """Wine's server keeps its socket in a folder of the system's temporary
    one, named for the prefix's device and inode, which it leaves behind
    when it stops; a stopped prefix's is removed, with its parent once that
    is empty, so that the tests leave nothing outside the build tree."""
    try:
        status = os.stat(prefix)
    except FileNotFoundError:
        return
    name = f"server-{status.st_dev:x}-{status.st_ino:x}"
    for folder in glob.glob(os.path.join(tempfile.gettempdir(), "wine-*", name)):
        shutil.rmtree(folder, ignore_errors=True)
        try:
            os.rmdir(os.path.dirname(folder))
        except OSError:
            pass  # another prefix's server is still in it


def main():
    if sys.argv[1:2] == ["start"] and len(sys.argv) == 3:
        start(sys.argv[2])
    elif sys.argv[1:] == ["stop"]:
        stop()
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()

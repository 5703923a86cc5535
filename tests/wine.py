#!/usr/bin/env python3
"""Starts or stops the Wine session that the Windows tests run in: the
wine.start and wine.stop tests, CTest's fixture around the others.

    wine.py start LOG
    wine.py stop

The prefix is WINEPREFIX, made on the first start. A persistent wine server,
with its streams on /dev/null, keeps each test's start quick and holds none
of the test runner's pipes open; everything Wine says while it sets itself
up goes to LOG, not into a test's stderr.
"""

import os
import subprocess
import sys

from pylib.wine import remove_server_folder

# Relay tracing is narrowed to the two calls the trace test looks at.
RELAY_KEY = r"HKCU\Software\Wine\Debug"
RELAY_INCLUDE = "kernel32.SetConsoleTitleA;kernel32.WriteFile"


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
            subprocess.run(command, check=True, stdin=subprocess.DEVNULL, stdout=log, stderr=log)


def stop():
    subprocess.run(["wineserver", "--kill"], stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    remove_server_folder(os.environ["WINEPREFIX"])


def main():
    if sys.argv[1:2] == ["start"] and len(sys.argv) == 3:
        start(sys.argv[2])
    elif sys.argv[1:] == ["stop"]:
        stop()
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()

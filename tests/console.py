#!/usr/bin/env python3
"""Runs the Windows program without a console window, through a launcher,
under Wine, and checks that the caption changes nothing else: the ten lines
in the file, nothing on stderr, exit status 0. Wine's relay trace tells
whether the caption call succeeded: with no console at all it must fail.

    console.py detached|no-window -- wine NO_CONSOLE_LAUNCHER PROGRAM
"""

import os
import re
import subprocess
import sys

from testlib.checklist import answer, expecting, scratch, ten_lines

# Whether SetConsoleTitleA succeeds: not without a console; with a console
# that has no window, it does.
CAPTION_SET = {"detached": False, "no-window": True}


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    if len(sys.argv) < 5 or sys.argv[2] != "--":
        sys.exit(__doc__)
    mode = sys.argv[1]
    *launcher, program = sys.argv[3:]
    with scratch() as folder:
        out, err = os.path.join(folder, "out"), os.path.join(folder, "err")
        # The trace goes to Wine's own stderr, which the program's
        # redirection leaves alone.
        result = subprocess.run(launcher + [mode, windows_path(out), windows_path(err),
                                            windows_path(program)],
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                                env=dict(os.environ, WINEDEBUG="+relay"))
        with open(out, "rb") as f, open(err, "rb") as g:
            written = (f.read(), g.read())
    failures = []
    expect = expecting(failures)
    expect("exit status, stdout and stderr", (result.returncode, *written),
           (0, ten_lines("windows"), b""))
    returned = re.findall(rb"Ret  KERNEL32\.SetConsoleTitleA\(\) retval=([0-9a-f]{8})",
                          result.stderr)
    expect("whether each SetConsoleTitleA call succeeded",
           [int(value, 16) != 0 for value in returned], [CAPTION_SET[mode]])
    return answer(failures)

if __name__ == "__main__":
    sys.exit(main())

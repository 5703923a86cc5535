#!/usr/bin/env python3
"""Runs the Windows program without a console window, through a launcher,
under Wine, and checks that the caption changes nothing else: the ten lines
in the file, nothing on stderr, exit status 0. Wine's relay trace tells
whether the caption call succeeded: with no console at all it must fail.

    check_no_console.py detached|no-window SCRATCH -- wine NO_CONSOLE_LAUNCHER PROGRAM
"""

import os
import re
import shutil
import subprocess
import sys

from checklist import answer, ten_lines

# Whether SetConsoleTitleA succeeds: not without a console; with a console
# that has no window, it does.
CAPTION_SET = {"detached": False, "no-window": True}


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    if len(sys.argv) < 6 or sys.argv[3] != "--":
        sys.exit(__doc__)
    mode, scratch = sys.argv[1], sys.argv[2]
    *launcher, program = sys.argv[4:]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    out, err = os.path.join(scratch, "out"), os.path.join(scratch, "err")
    # The trace goes to Wine's own stderr, which the program's redirection
    # leaves alone.
    result = subprocess.run(launcher + [mode, windows_path(out), windows_path(err),
                                        windows_path(program)],
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                            env=dict(os.environ, WINEDEBUG="+relay"))
    wanted = (0, ten_lines("windows"), b"")
    with open(out, "rb") as f, open(err, "rb") as g:
        actual = (result.returncode, f.read(), g.read())
    failures = []
    if actual != wanted:
        failures.append(f"exit status, stdout and stderr:\n  expected {wanted!r}\n"
                        f"  actual   {actual!r}")
    returned = re.findall(rb"Ret  KERNEL32\.SetConsoleTitleA\(\) retval=([0-9a-f]{8})",
                          result.stderr)
    if [int(value, 16) != 0 for value in returned] != [CAPTION_SET[mode]]:
        failures.append(f"SetConsoleTitleA returned {returned}; expected one call that "
                        f"{'succeeds' if CAPTION_SET[mode] else 'fails'}")
    if not failures:
        shutil.rmtree(scratch)
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

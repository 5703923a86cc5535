#!/usr/bin/env python3
"""Traces countloop.exe under Wine and checks its calls into KERNEL32.

    wine-trace.py WINE PROGRAM

The caption must be set once, as the program states it, before the first
line is written, and each line must go out as a WriteFile of its own, with
its CR LF.
"""

import os
import re
import subprocess
import sys

from pylib import facts
from testlib.checklist import LINES, NEWLINE, answer, expecting, scratch

# The caption the program sets, as its build read it.
CAPTION = facts.load().caption

CALL = re.compile(r"Call KERNEL32\.(SetConsoleTitleA|WriteFile)\((.*)\) ret=")


def describe(name, args):
    """The caption as quoted in the trace, or the length of the write."""
    if name == "SetConsoleTitleA":
        return name, args[args.index('"'):]
    return name, f"{int(args.split(',')[2], 16)} bytes"


def main():
    wine, program = sys.argv[1:3]
    env = dict(os.environ, WINEDEBUG="+relay")
    # A regular file, not /dev/null: msvcrt takes NUL for a character device
    # and writes to it unbuffered, a byte at a time.
    with scratch() as folder, open(os.path.join(folder, "stdout"), "wb") as out:
        trace = subprocess.run([wine, program], stdout=out, stderr=subprocess.PIPE, env=env,
                               stdin=subprocess.DEVNULL, text=True, timeout=60,
                               start_new_session=True).stderr
    actual = [describe(*match.groups()) for match in map(CALL.search, trace.splitlines()) if match]

    failures = []
    expect = expecting(failures)
    expect("the calls", actual, [("SetConsoleTitleA", f'"{CAPTION}"')]
           + [("WriteFile", f"{len(line + NEWLINE['windows'])} bytes") for line in LINES])
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

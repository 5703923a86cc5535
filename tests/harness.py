#!/usr/bin/env python3
"""Checks that the case driver fails when it cannot do its job: handed a
program that does not exist, each case below must end with exit status 1
and a traceback, never pass, skip or hang.

    harness.py PLATFORM

The driver is told to count the program as hung only after an hour, so a
driver that waits for the program it could not start, or for its terminal's
reader, instead of failing at once, hangs here until HANG_SECONDS, which
nothing else comes near.
"""

import os
import subprocess
import sys
from testlib.checklist import answer

HERE = os.path.dirname(os.path.abspath(__file__))
MISSING = os.path.join(HERE, "no-such-program")
PROGRAM_HUNG_SECONDS = 3600
HANG_SECONDS = 60
# A plain run, and runs in which a thread reads the terminal alongside.
CASES = ["stdout-file", "terminal-nearly-full-slow", "terminal-nearly-full-stalled"]


def main():
    platform = sys.argv[1]
    failures = []
    for case in CASES:
        try:
            result = subprocess.run([sys.executable, os.path.join(HERE, "run.py"),
                                     "--platform", platform, "--case", case,
                                     "--timeout", str(PROGRAM_HUNG_SECONDS), "--", MISSING],
                                    capture_output=True, timeout=HANG_SECONDS)
        except subprocess.TimeoutExpired:
            failures.append(f"{case}: still running after {HANG_SECONDS} s")
            continue
        if result.returncode != 1:
            failures.append(f"{case}: exit {result.returncode}, not 1")
        if b"Traceback" not in result.stderr:
            failures.append(f"{case}: no traceback on stderr: {result.stderr!r}")
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

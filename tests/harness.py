#!/usr/bin/env python3
"""Checks that the case driver fails when it cannot do its job: handed a
program that does not exist, each case below must end with exit status 1
and a traceback within seconds, never pass, skip or hang.

    harness.py PLATFORM
"""

import os
import subprocess
import sys
import time
from testlib.checklist import answer

HERE = os.path.dirname(os.path.abspath(__file__))
MISSING = os.path.join(HERE, "no-such-program")
MOST_SECONDS = 5.0
# A plain run, and runs in which a thread reads the terminal alongside.
CASES = ["stdout-file", "terminal-nearly-full-slow", "terminal-nearly-full-stalled"]


def main():
    platform = sys.argv[1]
    failures = []
    for case in CASES:
        started = time.monotonic()
        try:
            result = subprocess.run([sys.executable, os.path.join(HERE, "run.py"),
                                     "--platform", platform, "--case", case, "--", MISSING],
                                    capture_output=True, timeout=30)
        except subprocess.TimeoutExpired:
            failures.append(f"{case}: still running after 30 s")
            continue
        took = time.monotonic() - started
        if result.returncode != 1:
            failures.append(f"{case}: exit {result.returncode}, not 1")
        if b"Traceback" not in result.stderr:
            failures.append(f"{case}: no traceback on stderr: {result.stderr!r}")
        if took > MOST_SECONDS:
            failures.append(f"{case}: took {took:.1f} s")
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

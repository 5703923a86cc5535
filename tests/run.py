#!/usr/bin/env python3
"""Runs countloop one way from the case table in cases.py and checks what it
left: the run.* tests.

    run.py --platform posix|windows --list
    run.py --platform posix|windows --case NAME -- [LAUNCHER...] PROGRAM
"""

import sys

from testlib import runner

if __name__ == "__main__":
    sys.exit(runner.main("countloop", __doc__.splitlines()[0]))

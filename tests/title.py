#!/usr/bin/env python3
"""Runs the test-only driver of the terminal-title layer one way from the
title table in cases.py and checks what reached the terminal: the title.*
tests.

    title.py --platform posix --list
    title.py --platform posix --case NAME -- [LAUNCHER...] title_driver
"""

import sys

from testlib import runner

if __name__ == "__main__":
    sys.exit(runner.main("title", __doc__.splitlines()[0]))

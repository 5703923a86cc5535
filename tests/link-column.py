#!/usr/bin/env python3
"""Checks the link column of cmake/targets.txt against each toolchain's C
library: a row says static-pie exactly where its compiler finds the start
files of a static PIE (rcrt1.o), and static where it does not. The tests of
the programs take their linking from the same row, so only the toolchain
can tell when the row is wrong. Exits 77 (skipped) where a row's compiler
is not installed.

    link-column.py
"""

import os
import shutil
import subprocess
import sys

from pylib import facts
from testlib.checklist import SKIP, answer, expecting


def has_static_pie_start(compiler):
    """Whether COMPILER's C library has rcrt1.o: asked for a file it does not
    have, gcc prints the bare name back."""
    found = subprocess.run([compiler, "-print-file-name=rcrt1.o"], capture_output=True,
                           text=True, check=True).stdout.strip()
    return os.path.isabs(found) and os.path.isfile(found)


def main():
    rows = facts.load().targets
    compilers = {row["name"]: f"{row['triplet']}-g++" for row in rows}
    missing = [compiler for compiler in compilers.values() if shutil.which(compiler) is None]
    if missing:
        print(f"not installed: {' '.join(missing)}")
        return SKIP
    failures = []
    expect = expecting(failures)
    for row in rows:
        wanted = "static-pie" if has_static_pie_start(compilers[row["name"]]) else "static"
        expect(f"the link of row {row['name']} ({compilers[row['name']]})", row["link"], wanted)
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

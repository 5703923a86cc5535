#!/usr/bin/env python3
"""Checks the Windows README.txt that the build made for VERSION by what
testlib/readme_txt.py says a Windows user must find in it.

    readme-txt.py README_TXT VERSION
"""

import sys

from testlib.checklist import answer
from testlib.readme_txt import readme_txt_failures


def main():
    path, version = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        failures = readme_txt_failures(f.read(), version)
    return answer([f"{path}: {failure}" for failure in failures])


if __name__ == "__main__":
    sys.exit(main())

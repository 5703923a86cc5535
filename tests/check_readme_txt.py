#!/usr/bin/env python3
"""Checks the Windows README.txt that the build made for VERSION by what
readme_txt.py says a Windows user must find in it.

    check_readme_txt.py README_TXT VERSION
"""

import sys

from checklist import answer
from readme_txt import readme_txt_failures


def main():
    path, version = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        failures = readme_txt_failures(f.read(), version)
    return answer([f"{path}: {failure}" for failure in failures])


if __name__ == "__main__":
    sys.exit(main())

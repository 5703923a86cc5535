#!/usr/bin/env python3
"""Checks that the README and the man page show what the program prints.

    check_docs.py PROGRAM SOURCE_DIR
"""

import pathlib
import subprocess
import sys


def main():
    program, source = sys.argv[1], pathlib.Path(sys.argv[2])
    output = subprocess.run([program], check=True, capture_output=True, text=True,
                            start_new_session=True).stdout
    places = {
        "README.md": "```text\n" + output + "```\n",
        "doc/countloop.1.in": ".nf\n" + output + ".fi\n",
    }
    stale = [name for name, block in places.items() if block not in (source / name).read_text()]
    for name in stale:
        print(f"{name} does not show the output:\n{output}", file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())

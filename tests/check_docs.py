#!/usr/bin/env python3
"""Checks that the README and the man page show what the program prints, and
that the package names in the README carry the project's version.

    check_docs.py PROGRAM VERSION SOURCE_DIR
"""

import pathlib
import re
import subprocess
import sys


def main():
    program, version, source = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3])
    output = subprocess.run([program], check=True, capture_output=True, text=True,
                            start_new_session=True).stdout
    places = {
        "README.md": "```text\n" + output + "```\n",
        "doc/countloop.1.in": ".nf\n" + output + ".fi\n",
    }
    failures = [f"{name} does not show the output:\n{output}"
                for name, block in places.items() if block not in (source / name).read_text()]
    readme = (source / "README.md").read_text()
    failures += [f"README.md names {name}, not version {version}"
                 for name in re.findall(r"countloop[-_]\d[\d.]*\d", readme)
                 if name[len("countloop-"):] != version]
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

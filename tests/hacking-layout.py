#!/usr/bin/env python3
"""Checks that HACKING.md's map of folders is true of the checkout: its
Layout section names every folder git tracks files in, down to two levels
(`tests/`, `tests/testlib/`), and each file or folder it names in backticks
at the start of a name (a path with a / or a dot) is tracked.

    hacking-layout.py SOURCE_DIR

Exits 77 (skipped) where git is missing.
"""

import re
import shutil
import subprocess
import sys

from testlib.checklist import SKIP, answer

DEPTH = 2


def layout_names(hacking):
    """The backticked paths of the section under the Layout heading."""
    section = re.search(r"^## Layout\n(.*?)(?=^## )", hacking, re.MULTILINE | re.DOTALL)
    if not section:
        return None
    return [name for name in re.findall(r"`([^`\s]+)`", section.group(1))
            if "/" in name or "." in name]


def layout_failures(names, tracked):
    folders = {"/".join(path.split("/")[:depth]) + "/" for path in tracked
               for depth in range(1, DEPTH + 1) if path.count("/") >= depth}
    files = set(tracked)
    everything = folders | files | {folder.rstrip("/") for folder in folders}
    named = set(names)
    failures = [f"HACKING.md's layout does not name the folder {folder}"
                for folder in sorted(folders) if folder not in named]
    # A name inside a named folder may be given relative to it.
    failures += [f"HACKING.md's layout names {name}, which git does not track"
                 for name in sorted(named) if name not in everything
                 and not any(folder + name in everything for folder in named if folder.endswith("/"))]
    return failures


def main():
    source = sys.argv[1]
    if shutil.which("git") is None:
        print("git is not installed")
        return SKIP
    tracked = subprocess.run(["git", "-C", source, "ls-files"], check=True, capture_output=True,
                             text=True).stdout.splitlines()
    with open(f"{source}/HACKING.md") as f:
        names = layout_names(f.read())
    if not names:
        return answer(["HACKING.md has no paths under '## Layout'"])
    return answer(layout_failures(names, tracked))


if __name__ == "__main__":
    sys.exit(main())

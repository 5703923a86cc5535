#!/usr/bin/env python3
"""Checks that HACKING.md's layout table is true of the checkout: each file
git tracks is named outright by one row or falls under exactly one of the
table's other names, and each name has a tracked file under it. A name is a
file, a folder ending in / that takes everything under it, or a pattern
whose * stands for part of one name.

    hacking-layout.py SOURCE_DIR

Exits 77 (skipped) where git is missing.
"""

import re
import shutil
import subprocess
import sys

from testlib.checklist import SKIP, answer


def layout_names(hacking):
    """The backticked names in the first column of the table under the
    Layout heading."""
    section = re.search(r"^## Layout\n(.*?)(?=^## )", hacking, re.MULTILINE | re.DOTALL)
    if not section:
        return None
    rows = re.findall(r"^\| (.*?) \| .* \|$", section.group(1), re.MULTILINE)
    return [name for row in rows for name in re.findall(r"`([^`]+)`", row)]


def matcher(name):
    if name.endswith("/"):
        return re.compile(re.escape(name) + ".+")
    return re.compile("[^/]*".join(re.escape(part) for part in name.split("*")))


def layout_failures(names, tracked):
    """A file a row names outright is that row's; any other must fall under
    exactly one pattern or folder."""
    patterns = {name: matcher(name) for name in names}
    under = {}
    for path in tracked:
        outright = [name for name in names if name == path]
        under[path] = outright or [name for name, pattern in patterns.items()
                                   if pattern.fullmatch(path)]
    failures = [f"HACKING.md's layout names no row for {path}"
                for path, found in under.items() if not found]
    failures += [f"HACKING.md's layout has {path} under more than one row: {', '.join(found)}"
                 for path, found in under.items() if len(found) > 1]
    failures += [f"HACKING.md's layout names {name}, which git does not track"
                 for name in names if not any(name in found for found in under.values())]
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
        return answer(["HACKING.md has no table of names under '## Layout'"])
    return answer(layout_failures(names, tracked))


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks scripts/bump-version.sh on a copy of the tracked files: bumped to
a new version, no tracked file but NEWS.md names the old one, NEWS.md keeps
the old release under a new entry, the script's own check agrees, and the
copy, configured and built, passes its documents' test (docs.output) and
its packaging's (distro.fixtures: the RPM recipe's %changelog is made again) and
lists the same document blocks as this tree; a version that is not
MAJOR.MINOR.PATCH is refused with exit 2, changing nothing.

    bump-version.py SOURCE_DIR

Exits 77 (skipped) where git or ninja is missing.
"""

import os
import shutil
import subprocess
import sys

from pylib import facts
from testlib.checklist import SKIP, answer, checkout_of, expecting, last_lines, scratch

NEW = "9.8.7"
# The RPM recipe, whose %changelog follows NEWS.md.
RECIPE = "tests/distros/fedora/countloop.rpm-recipe"


def run(command, cwd, **options):
    return subprocess.run(command, cwd=cwd, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, **options)


def main():
    source = sys.argv[1]
    missing = [tool for tool in ("git", "ninja") if shutil.which(tool) is None]
    if missing:
        print("not installed: " + ", ".join(missing))
        return SKIP
    old = facts.load().version
    tracked = run(["git", "ls-files"], source, check=True).stdout.splitlines()
    failures = []
    expect = expecting(failures)
    with scratch() as folder:
        copy = checkout_of(os.path.join(folder, "copy"),
                           [path for path in tracked if os.path.isfile(os.path.join(source, path))])
        with open(os.path.join(copy, "NEWS.md")) as f:
            news_before = f.read()

        refused = run(["scripts/bump-version.sh", "9.8"], copy)
        expect("bump-version.sh 9.8's exit status", refused.returncode, 2)
        expect("what bump-version.sh 9.8 changed", run(["git", "status", "--porcelain"], copy,
                                                     check=True).stdout, "")

        bumped = run(["scripts/bump-version.sh", NEW], copy)
        expect(f"bump-version.sh {NEW}'s exit status", bumped.returncode, 0)
        if bumped.returncode != 0:
            failures.append(last_lines(bumped.stdout + bumped.stderr))
            return answer(failures)
        # The installer's pictures show the version too, but only a run of
        # its pages under Wine makes them again.
        left = run(["git", "grep", "-n", "-F", old, "--", ":!NEWS.md", ":!doc/installer-*.png"],
                   copy).stdout.splitlines()
        # The RPM recipe's %changelog is NEWS.md's history in RPM's words.
        with open(os.path.join(copy, RECIPE)) as f:
            history = f.read().split("\n%changelog\n", 1)[0].count("\n") + 2
        left = [line for line in left
                if not (line.startswith(RECIPE + ":") and int(line.split(":")[1]) >= history)]
        expect(f"the tracked files that still name {old}, but NEWS.md, the RPM recipe's "
               "%changelog and the installer's pictures", left, [])
        with open(os.path.join(copy, "NEWS.md")) as f:
            news = f.read()
        expect("NEWS.md's history under the new entry", news.endswith(news_before.split("\n", 1)[1]),
               True)
        expect("NEWS.md's newest entry", news.split("\n## ", 1)[1].split(" ", 1)[0], NEW)
        checked = run(["scripts/bump-version.sh", "--check"], copy)
        expect("bump-version.sh --check after the bump", (checked.returncode, checked.stderr),
               (0, ""))

        built = run(["sh", "-c", "cmake --preset default >/dev/null && cmake --build --preset "
                     "default >/dev/null && ctest --preset default -R '^(docs[.]output|distro[.]fixtures)$' "
                     "--output-on-failure"], copy, timeout=900)
        expect("the bumped copy's build and its docs.output and distro.fixtures tests", built.returncode, 0)
        if built.returncode != 0:
            failures.append(last_lines(built.stdout + built.stderr))
        expect("the bumped copy's version, as its build gives it",
               facts.load(os.path.join(copy, "build", "default")).version, NEW)
        listing = [run([sys.executable, "-m", "scripts.run_docs", ".", "--list"], tree).stdout
                   for tree in (source, copy)]
        expect("the documents' check's blocks, bumped and not", listing[1], listing[0])
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks the limit on NEWS.md's lines where the configure reads it: on
release notes made from a fixed seed, the changelog maker of
cmake/DebianChangelog.cmake stops, naming the first line too long, exactly
where one has more than 78 characters (counted as characters, not bytes),
and otherwise writes a Debian changelog whose every line lintian takes, 80
characters at most; the project's own NEWS.md passes.

    changelog.py SOURCE_DIR
"""

import os
import random
import re
import subprocess
import sys

from testlib.checklist import answer, last_lines, scratch

SEED = 42
CASES = 60
LIMIT = 78
# What lintian allows a line of the Debian changelog (debian-changelog-line-too-long).
LINTIAN_COLUMNS = 80
# Characters a line may hold: a list's or a path's, and some of more than one byte.
ALPHABET = "abcdefghij ;[]\\/é…€"


def make_changelog(source, news, out, folder):
    script = os.path.join(folder, "changelog.cmake")
    with open(script, "w") as f:
        f.write(f'cmake_minimum_required(VERSION 3.25)\n'
                f'include("{source}/cmake/DebianChangelog.cmake")\n'
                f'countloop_changelog(debian "{news}" countloop "A <a@example.org>" "" "{out}")\n')
    return subprocess.run(["cmake", "-P", script], capture_output=True, text=True)


def release_notes(rng):
    """NEWS.md's text with two releases of a few items each, some lines near
    the limit; and the number of its first line over the limit, or None."""
    lines = ["# news", ""]
    for version, day in (("3.1.0", "2027-01-02"), ("3.0.0", "2026-12-22")):
        lines += [f"## {version} ({day})", ""]
        for _ in range(rng.randint(1, 3)):
            for at in range(rng.randint(1, 2)):
                lead = "  " if at else "- "
                near = rng.random() < 0.15
                width = rng.randint(LIMIT - 2, LIMIT + 2) if near else rng.randint(10, 70)
                lines.append(lead + "".join(rng.choice(ALPHABET) for _ in range(width - 2)).strip()
                             + "x")
        lines.append("")
    too_long = next((number for number, line in enumerate(lines, 1) if len(line) > LIMIT), None)
    return "\n".join(lines), too_long


def main():
    source = sys.argv[1]
    rng = random.Random(SEED)
    failures = []
    stopped = 0
    with scratch() as folder:
        for case in range(CASES):
            text, too_long = release_notes(rng)
            news = os.path.join(folder, f"NEWS-{case}.md")
            with open(news, "w", encoding="utf-8") as f:
                f.write(text)
            out = os.path.join(folder, f"changelog-{case}")
            made = make_changelog(source, news, out, folder)
            said = made.stdout + made.stderr
            if too_long is not None:
                stopped += 1
                named = re.search(rf"NEWS-{case}\.md:(\d+):\s+(\d+)\s+characters", said)
                if made.returncode == 0 or not named or int(named.group(1)) != too_long:
                    failures.append(f"seed {SEED}, case {case}: line {too_long} has more than {LIMIT} "
                                    f"characters; expected the configure to stop naming it, got exit "
                                    f"{made.returncode}:\n{last_lines(said)}")
                continue
            if made.returncode != 0:
                failures.append(f"seed {SEED}, case {case}: no line over {LIMIT} characters, yet exit "
                                f"{made.returncode}:\n{last_lines(said)}")
                continue
            with open(out, encoding="utf-8") as f:
                long_lines = [line for line in f.read().splitlines() if len(line) > LINTIAN_COLUMNS]
            if long_lines:
                failures.append(f"seed {SEED}, case {case}: the changelog has lines over "
                                f"{LINTIAN_COLUMNS} characters: {long_lines}")
        ours = make_changelog(source, os.path.join(source, "NEWS.md"), os.path.join(folder, "ours"), folder)
        if ours.returncode != 0:
            failures.append(f"NEWS.md itself:\n{last_lines(ours.stdout + ours.stderr)}")
    # Both outcomes must have come up, or the seed tried only one.
    if not 0 < stopped < CASES:
        failures.append(f"seed {SEED}: {stopped} of {CASES} cases had a line over {LIMIT}; "
                        "both kinds are wanted")
    print(f"seed {SEED}: {CASES} release notes, {stopped} with a line over {LIMIT} characters")
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks that the documents' check fails when the documents do: run on the
documents in fixtures/docs with --fail-on-skip, as CI runs it,
check-docs.sh must exit 1 and name, by file and line, each failure below
and nothing else, an output wrong in its first, middle or last line alike,
and the file a command left in the home folder; must run a block for a
package's readers among the packages, after a block further on; and must
not run a block after one that failed in the same section. Without
--fail-on-skip, as a reader runs it, the fixture's skipped test alone must
pass. Exits 77 (skipped) without Wine, which runs the bat blocks.

    check-docs.py
"""

import os
import re
import shutil
import subprocess
import sys
from testlib.checklist import SKIP, SOURCE_DIR, answer, checkout_of, last_lines, scratch

FIXTURE = os.path.join(SOURCE_DIR, "tests", "fixtures", "docs")
# The check's own files, which run in the fixture's checkout as in this one.
CHECK = ["scripts/check-docs.sh", "scripts/need-checkout.sh", "scripts/run_docs.py",
         "pylib/__init__.py", "pylib/facts.py", "pylib/wine.py"]

# Each failure the check must report: the document, the line's text and
# which of the lines with that text it is, and words of what the check says.
# The outputs shown before these, README.md's first three, are right: the
# first is its package readers' block's, which must run after the rest.
FAILURES = [
    ("README.md", "false", 1, "`false` exited 1"),
    ("README.md", "cmd /c exit 3", 1, "`cmd /c exit 3` exited 3 under Wine's cmd"),
    ("README.md", "```text output", 4, "prints other than this"),
    ("HACKING.md", "```text output", 1, "prints other than this"),
    ("HACKING.md", "```text output", 2, "prints other than this"),
    ("HACKING.md", "```text output", 3, "prints other than this"),
    ("HACKING.md", "```text output", 4, "prints other than this"),
    ("HACKING.md", "```shell", 1, "neither runs nor knows"),
    ("README.md", "ctest --test-dir skipping", 1, "`ctest --test-dir skipping` skipped skipped-here,"),
]
# What the check must say of the file HACKING.md's last block leaves.
LEFT_IN_HOME = "the commands wrote into the home folder: left-behind"
# The fixture's section whose test is skipped, which passes unless the check
# is told to fail on a skip.
SKIPPING = "## A test that is skipped"
# What the block after the failing command would print.
NOT_RUN = "ran-after-42"


def line_of(document, text, occurrence):
    with open(os.path.join(FIXTURE, document)) as f:
        numbers = [number for number, line in enumerate(f.read().splitlines(), 1) if line == text]
    if len(numbers) < occurrence:
        sys.exit(f"{document} has {text!r} on lines {numbers}, not {occurrence} times")
    return numbers[occurrence - 1]


def section(text, heading):
    """The section of TEXT under HEADING, up to the next heading."""
    part = text.split(heading + "\n", 1)[1]
    return heading + "\n" + re.split(r"^#+ ", part, maxsplit=1, flags=re.MULTILINE)[0]


def check_docs(folder, name, documents, *options):
    """check-docs.sh's result on DOCUMENTS, in a checkout of its own."""
    checkout = checkout_of(os.path.join(folder, name), CHECK, documents)
    # The check's scratch, its clone and Wine prefix among them, in ours.
    env = dict(os.environ, TMPDIR=folder)
    return subprocess.run(["bash", os.path.join(checkout, "scripts", "check-docs.sh"), *options],
                          env=env, capture_output=True, text=True, errors="replace",
                          stdin=subprocess.DEVNULL, timeout=600)


def main():
    if shutil.which("wine") is None:
        print("not installed: wine")
        return SKIP
    documents = []
    for name in sorted(os.listdir(FIXTURE)):
        with open(os.path.join(FIXTURE, name)) as f:
            documents.append((name, f.read()))
    with scratch() as folder:
        result = check_docs(folder, "checkout", documents, "--fail-on-skip")
        skipping = [("README.md", "# Skipping\n\n" + section(dict(documents)["README.md"], SKIPPING)),
                    ("HACKING.md", "# Nothing to run\n")]
        reader = check_docs(folder, "skipping", skipping)
    failures = []
    if reader.returncode != 0:
        failures.append(f"without --fail-on-skip, a skipped test fails the check: it exited "
                        f"{reader.returncode}:\n{last_lines(reader.stderr, 10)}")
    if result.returncode != 1:
        failures.append(f"check-docs.sh exited {result.returncode}, not 1")
    named = {match.group(1): match.group(0)
             for match in re.finditer(r"^(\w+\.md:\d+):.*$", result.stderr, re.MULTILINE)}
    for document, text, occurrence, words in FAILURES:
        where = f"{document}:{line_of(document, text, occurrence)}"
        reported = named.pop(where, None)
        if reported is None:
            failures.append(f"no failure named at {where} ({text})")
        elif words not in reported:
            failures.append(f"{where} is reported without {words!r}: {reported}")
    failures += [f"a failure the documents do not have: {line}" for line in named.values()]
    if LEFT_IN_HOME not in result.stderr.splitlines():
        failures.append(f"not said: {LEFT_IN_HOME}")
    if NOT_RUN in result.stdout + result.stderr:
        failures.append(f"the block after the failing command ran: {NOT_RUN!r} was printed")
    if failures:
        failures.append("its stderr ended:\n" + last_lines(result.stderr, 20))
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

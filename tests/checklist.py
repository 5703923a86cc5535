"""What the checks share: the exit status that skips a test, the ten lines a
run prints, how a check collects what it found wrong and answers, and, for
the header checks, the arguments they take."""

import argparse
import sys

from cases import LINES, NEWLINE

# The exit status that tells CTest a test does not apply here.
SKIP = 77


def ten_lines(platform):
    """The program's whole output, with PLATFORM's line ends."""
    return b"".join(line + NEWLINE[platform] for line in LINES)


def parse_arguments(*required):
    """The program to check, whether it should be stripped, and the options
    named in `required`."""
    parser = argparse.ArgumentParser()
    for name in required:
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--stripped", required=True, choices=["0", "1"])
    parser.add_argument("program")
    options = parser.parse_args()
    options.stripped = options.stripped == "1"
    return options


def expecting(failures, prefix=""):
    """An expect(what, actual, wanted) that adds to FAILURES, each what was
    wanted beside what was there, after PREFIX."""

    def expect(what, actual, wanted):
        if actual != wanted:
            failures.append(f"{prefix}{what}:\n  expected {wanted!r}\n  actual   {actual!r}")

    return expect


def answer(failures):
    """Says each failure on stderr; the exit status for all of them."""
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


def report(checks):
    """Names each (name, passed) check that failed; the exit status for all."""
    return answer([f"expected {name}" for name, passed in checks if not passed])

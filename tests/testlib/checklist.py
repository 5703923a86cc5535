"""What the checks share: the exit status that skips a test, the ten lines
a run gives, the scratch folder a test works in, how a check collects what
it found wrong and answers, for the header checks the arguments they take,
and for the checks of the scripts a checkout to run them in."""

import argparse
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile

# The exit status that tells CTest a tool the test needs is missing.
SKIP = 77

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# The ten lines, written out rather than computed, so a wrong loop cannot
# agree with itself.
LINES = [
    b"value of a: 10",
    b"value of a: 11",
    b"value of a: 12",
    b"value of a: 13",
    b"value of a: 14",
    b"value of a: 15",
    b"value of a: 16",
    b"value of a: 17",
    b"value of a: 18",
    b"value of a: 19",
]

NEWLINE = {"posix": b"\n", "windows": b"\r\n"}

# Set to 1, a test keeps its scratch folder and says where it is.
KEEP_SCRATCH = "COUNTLOOP_KEEP_SCRATCH"


def ten_lines(platform):
    """The program's whole output, with PLATFORM's line ends."""
    return b"".join(line + NEWLINE[platform] for line in LINES)


@contextlib.contextmanager
def scratch():
    """The test's own scratch folder, new and empty: the one in the build
    tree that CTest names in COUNTLOOP_SCRATCH, or, run by hand, one in the
    system's temporary folder. Removed when the block ends, pass or fail,
    unless COUNTLOOP_KEEP_SCRATCH is 1."""
    folder = (os.environ.get("COUNTLOOP_SCRATCH")
              or os.path.join(tempfile.gettempdir(), f"countloop-{os.getpid()}"))
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    try:
        yield folder
    finally:
        remove_scratch(folder)


@contextlib.contextmanager
def short_folder():
    """A new folder in the system's temporary folder, for a path the system
    limits, such as a Unix socket's 107 bytes, which one in the build tree
    would exceed wherever the checkout is deep. Removed as scratch() is."""
    folder = tempfile.mkdtemp(prefix="countloop-")
    try:
        yield folder
    finally:
        remove_scratch(folder)


def remove_scratch(path):
    """Removes PATH, a test's scratch, unless COUNTLOOP_KEEP_SCRATCH is 1."""
    if os.environ.get(KEEP_SCRATCH) == "1":
        print(f"kept {path}", file=sys.stderr)
    else:
        shutil.rmtree(path, ignore_errors=True)


def last_lines(output, count=10):
    """The end of a command's OUTPUT, text or bytes, which is where it says
    why it failed, indented under the failure that quotes it."""
    if isinstance(output, bytes):
        output = output.decode(errors="replace")
    return "\n".join("  " + line for line in output.rstrip("\n").splitlines()[-count:])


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


def checkout_of(folder, copied, written=()):
    """A git checkout at FOLDER, for a check that works on one: the files
    COPIED from this tree, at the same paths, and the (path, text) pairs of
    WRITTEN, committed; called again on it, commits what it adds."""
    for path in copied:
        os.makedirs(os.path.dirname(os.path.join(folder, path)) or folder, exist_ok=True)
        shutil.copy2(os.path.join(SOURCE_DIR, path), os.path.join(folder, path))
    for path, text in written:
        os.makedirs(os.path.dirname(os.path.join(folder, path)) or folder, exist_ok=True)
        with open(os.path.join(folder, path), "w") as f:
            f.write(text)
    git = ["git", "-C", folder, "-c", "user.name=countloop",
           "-c", "user.email=countloop@example.org", "-c", "init.defaultBranch=main"]
    for command in (["init", "--quiet"], ["add", "--all"], ["commit", "--quiet", "-m", "fixture"]):
        subprocess.run(git + command, check=True, stdout=subprocess.DEVNULL)
    return folder

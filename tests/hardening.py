#!/usr/bin/env python3
"""Builds the program with each of the linker flags below in LDFLAGS, as a
caller or a distribution gives them, each in a build folder of its own, and
checks that its hardening keeps what the caller chose and adds what the
caller left out: binding at start (BIND_NOW), relocations read-only after
it (GNU_RELRO) and a stack that cannot be executed (GNU_STACK without E).

    hardening.py CMAKE GENERATOR SOURCE_DIR

Exits 77 (skipped) where readelf is missing.
"""

import concurrent.futures
import os
import re
import shutil
import subprocess
import sys

from testlib.checklist import SKIP, answer, expecting, last_lines, scratch

# Each row: LDFLAGS, and whether the program must bind at start, have
# read-only relocations and an executable stack.
CASES = [
    ("", True, True, False),
    ("-Wl,-z,lazy", False, True, False),
    ("-Wl,-z,now", True, True, False),
    ("-Wl,-z,norelro", True, False, False),
    ("-Wl,-z,relro", True, True, False),
    ("-Wl,-z,execstack", True, True, True),
    ("-Wl,-z,noexecstack", True, True, False),
    ("-Wl,-z,relro,-z,lazy", False, True, False),
    ("-Wl,-z,norelro -Wl,-z,lazy -Wl,-z,execstack", False, False, True),
]


def readelf(*options):
    # In the C locale, whose words the patterns below match.
    return subprocess.run(["readelf", "--wide", *options], capture_output=True, text=True,
                          check=True, env=dict(os.environ, LC_ALL="C")).stdout


def hardening(program):
    """Whether PROGRAM binds at start, has read-only relocations and an
    executable stack."""
    dynamic = readelf("--dynamic", program)
    binds_now = bool(re.search(r"\(BIND_NOW\)|\(FLAGS\).*\bBIND_NOW\b|\(FLAGS_1\).*\bNOW\b",
                               dynamic))
    headers = readelf("--program-headers", program)
    stack = re.search(r"^\s*GNU_STACK\s.*\s(RW?E?)\s+0x[0-9a-f]+$", headers, re.MULTILINE)
    return (binds_now, bool(re.search(r"^\s*GNU_RELRO\s", headers, re.MULTILINE)),
            bool(stack) and stack.group(1).endswith("E"))


def build(cmake, generator, source, folder, ldflags):
    """The program built in FOLDER with LDFLAGS; its path, or why there is none."""
    env = dict(os.environ, LDFLAGS=ldflags)
    for command in ([cmake, "-S", source, "-B", folder, "-G", generator,
                     "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF"],
                    [cmake, "--build", folder, "--target", "countloop"]):
        result = subprocess.run(command, env=env, capture_output=True, text=True)
        if result.returncode != 0:
            return None, (f"`{' '.join(command)}` exited {result.returncode}:\n"
                          f"{last_lines(result.stdout + result.stderr)}")
    return os.path.join(folder, "countloop"), None


def check(cmake, generator, source, folder, case):
    ldflags, *wanted = case
    program, trouble = build(cmake, generator, source, folder, ldflags)
    if trouble:
        return [f"LDFLAGS={ldflags!r}: {trouble}"]
    failures = []
    expecting(failures, f"LDFLAGS={ldflags!r}: ")(
        "binds at start, read-only relocations, executable stack", hardening(program),
        tuple(wanted))
    return failures


def main():
    cmake, generator, source = sys.argv[1:]
    if not sys.platform.startswith("linux") or shutil.which("readelf") is None:
        print("readelf is not installed, or this is no Linux, whose programs it reads")
        return SKIP
    failures = []
    with scratch() as folder, concurrent.futures.ThreadPoolExecutor(4) as pool:
        for found in pool.map(lambda numbered: check(cmake, generator, source,
                                                     os.path.join(folder, str(numbered[0])),
                                                     numbered[1]), enumerate(CASES)):
            failures += found
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks the distro.* tests' reading of a compile's _FORTIFY_SOURCE level
against the compiler's own: command lines made from a seed, of the ways a
distribution's flags and a build's own may define and undefine it (-D, -U,
through -Wp, alone or in a list, in any order), are each read from a build
log's line by testlib.distro_build.fortify_levels and given to g++ -E -dM,
which must agree. Among them, always, lines where an earlier -Wp, one is the
one that counts.

    fortify-levels.py [SEED]

Exits 77 (skipped) where g++ is missing.
"""

import concurrent.futures
import random
import re
import shutil
import subprocess
import sys

from testlib.checklist import SKIP, answer
from testlib.distro_build import fortify_levels

WORDS = ["-D_FORTIFY_SOURCE=2", "-D_FORTIFY_SOURCE=3", "-D_FORTIFY_SOURCE", "-U_FORTIFY_SOURCE",
         "-D _FORTIFY_SOURCE=1", "-Wp,-D_FORTIFY_SOURCE=2", "-Wp,-D_FORTIFY_SOURCE=3",
         "-Wp,-U_FORTIFY_SOURCE", "-Wp,-D_GLIBCXX_ASSERTIONS,-D_FORTIFY_SOURCE=3",
         "-Wp,-D_FORTIFY_SOURCE=2,-U_FORTIFY_SOURCE", "-D_GLIBCXX_ASSERTIONS", "-O2"]
# Fedora's flags, then a build's own level after them, which theirs outranks.
ALWAYS = [["-Wp,-D_FORTIFY_SOURCE=3", "-D_FORTIFY_SOURCE=2"],
          ["-Wp,-D_FORTIFY_SOURCE=3", "-U_FORTIFY_SOURCE"],
          ["-D_FORTIFY_SOURCE=3", "-Wp,-U_FORTIFY_SOURCE", "-D_FORTIFY_SOURCE=2"]]
CASES = 150


def compiler_level(words):
    """The level g++ itself defines with WORDS, or None."""
    defined = subprocess.run(["g++", *" ".join(words).split(), "-E", "-dM", "-x", "c++", "-"],
                             input="", capture_output=True, text=True, check=True).stdout
    found = re.search(r"^#define _FORTIFY_SOURCE (\S+)$", defined, re.MULTILINE)
    return found.group(1) if found else None


def main():
    if shutil.which("g++") is None:
        print("g++ is not installed")
        return SKIP
    seed = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    print(f"seed {seed}")
    rng = random.Random(seed)
    lines = ALWAYS + [rng.choices(WORDS, k=rng.randint(0, 5)) for _ in range(CASES)]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        wanted = list(pool.map(compiler_level, lines))
    failures = []
    for words, level in zip(lines, wanted):
        line = f"/usr/bin/c++ {' '.join(words)} -o main.cpp.o -c /src/main.cpp"
        read = fortify_levels(line)
        if read != [level]:
            failures.append(f"{' '.join(words) or '(no flags)'}: read as {read}, "
                            f"g++ defines {level!r}")
    return answer(failures[:8] + ([f"and {len(failures) - 8} more"] if len(failures) > 8 else []))


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks the tests' Python minimum at configure time: under a Python one
minor version older, configure says the tests are off; under the minimum,
it keeps them. Exits 77 (skipped) where neither interpreter can be found.

    python-minimum.py SOURCE_DIR MINIMUM GENERATOR

Interpreters are looked for by name on PATH, then among pyenv's versions,
then as PyPy's pypy3, which scripts/install-tools.sh installs: Debian 12's
is Python 3.9, where no CPython but its own 3.11 is packaged.
"""

import glob
import os
import shutil
import subprocess
import sys
from testlib.checklist import SKIP, answer, last_lines, scratch

OFF = "countloop: the tests are off"


def interpreter(version):
    """A Python of exactly VERSION ("3.9"), or None."""
    name = f"python{version}"
    candidates = [shutil.which(name)]
    root = os.environ.get("PYENV_ROOT")
    if root:
        candidates += sorted(glob.glob(os.path.join(root, "versions", f"{version}.*", "bin", name)))
    candidates.append(shutil.which("pypy3"))
    for candidate in filter(None, candidates):
        found = subprocess.run([candidate, "-c", "import sys; print('%d.%d' % sys.version_info[:2])"],
                               capture_output=True, text=True)
        if found.returncode == 0 and found.stdout.strip() == version:
            return candidate
    return None


def configure(source, build, python, generator):
    shutil.rmtree(build, ignore_errors=True)
    result = subprocess.run(["cmake", "-S", source, "-B", build, "-G", generator,
                             f"-DPython3_EXECUTABLE={python}"], capture_output=True, text=True,
                            timeout=300)
    return result.returncode, result.stdout + result.stderr


def main():
    # The generator of the build under test, which works here, where another
    # may be missing.
    source, minimum, generator = sys.argv[1:4]
    major, minor = (int(part) for part in minimum.split("."))
    older = f"{major}.{minor - 1}"
    pythons = {"older": interpreter(older), "minimum": interpreter(minimum)}
    if not any(pythons.values()):
        print(f"neither Python {older} nor Python {minimum} was found")
        return SKIP

    failures = []
    with scratch() as folder:
        for which, python in pythons.items():
            if python is None:
                print(f"no Python {older if which == 'older' else minimum}; not checked")
                continue
            status, output = configure(source, os.path.join(folder, which), python, generator)
            if status != 0:
                failures.append(f"configure with {python} exited {status}:\n{last_lines(output)}")
            elif (OFF in output) != (which == "older"):
                failures.append(f"with {python}, configure said the tests were "
                                f"{'on' if which == 'older' else 'off'}:\n{last_lines(output)}")
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

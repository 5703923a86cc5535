#!/usr/bin/env python3
"""Follows the README where there is no Ninja: in a copy of the sources, the
default preset's configure fails as the README says, and then the README's
Make command, run in the same folder, prints the ten lines.

    make-route.py SOURCE_DIR

Exits 77 (skipped) where make is missing.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

from testlib.checklist import SKIP, answer, last_lines, scratch, ten_lines
from testlib.hidden_tools import path_without


NO_NINJA = 'CMake was unable to find a build program corresponding to "Ninja".'


def main():
    if shutil.which("make") is None:
        print("make is not installed")
        return SKIP
    source = os.path.abspath(sys.argv[1])
    with scratch() as folder:
        return follow_readme(source, folder)


def not_sources(folder, names):
    """What a copy of the sources leaves out: git's folder, Python's caches,
    and any build tree, whatever it is called and wherever it is, this test's
    own among them (a distribution's build folder is inside the sources)."""
    return [name for name in names
            if name in (".git", "__pycache__")
            or os.path.isfile(os.path.join(folder, name, "CMakeCache.txt"))]


def follow_readme(source, folder):
    copy = os.path.join(folder, "countloop")
    shutil.copytree(source, copy, symlinks=True, ignore=not_sources)
    # Make runs its own $(MAKE) unquoted, so the folder it is found in must
    # hold no space, as a system's never does, though the build tree's may:
    # this one is temporary, removed when the test ends.
    root = tempfile.gettempdir()
    with tempfile.TemporaryDirectory(prefix="countloop-no-ninja-",
                                     dir=root if " " not in root else "/tmp") as bin_dir:
        no_ninja = path_without(lambda name: name.startswith("ninja"),
                                os.path.join(bin_dir, "bin"))
        env = dict(os.environ, PATH=no_ninja)
        return follow_path(source, copy, env)


def follow_path(source, copy, env):
    """The README's two commands in COPY, with ENV's PATH."""
    with open(os.path.join(source, "README.md")) as f:
        readme = f.read()
    commands = [line for block in re.findall(r"^```sh\n(.*?)^```$", readme, re.M | re.S)
                for line in block.splitlines()
                if "--preset make" in line and line.endswith("build/make/countloop")]
    failures = []
    if NO_NINJA not in readme:
        failures.append(f"the README does not quote CMake's {NO_NINJA!r}")
    if len(commands) != 1:
        sys.exit("expected one command with --preset make that runs build/make/countloop in the "
                 f"README, found {commands}")

    ninja = subprocess.run(["cmake", "--preset", "default"], cwd=copy, env=env,
                           capture_output=True, text=True, timeout=300)
    if ninja.returncode == 0 or NO_NINJA not in ninja.stdout + ninja.stderr:
        failures.append(f"the Ninja configure without Ninja gave exit {ninja.returncode}:\n"
                        + last_lines(ninja.stdout + ninja.stderr))
    make = subprocess.run(["sh", "-c", commands[0]], cwd=copy, env=env, capture_output=True,
                          timeout=600, stdin=subprocess.DEVNULL, start_new_session=True)
    output = ten_lines("posix")
    if make.returncode != 0 or not make.stdout.endswith(b"\n" + output):
        failures.append(f"{commands[0]} gave exit {make.returncode}:\n"
                        + last_lines(make.stdout + make.stderr))
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

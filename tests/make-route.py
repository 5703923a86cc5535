#!/usr/bin/env python3
"""Follows the README where there is no Ninja: in a copy of the sources, the
default preset's configure fails as the README says, and then the README's
Make command, run in the same folder, prints the ten lines. Then, where
Ninja is installed, the default preset in the same copy makes the same
programs, byte for byte.

    make-route.py SOURCE_DIR WARNINGS_AS_ERRORS

The builds take the compiler and flags of the environment, which CTest
sets to the build's own. WARNINGS_AS_ERRORS is 1 where the build running the
test treats warnings as errors, as the presets do; at 0, a distribution's
build, the presets are configured with --compile-no-warning-as-error, so that
a warning of a compiler newer than ours cannot fail that build.

Exits 77 (skipped) where make is missing, or where the toolchain cannot
link the static programs the presets make (a builder without libc.a and
libstdc++.a), as configure says.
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
# What configure says where static programs cannot be linked.
NO_STATIC = "COUNTLOOP_STATIC is ON, but this toolchain cannot link"
# The programs both routes make, by their paths in a build folder.
PROGRAMS = ["countloop", os.path.join("debian-program", "countloop")]


def main():
    if shutil.which("make") is None:
        print("make is not installed")
        return SKIP
    source = os.path.abspath(sys.argv[1])
    strict = sys.argv[2] == "1"
    with scratch() as folder:
        return follow_readme(source, folder, strict)


def not_sources(folder, names):
    """What a copy of the sources leaves out: git's folder, Python's caches,
    and any build tree, whatever it is called and wherever it is, this test's
    own among them (a distribution's build folder is inside the sources)."""
    return [name for name in names
            if name in (".git", "__pycache__")
            or os.path.isfile(os.path.join(folder, name, "CMakeCache.txt"))]


def configured_as_distribution(command, strict):
    """COMMAND, a shell line, with its preset configures told to leave the
    warnings as warnings unless STRICT."""
    if strict:
        return command
    return re.sub(r"\bcmake --preset (\S+)", r"cmake --preset \1 --compile-no-warning-as-error", command)


def route_differences(copy):
    """Where the default preset's programs differ from the make preset's."""
    differences = []
    for program in PROGRAMS:
        ninja, make = (os.path.join(copy, "build", preset, program) for preset in ("default", "make"))
        with open(ninja, "rb") as f, open(make, "rb") as g:
            ninja_bytes, make_bytes = f.read(), g.read()
        if ninja_bytes != make_bytes:
            differences.append(f"{program}: {len(ninja_bytes)} bytes from Ninja, {len(make_bytes)} from Make")
    return differences


def run_shell(command, copy, env, timeout):
    return subprocess.run(["sh", "-c", command], cwd=copy, env=env, capture_output=True,
                          timeout=timeout, stdin=subprocess.DEVNULL, start_new_session=True)


def follow_readme(source, folder, strict):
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
        return follow_path(source, copy, env, strict)


def follow_path(source, copy, env, strict):
    """The README's two commands in COPY, with ENV's PATH, its configures
    strict about warnings if STRICT."""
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
    command = configured_as_distribution(commands[0], strict)
    make = run_shell(command, copy, env, 600)
    if make.returncode != 0 and NO_STATIC.encode() in make.stdout + make.stderr:
        print(f"skipped: this toolchain cannot link static programs, which the presets make:\n"
              + last_lines(make.stdout + make.stderr, 4))
        return SKIP
    output = ten_lines("posix")
    if make.returncode != 0 or not make.stdout.endswith(b"\n" + output):
        failures.append(f"{command} gave exit {make.returncode}:\n"
                        + last_lines(make.stdout + make.stderr))
        return answer(failures)

    # A builder may have no Ninja at all, as the README's reader here has
    # not; the route is then followed, but has nothing to be compared with.
    if shutil.which("ninja") is None:
        print("the Make route's programs are not compared with Ninja's: ninja is not installed")
        return answer(failures)
    default = configured_as_distribution("cmake --preset default && cmake --build --preset default", strict)
    ninja = run_shell(default, copy, os.environ, 600)
    if ninja.returncode != 0:
        failures.append(f"{default} gave exit {ninja.returncode}:\n" + last_lines(ninja.stdout + ninja.stderr))
    else:
        failures += [f"the Make route's program is not the Ninja route's: {difference}"
                     for difference in route_differences(copy)]
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

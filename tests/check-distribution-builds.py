#!/usr/bin/env python3
"""Runs scripts/check-distribution-builds.sh, the check of the builds that
distributions make.

    check-distribution-builds.py checkout
    check-distribution-builds.py slips

checkout: on this checkout, with every build's tests, it must pass.

slips: in checkouts of this tree, each with its slips, with --builds-only,
it must exit 1 and report each compile, in each build the flags fortify,
where the compiler is told of _FORTIFY_SOURCE other than as often as the
flags say, and nothing else: a build that drops the caller's
_FORTIFY_SOURCE from every compile (whose default preset also drops the
environment's CXXFLAGS, and whose release build strips as it links, each
of which must be reported once), and builds that name it once more in the
first source file only, or in the last only.

Exits 77 (skipped) where a cross compiler or qemu the builds need is
missing.
"""

import json
import os
import re
import shutil
import subprocess
import sys

from testlib.checklist import SKIP, SOURCE_DIR, answer, checkout_of, last_lines, scratch, short_folder

SCRIPT = os.path.join("scripts", "check-distribution-builds.sh")
TOOLS = ["git", "ninja", "i686-linux-gnu-g++", "aarch64-linux-gnu-g++", "qemu-aarch64"]
# The program's sources, in the order the build compiles them.
SOURCES = ["main.cpp", "console_title.cpp"]
DROPS_CXXFLAGS = "check-distribution-builds.sh: the default preset drops CXXFLAGS:"
STRIPPED = ["check-distribution-builds.sh: in obj-x86_64-linux-gnu-release, the program has no debug "
            "information, though built with -g", "expected symbols kept"]
REPORT = re.compile(r"^check-distribution-builds\.sh: in (\S+), the compiler is told of _FORTIFY_SOURCE "
                    r"(\d+) times, not (\d+) as the flags say, in (.+):$", re.MULTILINE)


def presets_without_cxxflags():
    with open(os.path.join(SOURCE_DIR, "CMakePresets.json")) as f:
        presets = json.load(f)
    base = next(preset for preset in presets["configurePresets"] if preset["name"] == "base")
    base["cacheVariables"]["CMAKE_CXX_FLAGS"] = ""
    return ("CMakePresets.json", json.dumps(presets, indent=2) + "\n")


def slipped_cmakelists(*slips):
    """CMakeLists.txt with SLIPS, (old, new) pairs, made."""
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
        text = f.read()
    for old, new in slips:
        if old not in text:
            sys.exit(f"CMakeLists.txt has no {old!r} for a slip to replace")
        text = text.replace(old, new)
    return ("CMakeLists.txt", text)


END = "add_executable(countloop "
STRIP_OPTION = '"Strip the release executable as it is linked" '
# Each slip: what it changes, the sources each fortifying build must be
# reported for, and the other lines it must say, once each.
SLIPS = {
    "drops-caller-fortify": (
        [slipped_cmakelists((END, 'string(REGEX REPLACE "(-Wp,)?-D_FORTIFY_SOURCE=[0-9]" "" CMAKE_CXX_FLAGS '
                                  '"${CMAKE_CXX_FLAGS}")\n' + END),
                            (STRIP_OPTION + "OFF", STRIP_OPTION + "ON")),
         presets_without_cxxflags()],
        SOURCES, [DROPS_CXXFLAGS, *STRIPPED]),
    "first-source-only": (
        [slipped_cmakelists((END, "set_source_files_properties(main.cpp PROPERTIES COMPILE_OPTIONS "
                                  "-U_FORTIFY_SOURCE)\n" + END))],
        SOURCES[:1], []),
    "last-source-only": (
        [slipped_cmakelists((END, "set_source_files_properties(posix/console_title.cpp PROPERTIES "
                                  "COMPILE_OPTIONS -U_FORTIFY_SOURCE)\n" + END))],
        SOURCES[-1:], []),
}


def tracked_files():
    return subprocess.run(["git", "-C", SOURCE_DIR, "ls-files"], check=True, capture_output=True,
                          text=True).stdout.splitlines()


def start(checkout, tmp, *options):
    """The script started in CHECKOUT, its scratch in TMP: a short folder,
    since the script's clone is at a path of a length of its own, which a
    folder in a deep build tree would exceed."""
    return subprocess.Popen(["bash", os.path.join(checkout, SCRIPT), *options], env=dict(os.environ, TMPDIR=tmp),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, errors="replace")


def fortifying_builds(stdout):
    """The build folders whose flags name _FORTIFY_SOURCE, from the lines
    the script starts each build with."""
    return [folder for folder, flags in re.findall(r'^== (\S+): CXXFLAGS="([^"]*)"', stdout, re.MULTILINE)
            if "_FORTIFY_SOURCE" in flags]


def slip_failures(name, status, stdout, stderr, sources, said_once):
    failures = []
    said = f"\n{last_lines(stderr, 12)}"
    if status != 1:
        failures.append(f"{name}: the script exited {status}, not 1{said}")
    builds = fortifying_builds(stdout)
    if len(builds) < 2:
        failures.append(f"{name}: only {builds} fortify, of the builds the script started:\n"
                        + last_lines(stdout))
    wanted = sorted((build, source) for build in builds for source in sources)
    reported = sorted((build, os.path.basename(path)) for build, _, _, path in REPORT.findall(stderr))
    if reported != wanted:
        failures.append(f"{name}: the compiles reported\n  expected {wanted}\n  actual   {reported}{said}")
    lines = stderr.splitlines()
    for line in said_once:
        if lines.count(line) != 1:
            failures.append(f"{name}: the script said {line!r} {lines.count(line)} times, not once{said}")
    others = [line for line in lines if line.startswith("check-distribution-builds.sh:")
              and not REPORT.match(line) and line not in said_once]
    if others:
        failures.append(f"{name}: the script reported more than the slip:\n  " + "\n  ".join(others))
    return failures


def slips(folder, tmp):
    files = tracked_files()
    running = {}
    for name, (written, sources, said_once) in SLIPS.items():
        checkout = checkout_of(os.path.join(folder, name), files, written)
        os.makedirs(os.path.join(tmp, name))
        running[name] = (start(checkout, os.path.join(tmp, name), "--builds-only"), sources, said_once)
    failures = []
    for name, (process, sources, said_once) in running.items():
        stdout, stderr = process.communicate(timeout=900)
        failures += slip_failures(name, process.returncode, stdout, stderr, sources, said_once)
    return failures


def checkout(folder, tmp):
    process = start(SOURCE_DIR, tmp)
    stdout, stderr = process.communicate(timeout=1800)
    if process.returncode != 0:
        return [f"the script exited {process.returncode} on this checkout:\n{last_lines(stdout + stderr, 40)}"]
    print(stdout, end="")
    return []


def main():
    case = sys.argv[1]
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        print(f"skipped: missing {' '.join(missing)} (scripts/install-cross-tools.sh installs them)")
        return SKIP
    with scratch() as folder, short_folder() as tmp:
        # Reachable by the other user that a test of the suite runs as.
        os.chmod(tmp, 0o755)
        return answer({"checkout": checkout, "slips": slips}[case](folder, tmp))


if __name__ == "__main__":
    sys.exit(main())

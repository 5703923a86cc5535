#!/usr/bin/env python3
"""Checks the reproducibility check itself. The artifacts it compares for
this build's target are every program the build made, found in its folder
as ELF files, and what cpack makes here, and every other target has as
many. Then, in a checkout of its own, it runs with
fixtures/reproducible-build.sh for its builds, which records what each ran
under and makes the artifacts the check lists, each one's bytes depending on
one of those settings, in turn: each variation must change its own settings
and no others, and the check must name as DIFFERENT, with the first byte
that differs, every artifact whose setting the variation changes, and no
other, and exit 1. Last, with a package cpack says it made that the list
lacks, and then with the first, a middle and the last artifact of the list
not made, the check must name each and exit 2 before any variation.

    check-reproducible.py CPACK BUILD_DIR

Exits 77 (skipped) where git is missing.
"""

import os
import re
import shutil
import subprocess
import sys

from pylib import facts
from testlib.checklist import SKIP, SOURCE_DIR, answer, checkout_of, expecting, last_lines, scratch

FACTS = facts.load()

# The check itself, and the table it reads its presets from; the names of
# its artifacts are this build's facts.
CHECK = ["scripts/check-reproducible.sh", "scripts/need-checkout.sh", "cmake/Targets.cmake",
         "cmake/targets.txt"]
STAND_IN = os.path.join(SOURCE_DIR, "tests", "fixtures", "reproducible-build.sh")

# The settings each variation is for, which it alone may change: a build
# in another folder or from git's archive is at another path too.
OWN = {
    "umask-0002": {"umask"},
    "umask-077": {"umask"},
    "timezone": {"timezone"},
    "locale": {"locale"},
    "path": {"path"},
    "tmpfs": {"file-system", "path"},
    "hostname": {"hostname"},
    "no-git": {"git", "path"},
}
# Where a variation may be skipped: a UTS namespace needs root.
MAY_SKIP = {"hostname": os.geteuid() != 0}
# The settings the artifacts' bytes depend on, one each, in turn.
SETTINGS = sorted(set().union(*OWN.values()))
# What the build makes that no release holds: CMake's own, the tests'
# drivers, the benchmark's floors and cpack's staging.
NOT_SHIPPED = {"CMakeFiles", "tests", "bench", "_CPack_Packages"}


def made_by_cpack(cpack, build_dir, config, into):
    subprocess.run([cpack, "--config", os.path.join(build_dir, config), "-B", into], check=True,
                   capture_output=True)
    return {name for name in os.listdir(into)
            if os.path.isfile(os.path.join(into, name)) and not name.endswith(".sha256")}


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def programs_made(build_dir):
    """Every ELF file in BUILD_DIR but those NOT_SHIPPED, by its path there."""
    found = set()
    for folder, folders, files in os.walk(build_dir):
        if folder == build_dir:
            folders[:] = [name for name in folders if name not in NOT_SHIPPED]
        found |= {os.path.relpath(os.path.join(folder, name), build_dir) for name in files
                  if is_elf(os.path.join(folder, name))}
    return found


def listing_failures(listed, native, made, source, build_dir):
    """The artifacts for NATIVE, this build's row, against the packages
    cpack MADE and the SOURCE release, beside the programs the build made."""
    by_preset = {}
    for artifact in listed:
        preset, _, path = artifact.partition("/")
        by_preset.setdefault(preset, set()).add(path)
    ours = by_preset.get(native["preset"], set())
    programs = programs_made(build_dir)
    failures = []
    expect = expecting(failures)
    shipped = made | source | programs
    expect(f"{native['preset']}'s programs and packages that the check leaves out",
           sorted(shipped - ours), [])
    expect(f"what the check compares for {native['preset']} that the build did not make",
           sorted(ours - shipped), [])
    for row in FACTS.targets:
        if row != native:
            expect(f"how many artifacts {row['preset']} has", len(by_preset.get(row["preset"], ())),
                   len(made) + len(programs))
    return failures


def results(stdout):
    """Each variation's DIFFERENT artifacts, {artifact: what the check said of
    where}, and whether it was skipped or failed."""
    found, current = {}, None
    for line in stdout.splitlines():
        variation = re.match(r"([\w-]+): (.*)$", line)
        if variation and variation.group(1) != "baseline":
            current = variation.group(1)
            found[current] = {"different": {}, "skipped": variation.group(2).startswith("skipped"),
                              "failed": False}
        elif current and line.startswith("  DIFFERENT: "):
            artifact, _, where = line[len("  DIFFERENT: "):].partition(": ")
            found[current]["different"][artifact] = where
        elif current and line.startswith("  FAILED"):
            found[current]["failed"] = True
    return found


def settings(path):
    with open(path) as f:
        return dict(line.rstrip("\n").split(" ", 1) for line in f)


def first_difference(one, other):
    """Where files ONE and OTHER first differ, as the check must say it."""
    with open(one, "rb") as f:
        first = f.read()
    with open(other, "rb") as f:
        second = f.read()
    at = next(n for n, (a, b) in enumerate(zip(first + b"\0", second + b"\1")) if a != b)
    return f"first at byte {at + 1}"


def unmade_failures(checkout, script, named_by, listed, native):
    """The check run by a build that makes a package the list lacks, and by
    one that leaves the first, a middle and the last artifact of the list
    unmade."""
    unlisted = f"{native['preset']}/countloop-unlisted.deb"
    unmade = [listed[0], listed[len(listed) // 2], listed[-1]]
    failures = []
    for file, names, said in (("unlisted", [unlisted], "made, not compared"),
                              ("unmade", unmade, "compared, not made")):
        checkout_of(checkout, [], [(file, "\n".join(names) + "\n")])
        run = subprocess.run(["bash", script, *named_by, "--build", STAND_IN],
                             capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=300)
        os.remove(os.path.join(checkout, file))
        checkout_of(checkout, [])
        expect = expecting(failures, f"with {' and '.join(names)} {file}: ")
        expect("the check's exit status", run.returncode, 2)
        expect(f"what it says was {said}",
               [line for line in run.stderr.splitlines() if line.startswith(f"  {said}: ")],
               [f"  {said}: {name}" for name in names])
    return failures


def main():
    cpack, build_dir = sys.argv[1], sys.argv[2]
    if shutil.which("git") is None:
        print("git is not installed, which the check runs in a checkout of")
        return SKIP
    with scratch() as folder:
        # Committed, as the check wants, with its own build folder left out.
        checkout = checkout_of(os.path.join(folder, "checkout"), CHECK,
                               [(".gitignore", "/build/\n")])
        script = os.path.join(checkout, "scripts", "check-reproducible.sh")
        named_by = ["--facts", os.environ["COUNTLOOP_FACTS"]]
        listed = subprocess.run(["bash", script, "--list", *named_by], check=True,
                                capture_output=True, text=True).stdout.split()
        native = next(row for row in FACTS.targets if row["qemu"] == "-")
        made = made_by_cpack(cpack, build_dir, "CPackConfig.cmake", os.path.join(folder, "binary"))
        source = made_by_cpack(cpack, build_dir, "CPackSourceConfig.cmake",
                               os.path.join(folder, "source"))
        failures = listing_failures(listed, native, made, source, build_dir)
        depends = {artifact: SETTINGS[number % len(SETTINGS)]
                   for number, artifact in enumerate(listed)}
        lines = "".join(f"{artifact} {setting}\n" for artifact, setting in depends.items())
        checkout_of(checkout, [], [("artifacts", lines)])
        run = subprocess.run(["bash", script, *named_by, "--build", STAND_IN], capture_output=True,
                             text=True, stdin=subprocess.DEVNULL, timeout=300)
        expect = expecting(failures)
        expect("the check's exit status", run.returncode, 1)
        found = results(run.stdout)
        expect("the variations run", sorted(found), sorted(OWN))
        work = os.path.join(checkout, "build", "reproducible")
        baseline = settings(os.path.join(work, "baseline", "settings"))
        for name, result in found.items():
            if result["skipped"] and MAY_SKIP.get(name):
                continue
            expect(f"{name}: skipped", result["skipped"], False)
            expect(f"{name}: failed to build", result["failed"], False)
            wanted = {artifact for artifact, setting in depends.items()
                      if setting in OWN.get(name, ())}
            expect(f"{name}: artifacts that differ, not named DIFFERENT",
                   sorted(wanted - set(result["different"])), [])
            expect(f"{name}: artifacts named DIFFERENT that are the same",
                   sorted(set(result["different"]) - wanted), [])
            for artifact, where in result["different"].items():
                if artifact in depends:
                    expect(f"{name}: where {artifact} differs", where,
                           first_difference(os.path.join(work, "baseline", artifact),
                                            os.path.join(work, name, artifact)))
            if result["skipped"] or result["failed"]:
                continue
            varied = settings(os.path.join(work, name, "settings"))
            expect(f"{name}: the settings it changed",
                   sorted(key for key in baseline if varied.get(key) != baseline[key]),
                   sorted(OWN.get(name, ())))
        if failures:
            failures.append("the check said:\n" + last_lines(run.stdout + run.stderr, 15))
        failures += unmade_failures(checkout, script, named_by, listed, native)
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

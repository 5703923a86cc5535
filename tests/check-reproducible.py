#!/usr/bin/env python3
"""Checks the reproducibility check itself. The artifacts it compares for
this build's target are the programs and what cpack makes here, and every
other target has as many. Then, in a checkout of its own, it runs with
fixtures/reproducible-build.sh for its builds, which records what each ran
under and makes the artifacts the check lists, one RPM's bytes depending on
what the umask lets others do with new folders: each variation must change
its own settings and no others, and the check must name that RPM alone,
under umask 077 alone, and exit 1.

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


def made_by_cpack(cpack, build_dir, config, into):
    subprocess.run([cpack, "--config", os.path.join(build_dir, config), "-B", into], check=True,
                   capture_output=True)
    return {name for name in os.listdir(into)
            if os.path.isfile(os.path.join(into, name)) and not name.endswith(".sha256")}


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def listing_failures(listed, native, made, source, build_dir):
    """The artifacts for NATIVE, this build's row, against the packages
    cpack MADE and the SOURCE release, beside the programs the build made."""
    by_preset = {}
    for artifact in listed:
        preset, _, path = artifact.partition("/")
        by_preset.setdefault(preset, set()).add(path)
    ours = by_preset.get(native["preset"], set())
    programs = {path for path in ours - made - source
                if os.path.isfile(os.path.join(build_dir, path))
                and is_elf(os.path.join(build_dir, path))}
    failures = []
    expect = expecting(failures)
    expect(f"the artifacts of {native['preset']}, beside its programs {sorted(programs)}",
           sorted(ours - programs), sorted(made | source))
    for row in FACTS.targets:
        if row != native:
            expect(f"how many artifacts {row['preset']} has", len(by_preset.get(row["preset"], ())),
                   len(made) + len(programs))
    return failures


def results(stdout):
    """Each variation's DIFFERENT artifacts, or why it was skipped or failed."""
    found, current = {}, None
    for line in stdout.splitlines():
        variation = re.match(r"([\w-]+): (.*)$", line)
        if variation and variation.group(1) != "baseline":
            current = variation.group(1)
            found[current] = {"different": [], "skipped": variation.group(2).startswith("skipped"),
                              "failed": False}
        elif current and line.startswith("  DIFFERENT: "):
            found[current]["different"].append(line.split(": ")[1])
        elif current and line.startswith("  FAILED"):
            found[current]["failed"] = True
    return found


def settings(path):
    with open(path) as f:
        return dict(line.rstrip("\n").split(" ", 1) for line in f)


def main():
    cpack, build_dir = sys.argv[1], sys.argv[2]
    if shutil.which("git") is None:
        print("git is not installed, which the check runs in a checkout of")
        return SKIP
    with scratch() as folder:
        checkout = checkout_of(os.path.join(folder, "checkout"), CHECK)
        script = os.path.join(checkout, "scripts", "check-reproducible.sh")
        named_by = ["--facts", os.environ["COUNTLOOP_FACTS"]]
        listed = subprocess.run(["bash", script, "--list", *named_by], check=True,
                                capture_output=True, text=True).stdout.split()
        native = next(row for row in FACTS.targets if row["qemu"] == "-")
        made = made_by_cpack(cpack, build_dir, "CPackConfig.cmake", os.path.join(folder, "binary"))
        source = made_by_cpack(cpack, build_dir, "CPackSourceConfig.cmake",
                               os.path.join(folder, "source"))
        failures = listing_failures(listed, native, made, source, build_dir)
        changed = native["preset"] + "/" + next(name for name in made if name.endswith(".rpm"))
        checkout_of(checkout, [], [("artifacts", "\n".join(listed) + "\n"),
                                   ("folder-modes-in", changed + "\n")])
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
            expect(f"{name}: the artifacts named DIFFERENT", result["different"],
                   [changed] if name == "umask-077" else [])
            if result["skipped"] or result["failed"]:
                continue
            varied = settings(os.path.join(work, name, "settings"))
            expect(f"{name}: the settings it changed",
                   sorted(key for key in baseline if varied.get(key) != baseline[key]),
                   sorted(OWN.get(name, ())))
        if failures:
            failures.append("the check said:\n" + last_lines(run.stdout + run.stderr, 15))
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The source release built as Fedora builds a package: rpmbuild with
tests/distros/fedora/countloop.spec, which follows Fedora's CMake
guidelines, the %changelog made from NEWS.md, and Fedora's CMake macros
and flags from the stand-ins beside it, as Debian's rpm has none; %check
running the whole suite; the program's Requires rpm's own dependency
generator's, on the C library.

    check_rpm_spec.py CMAKE CPACK BUILD_DIR MAINTAINER

Skips (77) where rpmbuild is missing. rpmbuild runs with --nodeps, since
no rpm database here holds the BuildRequires, which are Debian's packages."""

import os
import re
import shutil
import subprocess
import sys

from checklist import SKIP, answer, expecting, scratch
from distro_source import (FIXTURES, SOURCE_DIR, StepFailed, fortify_levels, keep_inside, make_source_release,
                           missing_tools, run_step, suite_summary)

# The processors a build may use, where other builds share the machine.
JOBS = "4"


def spec_field(spec, field):
    """The value of FIELD in the SPEC's preamble."""
    match = re.search(rf"^{field}:\s*(\S+)\s*$", spec, re.MULTILINE)
    return match.group(1) if match else None


def main():
    cmake, cpack, build_dir, maintainer = sys.argv[1:5]
    missing = missing_tools("rpmbuild", "rpm")
    if missing:
        print(f"skipped: missing {' '.join(missing)} (scripts/install-tools.sh installs them)")
        return SKIP

    failures = []
    expect = expecting(failures)
    fixtures = os.path.join(FIXTURES, "fedora")
    with scratch() as folder:
        keep_inside(folder)
        try:
            tarball, top = make_source_release(cpack, build_dir, os.path.join(folder, "release"))
            topdir = os.path.join(folder, "rpmbuild")
            for part in ("SOURCES", "SPECS"):
                os.makedirs(os.path.join(topdir, part))
            shutil.copy(tarball, os.path.join(topdir, "SOURCES"))

            with open(os.path.join(fixtures, "countloop.spec")) as source:
                spec = source.read()
            release = spec_field(spec, "Release").replace("%{?dist}", "")
            expect("the spec's Version, the release's", spec_field(spec, "Version"), top.rsplit("-", 1)[1])
            run_step("changelog", [cmake, "-DSTYLE=rpm", f"-DSOURCE_DIR={SOURCE_DIR}",
                                   f"-DMAINTAINER={maintainer}", f"-DREVISION={release}", f"-DOUT_DIR={folder}",
                                   "-P", os.path.join(FIXTURES, "packaging_files.cmake")], folder)
            with open(os.path.join(folder, "changelog")) as changelog:
                spec += changelog.read()
            spec_path = os.path.join(topdir, "SPECS", "countloop.spec")
            with open(spec_path, "w") as out:
                out.write(spec)

            log = run_step("rpmbuild", [
                "rpmbuild", "-ba", "--nodeps", "--load", os.path.join(fixtures, "standins.macros"),
                "--define", f"_topdir {topdir}", "--define", f"_dbpath {topdir}/rpmdb",
                "--define", f"_smp_ncpus_max {JOBS}", "--define", f"_tmppath {os.environ['TMPDIR']}",
                spec_path], folder)
            # Fedora's flags ask for level 3, which the build must keep.
            expect("the fortify level of each compile of main.cpp", fortify_levels(log), ["3"])
            summary = suite_summary(log)
            expect("%check's tests that did not pass", summary.not_passed, [])
            print(f"%check: {summary.line}")

            rpms = [os.path.join(root, name) for root, _, names in os.walk(os.path.join(topdir, "RPMS"))
                    for name in names if name.endswith(".rpm")]
            expect("the binary packages rpmbuild made", len(rpms), 1)
            if rpms:
                requires = subprocess.run(["rpm", "--query", "--package", "--requires", rpms[0]],
                                          capture_output=True, text=True, check=True).stdout.split("\n")
                expect("a Requires of rpm's generator on the C library",
                       any(line.startswith("libc.so.6(") for line in requires), True)
                print(f"{os.path.basename(rpms[0])} requires:\n  " + "\n  ".join(filter(None, requires)))
        except StepFailed as failure:
            failures.append(str(failure))
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

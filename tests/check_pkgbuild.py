#!/usr/bin/env python3
"""The source release built as Arch builds a package: makepkg with
tests/distros/arch/PKGBUILD and, since Debian's makepkg has none of Arch's
settings, Arch's flags from the makepkg.conf beside it; check() running the
whole suite; no compiler warning under Arch's flags; the licence where Arch
keeps licences, and only there.

    check_pkgbuild.py CPACK BUILD_DIR

makepkg will not run as root, so as root it runs as user 1000 of a user
namespace of its own, to whom the scratch folder's files belong there. It
runs with --nodeps, since no pacman database here holds the dependencies,
which are Debian's packages. Skips (77) where a tool is missing."""

import os
import re
import shutil
import subprocess
import sys

from checklist import SKIP, answer, expecting, scratch
from distro_source import (FIXTURES, StepFailed, keep_inside, make_source_release, missing_tools, run_step,
                           suite_summary)


def as_builder(command):
    """COMMAND as makepkg allows it to run: as the user running the test,
    or for root as a user of a namespace of its own."""
    if os.geteuid() != 0:
        return command
    return ["unshare", "--user", "--map-user=1000", "--map-group=1000"] + command


def main():
    cpack, build_dir = sys.argv[1:3]
    missing = missing_tools("makepkg", "bsdtar", "fakeroot", "unshare")
    if missing:
        print(f"skipped: missing {' '.join(missing)} (scripts/install-distro-tools.sh installs them)")
        return SKIP

    failures = []
    expect = expecting(failures)
    fixtures = os.path.join(FIXTURES, "arch")
    with scratch() as folder:
        keep_inside(folder)
        try:
            tarball, top = make_source_release(cpack, build_dir, os.path.join(folder, "release"))
            start = os.path.join(folder, "start")
            os.makedirs(start)
            shutil.copy(tarball, start)
            with open(os.path.join(fixtures, "PKGBUILD")) as source:
                pkgbuild = source.read()
            version = re.search(r"^pkgver=(\S+)$", pkgbuild, re.MULTILINE)
            expect("the PKGBUILD's pkgver, the release's", version and version.group(1), top.rsplit("-", 1)[1])
            with open(os.path.join(start, "PKGBUILD"), "w") as out:
                out.write(pkgbuild)
            makepkg = ["makepkg", "--config", os.path.join(fixtures, "makepkg.conf")]
            # The release's checksum goes in as a packager's tools put it.
            sums = run_step("makepkg-sums", as_builder(makepkg + ["--geninteg"]), start, log_dir=folder)
            with open(os.path.join(start, "PKGBUILD"), "a") as out:
                out.write(sums)

            log = run_step("makepkg", as_builder(makepkg + ["--nodeps", "--force"]), start, log_dir=folder)
            summary = suite_summary(log)
            expect("check()'s tests that did not pass", summary.not_passed, [])
            print(f"check(): {summary.line}")
            warnings = [line for line in log.splitlines() if "warning:" in line]
            expect("the compiler's warnings under Arch's flags", warnings, [])

            packages = [name for name in os.listdir(start) if ".pkg.tar" in name]
            expect("the packages makepkg made", len(packages), 1)
            if packages:
                files = subprocess.run(["bsdtar", "--list", "--file", os.path.join(start, packages[0])],
                                       capture_output=True, text=True, check=True).stdout.split()
                licences = sorted(name for name in files if os.path.basename(name) == "LICENSE")
                expect("the package's copies of the licence", licences, ["usr/share/licenses/countloop/LICENSE"])
                print(f"{packages[0]}:\n  " + "\n  ".join(name for name in files if not name.startswith(".")))
        except StepFailed as failure:
            failures.append(str(failure))
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

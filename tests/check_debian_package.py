#!/usr/bin/env python3
"""The source release built as Debian builds a package: the unmodified
tarball as the upstream tarball, with tests/distros/debian as its debian/
folder and a changelog and copyright file made from NEWS.md and LICENSE;
built by sbuild in a fresh Debian 12 root that mmdebstrap makes from the
archive, with every test of the suite run by dh_auto_test; lintian clean
but for the tag every first upload has; its autopkgtest passing in that
root; its Depends dpkg-shlibdeps's, on the C library; and the same bytes as
a build of the same source on this machine.

    check_debian_package.py CMAKE CPACK BUILD_DIR MAINTAINER REVISION

Skips (77) where a tool is missing, or where the user has no subordinate
ids for the unshare modes of sbuild and autopkgtest."""

import getpass
import glob
import os
import shutil
import subprocess
import sys

from checklist import SKIP, answer, expecting, scratch
from distro_source import (FIXTURES, StepFailed, keep_inside, make_source_release, missing_tools, run_step,
                           suite_summary)

SUITE = "bookworm"
# Every first upload has this tag, which says its changelog closes no bug.
ACCEPTED_TAGS = {"initial-upload-closes-no-bugs"}
# The jobs a build may run at once, where other builds share the machine.
JOBS = "4"
TOOLS = ["mmdebstrap", "sbuild", "autopkgtest", "lintian", "dpkg-source", "dpkg-buildpackage", "dpkg-deb",
         "newuidmap", "newgidmap"]


def has_subordinate_ids(user):
    """Whether /etc/subuid and /etc/subgid give USER a range each, which the
    unshare modes map the root's users to."""
    for table in ("/etc/subuid", "/etc/subgid"):
        try:
            with open(table) as lines:
                if not any(line.split(":")[0] == user for line in lines):
                    return False
        except OSError:
            return False
    return True


def source_package(cmake, tarball, top, folder, maintainer, revision):
    """The Debian source package in FOLDER: TARBALL as its .orig.tar.gz, and
    the fixture's debian/ with the changelog and copyright made here. The
    paths of its .dsc and .orig.tar.gz."""
    name, version = top.rsplit("-", 1)
    orig = os.path.join(folder, f"{name}_{version}.orig.tar.gz")
    shutil.copyfile(tarball, orig)
    unpacked_source(cmake, orig, folder, top, maintainer, revision)
    run_step("dpkg-source", ["dpkg-source", "--build", top], folder)
    os.rename(os.path.join(folder, top), os.path.join(folder, "source-tree"))
    return os.path.join(folder, f"{name}_{version}-{revision}.dsc"), orig


def unpacked_source(cmake, orig, folder, top, maintainer, revision):
    """ORIG unpacked in FOLDER as TOP, with debian/ added."""
    subprocess.run(["tar", "--extract", "--file", orig], cwd=folder, check=True)
    debian = os.path.join(folder, top, "debian")
    if os.path.exists(debian):
        raise StepFailed(f"the source release holds debian/ already: {debian}")
    shutil.copytree(os.path.join(FIXTURES, "debian"), debian)
    run_step("debian-files", [cmake, "-DSTYLE=debian", f"-DSOURCE_DIR={os.path.join(folder, top)}",
                              f"-DMAINTAINER={maintainer}", f"-DREVISION={revision}", f"-DOUT_DIR={debian}", "-P",
                              os.path.join(FIXTURES, "packaging_files.cmake")], folder)


def lintian_complaints(changes, folder):
    """lintian's errors and warnings on CHANGES, at its most pedantic, less
    those every first upload has; and everything it said."""
    said = run_step("lintian", ["lintian", "--info", "--pedantic", "--fail-on", "none", changes], folder)
    complaints = []
    for line in said.splitlines():
        if line[:3] in ("E: ", "W: ") and line.split()[2] not in ACCEPTED_TAGS:
            complaints.append(line)
    return complaints, said


def packages_in(folder):
    """The binary packages FOLDER holds, by name."""
    return {os.path.basename(path): path for path in glob.glob(os.path.join(folder, "*.deb"))}


def main():
    cmake, cpack, build_dir, maintainer, revision = sys.argv[1:6]
    missing = missing_tools(*TOOLS)
    if missing:
        print(f"skipped: missing {' '.join(missing)} (scripts/install-distro-tools.sh installs them)")
        return SKIP
    user = getpass.getuser()
    if not has_subordinate_ids(user):
        print(f"skipped: /etc/subuid and /etc/subgid give {user} no range for the unshare modes "
              "(scripts/install-distro-tools.sh adds one)")
        return SKIP

    failures = []
    expect = expecting(failures)
    with scratch() as folder:
        keep_inside(folder)
        logs = os.path.join(folder, "logs")
        os.makedirs(logs)
        try:
            tarball, top = make_source_release(cpack, build_dir, os.path.join(folder, "release"))
            root = os.path.join(folder, f"{SUITE}.tar")
            # With the archive's lists, which autopkgtest installs from
            # without reading them again; sbuild reads them itself.
            run_step("mmdebstrap", ["mmdebstrap", "--variant=buildd", "--skip=cleanup/apt/lists", SUITE, root],
                     folder, log_dir=logs)

            clean = os.path.join(folder, "clean-root")
            os.makedirs(clean)
            dsc, orig = source_package(cmake, tarball, top, clean, maintainer, revision)
            # Uploaded to the distribution the changelog names, built in a
            # root of Debian 12.
            target = subprocess.run(["dpkg-parsechangelog", "--file",
                                     os.path.join(clean, "source-tree", "debian", "changelog"), "--show-field",
                                     "Distribution"], capture_output=True, text=True, check=True).stdout.strip()
            build_log = run_step("sbuild", ["sbuild", "--chroot-mode=unshare", f"--chroot={root}", f"--dist={target}",
                                f"--jobs={JOBS}", "--source", "--no-run-lintian", "--no-run-autopkgtest",
                                "--no-run-piuparts", "--nolog", os.path.basename(dsc)], clean, log_dir=logs)
            # The root has only the Build-Depends, so a test whose tools are
            # not among them, or not in Debian 12, is skipped; none may fail.
            summary = suite_summary(build_log)
            failed = [test for test in summary.not_passed if not test.endswith("(Skipped)")]
            expect("dh_auto_test's tests that failed in the clean root", failed, [])
            print(f"dh_auto_test in the clean root: {summary.line}; "
                  f"skipped: {', '.join(summary.not_passed) or 'none'}")
            changes = glob.glob(os.path.join(clean, "*.changes"))
            complaints, said = lintian_complaints(changes[0], logs)
            expect("lintian's errors and warnings", complaints, [])
            print(f"lintian --info --pedantic on {os.path.basename(changes[0])}:\n{said.rstrip()}")

            built = packages_in(clean)
            program = built.get(f"{os.path.basename(dsc)[:-4]}_{arch()}.deb")
            if program is None:
                raise StepFailed(f"sbuild made {sorted(built)}, and no package of the program")
            depends = subprocess.run(["dpkg-deb", "--field", program, "Depends"], capture_output=True,
                                     text=True, check=True).stdout.strip()
            expect("the program's Depends names the C library", "libc6" in depends, True)
            print(f"Depends: {depends}")

            run_step("autopkgtest", ["autopkgtest", "--output-dir", os.path.join(folder, "autopkgtest"), program,
                                     dsc, "--", "unshare", "--release", SUITE, "--tarball", root], clean,
                     log_dir=logs)
            print("autopkgtest: pass")

            host = os.path.join(folder, "host")
            os.makedirs(host)
            orig = shutil.copy(orig, host)
            unpacked_source(cmake, orig, host, top, maintainer, revision)
            # The suite ran in the clean root; what it built is what is compared.
            host_env = dict(os.environ, DEB_BUILD_OPTIONS=f"nocheck parallel={JOBS}")
            run_step("dpkg-buildpackage", ["dpkg-buildpackage", "--build=binary", "--no-sign"],
                     os.path.join(host, top), host_env, logs)
            on_host = packages_in(host)
            expect("the packages built on this machine", sorted(on_host), sorted(built))
            for name in sorted(set(built) & set(on_host)):
                same = subprocess.run(["cmp", built[name], on_host[name]], capture_output=True,
                                      text=True).returncode == 0
                expect(f"{name} from the clean root and from this machine are the same bytes", same, True)
                if same:
                    print(f"the same bytes from the clean root and this machine: {name}")
        except StepFailed as failure:
            failures.append(str(failure))
    return answer(failures)


def arch():
    """This machine's Debian architecture, which the build is for."""
    return subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                          check=True).stdout.strip()


if __name__ == "__main__":
    sys.exit(main())

"""The source release built as Debian builds it, for distro.py: in a root of
bookworm's packages that mmdebstrap makes, by sbuild, checked by lintian and
its suite run by autopkgtest; and for another machine's packages, cross or
natively on this kernel."""

import getpass
import glob
import os
import re
import shutil
import subprocess

from pylib import facts
from testlib.checklist import SKIP
from testlib.distro_build import (FIXTURES, INSTALLER, JOBS, StepFailed, missing_tools,
                                  packaging_files, run_step, spaceless, suite_summary)
from testlib.elf_header import elf_identity
from testlib.subordinate_ids import (SUBORDINATE_IDS, SUBORDINATE_TABLES, gives_range, ranges_text,
                                     subordinate_ranges)

DEBIAN_SUITE = "bookworm"

DEBIAN_REVISION = "1"

# Every first upload has this tag, which says its changelog closes no bug.
ACCEPTED_TAGS = {"initial-upload-closes-no-bugs"}

# The architecture the cross build is for, a row of cmake/targets.txt.
CROSS_HOST = "arm64"

# An architecture this machine runs natively beside its own: in its root,
# the build sees the kernel's name for the machine, x86_64.
NATIVE_FOREIGN = "i386"
# The root that debian and debian-cross share, made by the debian-root test
# and removed by remove-debian-root, which CTest runs before and after them
# (a fixture); run alone, each makes a root of its own.
SHARED_ROOT = os.environ.get("COUNTLOOP_DEBIAN_ROOT")

DEBIAN_TOOLS = ["mmdebstrap", "sbuild", "lintian", "dpkg-source", "dpkg-buildpackage",
                "dpkg-parsechangelog", "dpkg-deb", "newuidmap", "newgidmap"]


def debian_tree(cmake, orig, folder, top, maintainer):
    """ORIG, the upstream tarball, unpacked in FOLDER as TOP, with the
    fixture as its debian/ folder."""
    subprocess.run(["tar", "--extract", "--file", orig], cwd=folder, check=True)
    debian = os.path.join(folder, top, "debian")
    if os.path.exists(debian):
        raise StepFailed(f"the source release holds debian/ already: {debian}")
    shutil.copytree(os.path.join(FIXTURES, "debian"), debian)
    packaging_files(cmake, "debian", os.path.join(folder, top), maintainer, DEBIAN_REVISION, debian)


def lintian_complaints(changes, log_dir):
    """lintian's errors and warnings on CHANGES, at its most pedantic, less
    those every first upload has; and everything it said."""
    said = run_step("lintian", ["lintian", "--info", "--pedantic", "--fail-on", "none", changes],
                    os.path.dirname(changes), log_dir=log_dir)
    complaints = [line for line in said.splitlines()
                  if line[:3] in ("E: ", "W: ") and line.split()[2] not in ACCEPTED_TAGS]
    return complaints, said


def debs_in(folder):
    """The binary packages FOLDER holds, by name."""
    return {os.path.basename(path): path for path in glob.glob(os.path.join(folder, "*.deb"))}


def in_debian_root(build, *tools):
    """BUILD, a build in a Debian root, which needs TOOLS too, run on the
    machine's subordinate ids as they are at its start, which it says; a
    change to them while it runs, by another process, is named as the
    machine's, beside whatever failed."""
    def run(cmake, tarball, top, maintainer, folder, expect):
        missing = missing_tools(*DEBIAN_TOOLS, *tools)
        if missing:
            print(f"skipped: missing {' '.join(missing)} ({INSTALLER} installs them)")
            return SKIP
        user = getpass.getuser()
        ranges = subordinate_ranges(user)
        print(f"the subordinate ids of {user} at the start: {ranges_text(ranges)}")
        if not all(gives_range(lines) for lines in ranges.values()):
            print(f"skipped: the unshare modes need a range of {SUBORDINATE_IDS:,} ids for {user} in "
                  f"each of {' and '.join(SUBORDINATE_TABLES)} ({INSTALLER} adds one)")
            return SKIP
        logs = os.path.join(folder, "logs")
        os.makedirs(logs)
        try:
            return build(cmake, tarball, top, maintainer, folder, logs, expect)
        finally:
            now = subordinate_ranges(user)
            if now != ranges:
                expect("the machine's subordinate ids, which another process changed during the "
                       "build", ranges_text(now), ranges_text(ranges))
    return run


def make_debian_root(root, folder, logs, *root_options):
    """A fresh Debian 12 root, made with ROOT_OPTIONS, as the tarball ROOT."""
    # With the archive's lists, which autopkgtest installs from without
    # reading them again; sbuild reads them itself.
    run_step("mmdebstrap", ["mmdebstrap", "--variant=buildd", "--skip=cleanup/apt/lists", *root_options,
                            DEBIAN_SUITE, root], folder, log_dir=logs)


def shared_root(cmake, tarball, top, maintainer, folder, logs, expect):
    """The root of this machine's packages that debian and debian-cross
    build in, made once for both; whole, or not at all."""
    made = os.path.join(folder, f"{DEBIAN_SUITE}.tar")
    make_debian_root(made, folder, logs)
    os.makedirs(os.path.dirname(SHARED_ROOT), exist_ok=True)
    shutil.move(made, SHARED_ROOT)
    print(f"made {SHARED_ROOT}")
    return None


def remove_shared_root(cmake, tarball, top, maintainer, folder, expect):
    """The shared root removed, once every build in it has ended."""
    if not os.path.exists(SHARED_ROOT):
        print(f"skipped: distro.debian-root made no root to remove, {SHARED_ROOT}")
        return SKIP
    os.remove(SHARED_ROOT)
    return None


def debian_root_and_source(cmake, tarball, top, maintainer, folder, logs, *root_options):
    """A Debian 12 root, of the packages ROOT_OPTIONS ask for, and the
    source package, in FOLDER's clean-root: the root's tarball, the folder,
    the .dsc and the distribution the changelog names. The root of this
    machine's packages is the debian-root test's, where CTest gives it."""
    if SHARED_ROOT and not root_options:
        root = SHARED_ROOT
        if not os.path.exists(root):
            raise StepFailed(f"there is no Debian root at {root}, which distro.debian-root makes")
    else:
        root = os.path.join(folder, f"{DEBIAN_SUITE}.tar")
        make_debian_root(root, folder, logs, *root_options)

    clean = os.path.join(folder, "clean-root")
    os.makedirs(clean)
    name, version = top.rsplit("-", 1)
    orig = os.path.join(clean, f"{name}_{version}.orig.tar.gz")
    shutil.copyfile(tarball, orig)
    debian_tree(cmake, orig, clean, top, maintainer)
    run_step("dpkg-source", ["dpkg-source", "--build", top], clean, log_dir=logs)
    dsc = os.path.join(clean, f"{name}_{version}-{DEBIAN_REVISION}.dsc")
    # Uploaded to the distribution the changelog names, built in a root of
    # Debian 12.
    target = subprocess.run(["dpkg-parsechangelog", "--file", os.path.join(clean, top, "debian", "changelog"),
                             "--show-field", "Distribution"], capture_output=True, text=True,
                            check=True).stdout.strip()
    shutil.rmtree(os.path.join(clean, top))
    return root, clean, dsc, target


def sbuild(root, clean, dsc, target, logs, *options, env=None):
    """sbuild's log of building DSC in ROOT, with OPTIONS."""
    return run_step("sbuild", ["sbuild", "--chroot-mode=unshare", f"--chroot={root}", f"--dist={target}",
                               f"--jobs={JOBS}", "--no-run-lintian", "--no-run-autopkgtest", "--no-run-piuparts",
                               "--nolog", *options, os.path.basename(dsc)], clean, env, logs)


def changes_complaints(clean, logs, expect):
    """lintian on the one .changes sbuild made in CLEAN, which must say
    nothing but what ACCEPTED_TAGS allows."""
    changes = glob.glob(os.path.join(clean, "*.changes"))
    if len(changes) != 1:
        raise StepFailed(f"sbuild made {changes}, not one .changes")
    complaints, said = lintian_complaints(changes[0], logs)
    expect("lintian's errors and warnings", complaints, [])
    print(f"lintian --info --pedantic on {os.path.basename(changes[0])}:\n{said.rstrip()}")


def debian_build(cmake, tarball, top, maintainer, folder, logs, expect):
    root, clean, dsc, target = debian_root_and_source(cmake, tarball, top, maintainer, folder, logs)
    name, version = top.rsplit("-", 1)
    orig = os.path.join(clean, f"{name}_{version}.orig.tar.gz")
    build_log = sbuild(root, clean, dsc, target, logs, "--source")
    # The root has only the Build-Depends, so a test whose tools are not
    # among them, or not in Debian 12, is skipped; none may fail.
    summary = suite_summary(build_log)
    failed = [test for test in summary.not_passed if not test.endswith("(Skipped)")]
    expect("dh_auto_test's tests that failed in the clean root", failed, [])
    print(f"dh_auto_test in the clean root: {summary.line}; skipped: {', '.join(summary.not_passed) or 'none'}")
    changes_complaints(clean, logs, expect)

    built = debs_in(clean)
    machine = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                             check=True).stdout.strip()
    program = built.get(f"{name}_{version}-{DEBIAN_REVISION}_{machine}.deb")
    if program is None:
        raise StepFailed(f"sbuild made {sorted(built)}, and no package of the program")
    depends = subprocess.run(["dpkg-deb", "--field", program, "Depends"], capture_output=True, text=True,
                             check=True).stdout.strip()
    expect("the program's Depends names the C library", "libc6" in depends, True)
    print(f"Depends: {depends}")

    # autopkgtest splits some of the names it is given, and those of its
    # temporary folder, at spaces: each is named from where it runs, and
    # the temporary folder is a short one where the scratch's name has one.
    named = [os.path.relpath(path, clean) for path in (os.path.join(folder, "autopkgtest"), program, dsc, root)]
    with spaceless(os.environ["TMPDIR"]) as temporary:
        run_step("autopkgtest", ["autopkgtest", "--output-dir", named[0], named[1], named[2], "--", "unshare",
                                 "--release", DEBIAN_SUITE, "--tarball", named[3]], clean,
                 dict(os.environ, TMPDIR=temporary), logs)
    print("autopkgtest: pass")

    # Debian's flags map the build folder's name out of what they build
    # only where it holds no space, so the build here is in a short
    # temporary folder where the scratch's name has one.
    with spaceless(folder) as short:
        host = os.path.join(short, "host")
        os.makedirs(host)
        debian_tree(cmake, shutil.copy(orig, host), host, top, maintainer)
        # The suite ran in the clean root; what it built is what is compared.
        host_env = dict(os.environ, DEB_BUILD_OPTIONS=f"nocheck parallel={JOBS}")
        run_step("dpkg-buildpackage", ["dpkg-buildpackage", "--build=binary", "--no-sign"],
                 os.path.join(host, top), host_env, logs)
        # The Depends must be the distribution tool's answer for the program.
        answer_of_tool = run_step("dpkg-shlibdeps", ["dpkg-shlibdeps", "-O", "-e",
                                                     os.path.join("debian", name, "usr", "bin", name)],
                                  os.path.join(host, top), log_dir=logs)
        wanted = re.search(r"^shlibs:Depends=(.*)$", answer_of_tool, re.MULTILINE)
        expect("the program's Depends, dpkg-shlibdeps's", depends, wanted and wanted.group(1))
        on_host = debs_in(host)
        expect("the packages built on this machine", sorted(on_host), sorted(built))
        for deb in sorted(set(built) & set(on_host)):
            differs = subprocess.run(["cmp", built[deb], on_host[deb]], capture_output=True,
                                     text=True).stdout.strip()
            expect(f"where {deb} from the clean root and from this machine differ", differs, "")
            if not differs:
                print(f"the same bytes from the clean root and from this machine: {deb}")
    return None


def debian_foreign(host, cross, cmake, tarball, top, maintainer, folder, logs, expect):
    """The package built for HOST, a row of cmake/targets.txt: cross-built
    from this machine's root if CROSS, else natively in a root of HOST's."""
    root_options = [] if cross else [f"--architectures={host}"]
    root, clean, dsc, target = debian_root_and_source(cmake, tarball, top, maintainer, folder, logs,
                                                      *root_options)
    if cross:
        # As Debian's cross builds are made: the tests neither built nor
        # run, and what only they need not installed.
        env = dict(os.environ, DEB_BUILD_OPTIONS=f"nocheck parallel={JOBS}")
        build_log = sbuild(root, clean, dsc, target, logs, f"--host={host}", "--profiles=nocheck", env=env)
    else:
        build_log = sbuild(root, clean, dsc, target, logs, f"--arch={host}")
        summary = suite_summary(build_log)
        failed = [test for test in summary.not_passed if not test.endswith("(Skipped)")]
        expect(f"dh_auto_test's tests that failed in the {host} root", failed, [])
        print(f"dh_auto_test in the {host} root: {summary.line}")
    # The project's own warnings, which CMake gives with where they are;
    # debhelper's variables that a project may not use give one without.
    lines = build_log.splitlines()
    warnings = [" ".join(lines[at:at + 4]) for at, line in enumerate(lines) if line.startswith("CMake Warning at")]
    expect("the project's CMake warnings in the build", warnings, [])
    changes_complaints(clean, logs, expect)

    name, version = top.rsplit("-", 1)
    built = debs_in(clean)
    program = built.get(f"{name}_{version}-{DEBIAN_REVISION}_{host}.deb")
    if program is None:
        raise StepFailed(f"sbuild made {sorted(built)}, and no package of the program for {host}")
    unpacked = os.path.join(folder, "unpacked")
    subprocess.run(["dpkg-deb", "--extract", program, unpacked], check=True)
    row = next(row for row in facts.load().targets if row["name"] == host)
    expect(f"the ELF machine of the program built for {host}",
           str(elf_identity(os.path.join(unpacked, "usr", "bin", name))[2]), row["machine"])
    depends = subprocess.run(["dpkg-deb", "--field", program, "Depends"], capture_output=True, text=True,
                             check=True).stdout.strip()
    expect("the program's Depends names the C library", "libc6" in depends, True)
    print(f"{os.path.basename(program)}: Depends: {depends}")
    return None

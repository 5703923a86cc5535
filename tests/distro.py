#!/usr/bin/env python3
"""Builds the source release, as `cpack --preset source` makes it, as a
distribution builds a package, with the packaging in tests/distros: the
distro.* tests.

    distro.py fixtures|debian-root|debian|debian-cross|debian-i386|fedora|arch|remove-debian-root
              CMAKE CPACK BUILD_DIR MAINTAINER

fixtures: the packaging as a packager keeps it, with no tool but CMake: the
RPM recipe's Source0 and the PKGBUILD's source are the release's URL, a
folder for each version at the project's home, where Debian's watch file
finds the release's version; the recipe's %changelog is the one NEWS.md
makes.

debian-root: a fresh Debian 12 root that mmdebstrap makes from the
archive, at COUNTLOOP_DEBIAN_ROOT, for debian and debian-cross, which build
in it where that is set, and otherwise each make their own;
remove-debian-root removes it, and is skipped where there is none.

debian: the unmodified tarball as the upstream tarball, with the fixture as
its debian/ folder and a changelog and copyright file made from NEWS.md and
LICENSE; built by sbuild in that root, with no test of the suite failing
in dh_auto_test; lintian clean but for the tag every first upload has; its
Depends dpkg-shlibdeps's, on the C library; its autopkgtest passing in that
root; and each .deb the same bytes as a build of the same source on this
machine.

debian-cross: the same source package cross-built for arm64 by sbuild in
that root, as Debian cross-builds, without the tests (the nocheck
profile and option), and with no warning from the project's CMake files;
its package for arm64, with a program whose ELF machine is arm64's row's
in cmake/targets.txt, and lintian clean as above.

debian-i386: the same source package built natively by sbuild in a Debian
12 root of i386's packages, on this amd64 kernel, with no test of the suite
failing and no warning from the project's CMake files; its package for
i386, with i386's ELF machine, lintian clean.

fedora: rpmbuild with countloop.rpm-recipe as it is, which follows Fedora's
CMake guidelines, and Fedora's CMake macros and flags from standins.macros,
as Debian's rpm has none; every test of %check passing; Fedora's fortify
level kept; the BuildRequires of the generator that %cmake used; the
program's Requires rpm's own generator's, on the C library.

arch: makepkg with the PKGBUILD and, as Debian's makepkg has none of Arch's
settings, Arch's flags from the makepkg.conf beside it; makepkg taking the
tarball under the PKGBUILD's sha256sums only if it is the tarball's (it is
the published release's), and the build made under this tarball's; every
test of check() passing; no compiler warning under Arch's flags; the licence where
Arch keeps licences, and only there. makepkg will not run as root, so under
root it runs as user 1000 of a user namespace of its own, to whom the
scratch folder's files belong there.

rpmbuild and makepkg run with --nodeps, since no rpm or pacman database
here holds the build's dependencies, which are Debian packages. Each
distribution's version must be the release's. Exits 77 (skipped) where a
tool is missing, or, for debian, where /etc/subuid or /etc/subgid gives the
user no range of 65,536 subordinate ids for the unshare modes of sbuild and
autopkgtest. Those tables are the machine's, shared with every other
process: debian says at its start what they give the user, and fails naming
them, as well as whatever else failed, where they changed while it ran.
"""

import contextlib
import difflib
import getpass
import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

from pylib import facts
from testlib.checklist import SKIP, answer, expecting, scratch, short_folder
from testlib.elf_header import elf_identity
from testlib.subordinate_ids import (SUBORDINATE_IDS, SUBORDINATE_TABLES, gives_range, ranges_text,
                                     subordinate_ranges)
from testlib.distro_build import (FIXTURES, SOURCE_DIR, StepFailed, fortify_levels, keep_inside,
                                  make_source_release, missing_tools, run_step, suite_summary)

# The jobs a build may run at once, where other builds share the machine: as
# many as CTest counts for the test.
JOBS = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count())
# What the tools that are missing are installed by.
INSTALLER = "scripts/install-distro-tools.sh"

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
# What needs no release made: the packaging's text alone, and the shared
# root's making and removal.
WITHOUT_RELEASE = {"fixtures", "debian-root", "remove-debian-root"}
DEBIAN_TOOLS = ["mmdebstrap", "sbuild", "lintian", "dpkg-source", "dpkg-buildpackage",
                "dpkg-parsechangelog", "dpkg-deb", "newuidmap", "newgidmap"]


def packaging_files(cmake, style, source_dir, maintainer, revision, out_dir):
    """Writes into OUT_DIR what packaging_files.cmake makes for STYLE from
    SOURCE_DIR's NEWS.md and LICENSE."""
    run_step(f"{style}-files", [cmake, f"-DSTYLE={style}", f"-DSOURCE_DIR={source_dir}",
                                f"-DMAINTAINER={maintainer}", f"-DREVISION={revision}", f"-DOUT_DIR={out_dir}",
                                "-P", os.path.join(FIXTURES, "packaging_files.cmake")], out_dir)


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


def preamble_field(text, field):
    """The value of FIELD in TEXT's lines "FIELD: VALUE" or "FIELD=VALUE"."""
    match = re.search(rf"^{field}(?::\s*|=)(\S+)\s*$", text, re.MULTILINE)
    return match.group(1) if match else None


def build_requires(recipe):
    """The packages RECIPE's BuildRequires lines name."""
    return re.findall(r"^BuildRequires:\s*(\S+)", recipe, re.MULTILINE)


def fedora(cmake, tarball, top, maintainer, folder, expect):
    missing = missing_tools("rpmbuild", "rpm")
    if missing:
        print(f"skipped: missing {' '.join(missing)} ({INSTALLER} installs them)")
        return SKIP
    # rpmbuild cannot build in a folder whose name holds a space, as the
    # scratch's may: its top folder is then a short temporary one.
    with spaceless(folder) as short:
        return fedora_in(cmake, tarball, top, maintainer, folder, short, expect)


@contextlib.contextmanager
def spaceless(folder):
    """FOLDER, or where its name holds a space, a new folder whose name
    holds none, removed afterwards."""
    if " " not in folder:
        yield folder
        return
    short = tempfile.mkdtemp(prefix="countloop-", dir="/tmp")
    try:
        yield short
    finally:
        shutil.rmtree(short)


def fedora_in(cmake, tarball, top, maintainer, folder, short, expect):
    """The Fedora build, with rpmbuild's folders in SHORT."""
    fixtures = os.path.join(FIXTURES, "fedora")
    topdir = os.path.join(short, "rpmbuild")
    os.makedirs(os.path.join(topdir, "SOURCES"))
    shutil.copy(tarball, os.path.join(topdir, "SOURCES"))

    with open(os.path.join(fixtures, "countloop.rpm-recipe")) as source:
        recipe = source.read()
    expect("the RPM recipe's Version, the release's", preamble_field(recipe, "Version"), top.rsplit("-", 1)[1])
    # The recipe, as a packager keeps it, is built as it is.
    recipe_path = shutil.copy(os.path.join(fixtures, "countloop.rpm-recipe"), topdir)

    log = run_step("rpmbuild", [
        "rpmbuild", "-ba", "--nodeps", "--load", os.path.join(fixtures, "standins.macros"),
        "--define", f"_topdir {topdir}", "--define", f"_dbpath {topdir}/rpmdb",
        "--define", f"_tmppath {short}", "--define", f"_smp_ncpus_max {JOBS}", recipe_path], folder)
    # Fedora's flags ask for level 3, which the build must keep.
    expect("the fortify level of each compile of main.cpp", fortify_levels(log), ["3"])
    summary = suite_summary(log)
    expect("%check's tests that did not pass", summary.not_passed, [])
    print(f"%check: {summary.line}")
    # Fedora's %cmake names no generator, so CMake's default, Make, builds,
    # which Fedora's build root lacks unless the recipe asks for it; the
    # verbose build shows which ran.
    generator = ("Unix Makefiles" if "CMakeFiles/Makefile2" in log
                 else "Ninja" if re.search(r"^\[\d+/\d+\] ", log, re.MULTILINE) else None)
    wanted = {"Unix Makefiles": "make", "Ninja": "ninja-build"}.get(generator)
    expect(f"the recipe's BuildRequires for %cmake's generator, {generator}",
           wanted in build_requires(recipe), True)

    rpms = glob.glob(os.path.join(topdir, "RPMS", "*", "*.rpm"))
    expect("the binary packages rpmbuild made", len(rpms), 1)
    if rpms:
        requires = subprocess.run(["rpm", "--query", "--package", "--requires", rpms[0]], capture_output=True,
                                  text=True, check=True).stdout.split("\n")
        expect("a Requires of rpm's generator on the C library",
               any(line.startswith("libc.so.6(") for line in requires), True)
        print(f"{os.path.basename(rpms[0])} requires:\n  " + "\n  ".join(filter(None, requires)))
    return None


def as_builder(command):
    """COMMAND as makepkg allows it to run: as the user running the test,
    or for root as a user of a namespace of its own."""
    if os.geteuid() != 0:
        return command
    return ["unshare", "--user", "--map-user=1000", "--map-group=1000"] + command


def arch(cmake, tarball, top, maintainer, folder, expect):
    missing = missing_tools("makepkg", "bsdtar", "fakeroot", "zstd", "unshare")
    if missing:
        print(f"skipped: missing {' '.join(missing)} ({INSTALLER} installs them)")
        return SKIP
    fixtures = os.path.join(FIXTURES, "arch")
    start = os.path.join(folder, "start")
    os.makedirs(start)
    shutil.copy(tarball, start)
    with open(os.path.join(fixtures, "PKGBUILD")) as source:
        pkgbuild = source.read()
    expect("the PKGBUILD's pkgver, the release's", preamble_field(pkgbuild, "pkgver"), top.rsplit("-", 1)[1])
    makepkg = ["makepkg", "--config", os.path.join(fixtures, "makepkg.conf")]
    # The PKGBUILD's sum is the published release's, which this commit's
    # tarball differs from by its commit time at least: makepkg must take
    # the tarball only where the sum is its own, and this tarball's sum, in
    # its place, lets the build go on.
    sums = re.findall(r"^sha256sums=\('([0-9a-f]{64})'\)$", pkgbuild, re.MULTILINE)
    expect("the PKGBUILD's sha256sums, one sum for its one source", len(sums), 1)
    with open(tarball, "rb") as release:
        ours = hashlib.sha256(release.read()).hexdigest()
    with open(os.path.join(start, "PKGBUILD"), "w") as out:
        out.write(pkgbuild)
    verified = subprocess.run(as_builder(makepkg + ["--verifysource"]), cwd=start, capture_output=True,
                              text=True)
    expect(f"makepkg --verifysource takes the tarball, under the sum {sums[:1]} against its {ours}",
           verified.returncode == 0, sums == [ours])
    with open(os.path.join(start, "PKGBUILD"), "w") as out:
        out.write(re.sub(r"^sha256sums=\('[0-9a-f]*'\)$", f"sha256sums=('{ours}')", pkgbuild,
                         flags=re.MULTILINE))

    log = run_step("makepkg", as_builder(makepkg + ["--nodeps", "--force"]), start, log_dir=folder)
    summary = suite_summary(log)
    expect("check()'s tests that did not pass", summary.not_passed, [])
    print(f"check(): {summary.line}")
    warnings = [line for line in log.splitlines() if "warning:" in line]
    expect("the compiler's warnings under Arch's flags", warnings, [])

    packages = glob.glob(os.path.join(start, "*.pkg.tar*"))
    expect("the packages makepkg made", len(packages), 1)
    if packages:
        files = subprocess.run(["bsdtar", "--list", "--file", packages[0]], capture_output=True, text=True,
                               check=True).stdout.split()
        licences = sorted(name for name in files if os.path.basename(name) == "LICENSE")
        expect("the package's copies of the licence", licences, ["usr/share/licenses/countloop/LICENSE"])
        print(f"{os.path.basename(packages[0])}:\n  " + "\n  ".join(n for n in files if not n.startswith(".")))
    return None


def release_url(top):
    """Where the release TOP's tarball is downloaded from: a folder for each
    version at the project's home, as HACKING's release URL gives it."""
    version = top.rsplit("-", 1)[1]
    return f"{facts.load().homepage}countloop/{version}/{top}.tar.gz"


def fixtures(cmake, tarball, top, maintainer, folder, expect):
    """The packaging as a packager keeps it: each names the release's URL,
    Debian's watch file finds it there, and the RPM recipe's %changelog is
    the one NEWS.md makes."""
    name, version = top.rsplit("-", 1)
    url = release_url(top)
    with open(os.path.join(FIXTURES, "fedora", "countloop.rpm-recipe")) as source:
        recipe = source.read()
    source0 = preamble_field(recipe, "Source0") or ""
    expect("the RPM recipe's Source0", source0.replace("%{version}", version).replace("%{name}", name), url)
    with open(os.path.join(FIXTURES, "arch", "PKGBUILD")) as source:
        pkgbuild = source.read()
    listed = re.search(r'^source=\("([^"]*)"\)$', pkgbuild, re.MULTILINE)
    expect("the PKGBUILD's source", listed and listed.group(1).replace("$pkgver", version)
           .replace("$pkgname", name), url)
    with open(os.path.join(FIXTURES, "debian", "watch")) as source:
        watch = source.read().splitlines()
    expect("the watch file's version", watch[:1], ["version=4"])
    folder_pattern, _, file_pattern = watch[1].partition(" ") if len(watch) > 1 else ("", "", "")
    found = re.fullmatch(folder_pattern + file_pattern, url)
    expect(f"the versions the watch file finds in {url}", found and set(found.groups()), {version})

    release = preamble_field(recipe, "Release").replace("%{?dist}", "")
    packaging_files(cmake, "rpm", SOURCE_DIR, maintainer, release, folder)
    with open(os.path.join(folder, "changelog")) as made:
        wanted = made.read().rstrip("\n")
    kept = recipe.split("\n%changelog\n", 1)[-1].rstrip("\n") if "\n%changelog\n" in recipe else ""
    differs = [line for line in difflib.unified_diff(kept.splitlines(), wanted.splitlines(), "recipe",
                                                      "NEWS.md", n=0, lineterm="")][2:]
    expect(f"the RPM recipe's %changelog against NEWS.md's (cmake -DSTYLE=rpm -DSOURCE_DIR=. "
           f"'-DMAINTAINER={maintainer}' -DREVISION={release} -DOUT_DIR=DIR "
           f"-P tests/distros/packaging_files.cmake writes it in DIR/changelog)", differs[:8], [])
    print(f"the release's URL, in all three: {url}")
    return None


BUILDS = {
    "fixtures": fixtures,
    "debian-root": in_debian_root(shared_root),
    "remove-debian-root": remove_shared_root,
    "debian": in_debian_root(debian_build, "autopkgtest"),
    "debian-cross": in_debian_root(lambda *build: debian_foreign(CROSS_HOST, True, *build)),
    "debian-i386": in_debian_root(lambda *build: debian_foreign(NATIVE_FOREIGN, False, *build)),
    "fedora": fedora,
    "arch": arch,
}


def main():
    kind, cmake, cpack, build_dir, maintainer = sys.argv[1:6]
    failures = []
    # Only Debian's suite runs in a root of its own, whose temporary folder
    # is its own too; outside the sources, since a source release made
    # meanwhile walks every folder in them, and would hold busy the /proc
    # that mmdebstrap mounts in its root, which it then cannot unmount.
    temporary = short_folder() if kind.startswith("debian") else contextlib.nullcontext()
    with scratch() as folder, temporary as outside:
        keep_inside(folder, temporary=False)
        if outside:
            os.chmod(outside, 0o755)
            os.environ["TMPDIR"] = outside
        try:
            if kind in WITHOUT_RELEASE:
                tarball, top = None, facts.load().source_release[:-len(".tar.gz")]
            else:
                tarball, top = make_source_release(cpack, build_dir, os.path.join(folder, "release"))
            status = BUILDS[kind](cmake, tarball, top, maintainer, folder, expecting(failures))
            if status is not None:
                return status
        except StepFailed as failure:
            failures.append(str(failure))
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

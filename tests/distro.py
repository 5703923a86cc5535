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
import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys

from pylib import facts
from testlib.checklist import SKIP, answer, expecting, scratch, short_folder
from testlib.distro_build import (FIXTURES, INSTALLER, JOBS, SOURCE_DIR, StepFailed, fortify_levels,
                                  keep_inside, make_source_release, missing_tools, packaging_files,
                                  run_step, spaceless, suite_summary)
from testlib.distro_debian import (CROSS_HOST, NATIVE_FOREIGN, debian_build, debian_foreign,
                                   in_debian_root, remove_shared_root, shared_root)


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


# What needs no release made: the packaging's text alone, and the shared
# root's making and removal.
WITHOUT_RELEASE = {"fixtures", "debian-root", "remove-debian-root"}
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

#!/usr/bin/env python3
"""Makes one of the release packages and checks what a user would get.

    package.py install|tarball|deb|rpm|zip|lintian|rpmlint CPACK BUILD_DIR [LAUNCHER...]

install is what `cmake --install` of a program linked to the system's
libraries puts in a prefix, as a distribution installs it; a static one
installs what the tarball holds. Each package must hold exactly its files,
in their places, and a checksum file beside it that `sha256sum -c` accepts; the program unpacked from it must
print the ten lines. The shipped README.md has no marks and no link to a
file it is not shipped with; the tarball's top folder is an entry of its
own; the zip's README.txt is what testlib/readme_txt.py asks. Each package's README
speaks of nothing its readers lack, nor of how to get the package they
have, and says what its own program needs from the system; the tarball's
and the zip's name the folder they really unpack to. The Debian package's
changelog signs each release at the start of its day, for NEWS.md's
releases and for days a calendar slip would move. `lintian` makes the
Debian package and fails on any error or warning that lintian reports,
`rpmlint` the same for the RPM, with the project's settings. Each Linux
package's name and label (the Debian architecture and the RPM's) are those
of the row of cmake/targets.txt for the processor its program is built for,
whose word size and byte order dpkg must also know for that label. The
Debian package depends on the C library from the oldest version that has
every version its program needs, by Debian's symbols file for its machine
where dpkg has it (the host's own, and i386's beside amd64's), and there as
dpkg-shlibdeps says too; README.md's table of downloads says so; its Installed-Size is the one dpkg-gencontrol counts. The RPM requires
each of those versions, as rpm's generator writes them, and owns its files
and the folders named for it, and no other. LAUNCHER runs the unpacked
program: the target's emulator, or Wine. Exits 77 (skipped) where a tool
the check needs is missing.
"""

import os
import re
import shutil
import subprocess
import sys
import tarfile
import zipfile

from testlib.checklist import SKIP, SOURCE_DIR, answer, last_lines, scratch, ten_lines
from testlib.package_metadata import (changelog_failures, depends_failures,
                                      installed_size_failures, label_failures, requires_failures,
                                      rpm_ownership_failures)
from testlib.readme_txt import readme_txt_failures
from testlib.release import sha256
from pylib import facts

FACTS = facts.load()

# Each check's generator, and the end of the package's name, by which it is
# found among the build's packages.
PACKAGES = {
    "tarball": ("TGZ", ".tar.gz"),
    "deb": ("DEB", ".deb"),
    "lintian": ("DEB", ".deb"),
    "rpm": ("RPM", ".rpm"),
    "rpmlint": ("RPM", ".rpm"),
    "zip": ("ZIP", ".zip"),
}

# A plain install has a README for an installed program and no licence,
# which a distribution's package carries in its copyright file. The tarball
# holds what a static build installs.
CONTENTS = {
    "install": ["bin/countloop", "share/doc/countloop/NEWS.md", "share/doc/countloop/README.md",
                "share/man/man1/countloop.1"],
    "tarball": ["bin/countloop", "share/doc/countloop/LICENSE", "share/doc/countloop/NEWS.md",
                "share/doc/countloop/README.md", "share/man/man1/countloop.1"],
    "deb": ["usr/bin/countloop", "usr/share/doc/countloop/NEWS.md",
            "usr/share/doc/countloop/README.md", "usr/share/doc/countloop/changelog.gz",
            "usr/share/doc/countloop/copyright", "usr/share/man/man1/countloop.1.gz"],
    "rpm": ["usr/bin/countloop", "usr/share/doc/countloop/NEWS.md",
            "usr/share/doc/countloop/README.md", "usr/share/licenses/countloop/LICENSE",
            "usr/share/man/man1/countloop.1.gz"],
    "zip": ["LICENSE.txt", "NEWS.txt", "README.txt", "countloop.exe"],
}

README = {"install": "share/doc/countloop/README.md", "tarball": "share/doc/countloop/README.md", "deb": "usr/share/doc/countloop/README.md",
          "rpm": "usr/share/doc/countloop/README.md"}

PROGRAM = {"install": "bin/countloop", "tarball": "bin/countloop", "deb": "usr/bin/countloop", "rpm": "usr/bin/countloop",
           "zip": "countloop.exe"}

RPMLINT_CONFIG = os.path.join(SOURCE_DIR, "packaging", "rpmlint.toml")

# What each package's README must not speak of, since its readers have none
# of it: the other platform's packages, building from source, and how to
# get the package they already have.
NOT_THEIRS = {
    "install": ["setup.exe", ".zip", "cmake", "--preset", "wine", "main.cpp", ".tar.gz", ".deb",
                ".rpm", "apt ", "dnf", "tarball", "statically", "self-contained"],
    "tarball": ["setup.exe", ".zip", "cmake", "--preset", "wine", "main.cpp", ".deb", "tar -x",
                "apt ", ".rpm", "dnf"],
    "deb": ["setup.exe", ".zip", "cmake", "--preset", "wine", "main.cpp", ".tar.gz", "apt install",
            "apt-get", "statically", ".rpm", "dnf"],
    "rpm": ["setup.exe", ".zip", "cmake", "--preset", "wine", "main.cpp", ".tar.gz", "apt ",
            "statically", ".deb", "dnf install"],
    "windows": [".deb", ".tar.gz", "cmake", "--preset", "wine", "main.cpp", "/dev/tty"],
}

# What each Linux package's README must say of its own program.
THEIRS = {
    "install": ["takes the C and C++ libraries from the system", "man countloop"],
    "tarball": ["self-contained", "linked statically"],
    "deb": ["takes the C library from the system"],
    "rpm": ["takes the C library from the system"],
}


def not_theirs_failures(text, readers):
    return [f"the README speaks of {word!r}, which its readers do not have"
            for word in NOT_THEIRS[readers] if word in text.lower()]


def theirs_failures(text, kind):
    prose = " ".join(text.split())
    return [f"the README does not say {words!r}" for words in THEIRS[kind]
            if words not in prose]


def make_package(kind, cpack, build_dir, into):
    """The package, made into INTO, which must hold it and its checksum
    alone, under the name the build's facts give it."""
    generator, ending = PACKAGES[kind]
    named = [name for name in FACTS.packages if name.endswith(ending)]
    if len(named) != 1:
        sys.exit(f"the build's facts name {FACTS.packages}, not one {ending} package")
    subprocess.run([cpack, "-G", generator, "--config", os.path.join(build_dir, "CPackConfig.cmake"),
                    "-B", into], check=True, stdout=subprocess.DEVNULL)
    made = sorted(set(os.listdir(into)) - {"_CPack_Packages"})
    if made != [named[0], named[0] + ".sha256"]:
        sys.exit(f"cpack made {made}, not {named[0]} and its checksum, as the build's facts say")
    return os.path.join(into, named[0])


def install(cpack, build_dir, prefix):
    """Runs `cmake --install` into PREFIX; returns its files, relative to it."""
    cmake = os.path.join(os.path.dirname(cpack), "cmake")
    subprocess.run([cmake, "--install", build_dir, "--prefix", prefix], check=True,
                   stdout=subprocess.DEVNULL)
    found = []
    for folder, _, files in os.walk(prefix):
        found += [os.path.relpath(os.path.join(folder, name), prefix) for name in files]
    return prefix, sorted(found)


def checksum_failures(package):
    """The .sha256 beside the package, in sha256sum's own format."""
    with open(package + ".sha256") as f:
        listed = f.read()
    wanted = f"{sha256(package)}  {os.path.basename(package)}\n"
    return [] if listed == wanted else [f"checksum file:\n  expected {wanted!r}\n  actual   {listed!r}"]


def unpack(kind, package, into):
    """Unpacks the package; returns its files, relative to its top."""
    if kind == "tarball":
        with tarfile.open(package) as archive:
            # Newer Pythons warn unless told how far to trust the archive.
            safe = {"filter": "data"} if hasattr(tarfile, "data_filter") else {}
            archive.extractall(into, **safe)
    elif kind == "zip":
        with zipfile.ZipFile(package) as archive:
            archive.extractall(into)
    elif kind == "rpm":
        os.makedirs(into)
        archive = subprocess.run(["rpm2cpio", package], check=True, capture_output=True).stdout
        subprocess.run(["cpio", "--extract", "--make-directories", "--quiet"], input=archive,
                       cwd=into, check=True)
    else:
        subprocess.run(["dpkg-deb", "--extract", package, into], check=True)
    found = []
    for folder, _, files in os.walk(into):
        found += [os.path.relpath(os.path.join(folder, name), into) for name in files]
    if kind not in ("deb", "rpm"):
        # Archives hold one folder named after the package.
        tops = {path.split(os.sep)[0] for path in found}
        if len(tops) != 1:
            sys.exit(f"expected one top folder, found {sorted(tops)}")
        into = os.path.join(into, tops.pop())
        found = [path.split(os.sep, 1)[1] for path in found]
    return into, sorted(found)


def shipped_readme_failures(path):
    """A shipped README reads cleanly: no marks meant for the build, and no
    link to a file that is not beside it."""
    with open(path) as f:
        text = f.read()
    failures = ["the shipped README.md has a mark: " + mark
                for mark in re.findall(r"<!--.*?-->", text)]
    folder = os.path.dirname(path)
    failures += [f"the shipped README.md links to {target}, which is not shipped"
                 for target in re.findall(r"\]\(([^)]+)\)", text)
                 if "://" not in target and not os.path.exists(os.path.join(folder, target))]
    return failures


def top_folder_failures(package):
    """The tarball's top folder is an entry of its own, so that unpacking it
    gives the folder its mode and time rather than the umask's and the
    clock's."""
    with tarfile.open(package) as archive:
        first = archive.getmembers()[0]
    if first.isdir() and "/" not in first.name.rstrip("/") and first.mode == 0o755:
        return []
    return [f"the tarball starts with {first.name!r}, mode {first.mode:o}, not its top folder"]


def check_lint(kind, package):
    """lintian's or rpmlint's errors and warnings; rpmlint exits 64 or 66
    when it reports errors, which its lines say."""
    if kind == "lintian":
        command, allowed = ["lintian", "--fail-on", "none", package], (0,)
    else:
        command, allowed = ["rpmlint", "--config", RPMLINT_CONFIG, package], (0, 64, 66)
    # lintian leaves files of its own in TMPDIR, which is kept in the
    # check's scratch, beside the package.
    report = subprocess.run(command, capture_output=True, text=True,
                            env=dict(os.environ, TMPDIR=os.path.dirname(package)))
    if report.returncode not in allowed:
        return answer([f"{command[0]} exited {report.returncode}:\n{last_lines(report.stderr)}"])
    return answer([line for line in report.stdout.splitlines()
                   if re.match(r"(\S+: )?[EW]: ", line)])


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in [*PACKAGES, "install"]:
        sys.exit(__doc__)
    kind, cpack, build_dir, launcher = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    debian_tools = ["gzip", "dpkg-deb", "dpkg-architecture", "dpkg-shlibdeps", "dpkg-gencontrol"]
    rpm_tools = ["gzip", "rpmbuild", "rpm", "rpm2cpio", "cpio"]
    needed = {"deb": debian_tools, "lintian": debian_tools + ["lintian"], "rpm": rpm_tools,
              "rpmlint": rpm_tools + ["rpmlint"]}.get(kind, [])
    missing = [tool for tool in needed if shutil.which(tool) is None]
    if missing:
        print(f"not installed: {' '.join(missing)}")
        return SKIP

    with scratch() as folder:
        if kind in ("rpm", "rpmlint"):
            # rpm keeps a database under the home folder, and rpmlint a
            # spelling dictionary, so they get one of their own.
            os.environ["HOME"] = os.path.join(folder, "home")
            os.mkdir(os.environ["HOME"])
        if kind == "install":
            package = None
            failures = []
            top, found = install(cpack, build_dir, os.path.join(folder, "installed"))
        else:
            package = make_package(kind, cpack, build_dir, os.path.join(folder, "made"))
            if kind in ("lintian", "rpmlint"):
                return check_lint(kind, package)
            failures = checksum_failures(package)
            top, found = unpack(kind, package, os.path.join(folder, "unpacked"))
        if kind == "tarball":
            _, wanted = install(cpack, build_dir, os.path.join(folder, "installed"))
            if wanted != CONTENTS[kind]:
                failures.append(f"a static build installs {wanted}, not {CONTENTS[kind]}")
        wanted = CONTENTS[kind]
        if found != wanted:
            failures.append(f"files:\n  expected {wanted}\n  actual   {found}")
            program = None
        else:
            program = os.path.join(top, PROGRAM[kind])

        output = ten_lines("windows" if kind == "zip" else "posix")
        if program is not None and kind not in ("zip", "install"):
            failures += label_failures(kind, package, program)
        if program is not None and kind == "rpm":
            failures += rpm_ownership_failures(package, found)
        if program is not None and kind == "deb":
            # Counted before the changelog's check writes beside the files.
            failures += installed_size_failures(package, top, folder)
            failures += depends_failures(package, program, os.path.join(folder, "shlibdeps"))
            failures += changelog_failures(package, top)
        if program is not None and kind == "rpm":
            failures += requires_failures(package, program)
        if program is not None:
            run = subprocess.run(launcher + [program], capture_output=True, timeout=60,
                                 stdin=subprocess.DEVNULL, start_new_session=True)
            if (run.returncode, run.stdout, run.stderr) != (0, output, b""):
                failures.append(f"the unpacked program gave exit {run.returncode}, "
                                f"stdout {run.stdout!r}, stderr {run.stderr!r}")
        if kind in README and README[kind] in found:
            readme = os.path.join(top, README[kind])
            failures += shipped_readme_failures(readme)
            with open(readme) as f:
                text = f.read()
            failures += not_theirs_failures(text, kind) + theirs_failures(text, kind)
            if kind == "tarball":
                # The command that runs the unpacked program names the
                # folder the tarball really has.
                command = f"{os.path.basename(top)}/{PROGRAM[kind]}\n"
                if command not in text:
                    failures.append(f"the README does not run {command.strip()}")
        if kind == "tarball":
            failures += top_folder_failures(package)
        if kind == "zip" and "README.txt" in found:
            with open(os.path.join(top, "README.txt"), "rb") as f:
                text = f.read()
            failures += ["README.txt: " + failure
                         for failure in readme_txt_failures(text, FACTS.version)]
            failures += not_theirs_failures(text.decode(errors="replace"), "windows")
            # The folder it says to go into is the one the zip really has.
            if f"    cd {os.path.basename(top)}\r\n".encode() not in text:
                failures.append(f"README.txt does not say to cd {os.path.basename(top)}")

    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

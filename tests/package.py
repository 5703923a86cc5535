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

import datetime
import email.utils
import gzip
import os
import re
import shutil
import subprocess
import sys
import tarfile
import zipfile

from testlib.checklist import SKIP, SOURCE_DIR, answer, expecting, last_lines, scratch, ten_lines
from testlib.elf_header import elf_identity
from testlib.readme_txt import readme_txt_failures
from testlib.release import sha256
from pylib import facts
from pylib.c_locale import c_locale

FACTS = facts.load()

# Each check's generator, and the end of the package's name, by which it is
# found among the build's packages; a Linux package's place in a row's.
PACKAGES = {
    "tarball": ("TGZ", ".tar.gz"),
    "deb": ("DEB", ".deb"),
    "lintian": ("DEB", ".deb"),
    "rpm": ("RPM", ".rpm"),
    "rpmlint": ("RPM", ".rpm"),
    "zip": ("ZIP", ".zip"),
}
IN_ROW = {"tarball": 0, "deb": 1, "rpm": 2}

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


# Release days whose count from 1970 a slip in the calendar's rule gets
# wrong: the ends of February, leap days, and century years that are and
# are not leap years.
RELEASE_DAYS = ["1970-01-01", "2000-02-28", "2000-02-29", "2000-03-01", "2023-02-28",
                "2023-03-01", "2024-02-29", "2100-02-28", "2100-03-01", "2026-01-31"]


def start_of_day(day):
    """DAY's start in UTC, as Debian's changelog writes a time."""
    return email.utils.format_datetime(
        datetime.datetime.strptime(day, "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc))


def changelog_times(text):
    return re.findall(r"^ -- .*  (.+)$", text, re.MULTILINE)


def changelog_failures(package, into):
    """The packaged changelog signs the newest release at the start of its
    day in NEWS.md, and the changelog maker, which the fallback source date
    shares the day count with, does so for RELEASE_DAYS too."""
    failures = []
    with gzip.open(os.path.join(into, "usr/share/doc/countloop/changelog.gz"), "rt") as f:
        packaged = changelog_times(f.read())
    with open(os.path.join(SOURCE_DIR, "NEWS.md")) as f:
        newest = re.search(r"^## \S+ \((\S+)\)$", f.read(), re.MULTILINE).group(1)
    if packaged[:1] != [start_of_day(newest)]:
        failures.append(f"the changelog's newest entry is signed {packaged[:1]}, "
                        f"not at the start of {newest}")
    news = os.path.join(into, "NEWS.md")
    with open(news, "w") as f:
        f.write("# news\n" + "".join(f"\n## 0.{number} ({day})\n\n- A release.\n"
                                     for number, day in enumerate(RELEASE_DAYS)))
    script = os.path.join(into, "changelog.cmake")
    made = os.path.join(into, "changelog")
    with open(script, "w") as f:
        f.write(f'cmake_minimum_required(VERSION 3.25)\n'
                f'include("{SOURCE_DIR}/cmake/DebianChangelog.cmake")\n'
                f'countloop_changelog(debian "{news}" countloop "A <a@example.org>" "" "{made}")\n')
    subprocess.run(["cmake", "-P", script], check=True, capture_output=True)
    with open(made) as f:
        signed = changelog_times(f.read())
    wrong = [(day, time) for day, time in zip(RELEASE_DAYS, signed) if time != start_of_day(day)]
    if len(signed) != len(RELEASE_DAYS):
        failures.append(f"the changelog made for {len(RELEASE_DAYS)} releases has "
                        f"{len(signed)} entries")
    elif wrong:
        failures.append(f"the changelog signs {len(wrong)} of {len(RELEASE_DAYS)} releases "
                        f"on another day: the one of {wrong[0][0]} {wrong[0][1]!r}")
    return failures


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


def readelf(*args):
    return subprocess.run(["readelf", "--wide", *args], check=True, capture_output=True,
                          text=True, env=c_locale()).stdout


def label_failures(kind, package, program):
    """The package's name and label against the row for its program's
    processor."""
    bits, order, machine = elf_identity(program)
    row = FACTS.target(machine=machine)
    if row is None:
        return [f"no row of cmake/targets.txt has e_machine {machine}, the program's"]
    failures = []
    expect = expecting(failures)
    name = os.path.basename(package)
    expect(f"the package's name, for e_machine {machine}", name, row["packages"][IN_ROW[kind]])
    if kind == "deb":
        field = subprocess.run(["dpkg-deb", "--field", package, "Architecture"], check=True,
                               capture_output=True, text=True).stdout.strip()
        expect("the Debian package's Architecture", field, row["name"])
        expect("the end of the Debian package's name, which is its Architecture's",
               name[-len(field) - 5:], f"_{field}.deb")
        known = subprocess.run(["dpkg-architecture", "--host-arch", field, "--query",
                                "DEB_HOST_ARCH_BITS"], capture_output=True, text=True)
        endian = subprocess.run(["dpkg-architecture", "--host-arch", field, "--query",
                                 "DEB_HOST_ARCH_ENDIAN"], capture_output=True, text=True)
        expect(f"dpkg's word size and byte order for {field}",
               (known.stdout.strip(), endian.stdout.strip()), (str(bits), order))
    elif kind == "rpm":
        arch = subprocess.run(["rpm", "--query", "--package", "--queryformat", "%{ARCH}",
                               package], check=True, capture_output=True, text=True).stdout
        expect("the RPM's architecture", arch, row["rpm"])
        expect("the end of the RPM's name, which is its architecture's", name[-len(arch) - 5:],
               f".{arch}.rpm")
    return failures


def owned_folders(files):
    """The folders a package of FILES may own: those on the way to them that
    are named for it. The others (/usr/share/doc, /usr/share/licenses and
    the like) every system has already, and a second owner would keep them
    from going with the package that made them."""
    folders = set()
    for path in files:
        parts = path.split("/")[:-1]
        folders.update("/".join(parts[:end]) for end in range(1, len(parts) + 1)
                       if "countloop" in parts[end - 1])
    return folders


def rpm_ownership_failures(package, files):
    """Everything the RPM owns, folders included, as rpm itself lists it."""
    listed = subprocess.run(["rpm", "--query", "--package", "--queryformat", "[%{FILENAMES}\n]",
                             package], check=True, capture_output=True, text=True).stdout
    owned = {path.lstrip("/") for path in listed.splitlines()}
    allowed = set(files) | owned_folders(files)
    failures = []
    if owned - allowed:
        failures.append(f"the RPM owns what is not its own: {sorted(owned - allowed)}")
    if allowed - owned:
        failures.append(f"the RPM does not own {sorted(allowed - owned)}")
    return failures


def installed_size_failures(package, tree, scratch_folder):
    """Installed-Size as dpkg-gencontrol itself counts it over the unpacked
    TREE, from a control file that names the package and nothing else."""
    source = os.path.join(scratch_folder, "gencontrol")
    os.makedirs(os.path.join(source, "debian"))
    with open(os.path.join(source, "debian", "control"), "w") as f:
        f.write("Source: countloop\nMaintainer: A <a@example.org>\n\n"
                "Package: countloop\nArchitecture: any\nDescription: d\n d\n")
    with open(os.path.join(source, "debian", "changelog"), "w") as f:
        f.write("countloop (0) unstable; urgency=low\n\n  * d\n\n"
                " -- A <a@example.org>  Thu, 01 Jan 1970 00:00:00 +0000\n")
    counted = subprocess.run(["dpkg-gencontrol", f"-P{tree}", "-O"], cwd=source, check=True,
                             capture_output=True, text=True).stdout
    field = subprocess.run(["dpkg-deb", "--field", package, "Installed-Size"], check=True,
                           capture_output=True, text=True).stdout.strip()
    failures = []
    expecting(failures)("the Debian package's Installed-Size, as dpkg counts it", field,
                        re.search(r"^Installed-Size: (\d+)$", counted, re.MULTILINE).group(1))
    return failures


def version_needs(program):
    """The (library, version) pairs the program needs, from its version needs."""
    needs, library = [], None
    for line in readelf("--version-info", program).splitlines():
        if match := re.search(r"File: (\S+)", line):
            library = match.group(1)
        elif (match := re.search(r"Name: (\S+)", line)) and library is not None:
            needs.append((library, match.group(1)))
    return needs


def libc6_symbols(arch):
    """The symbols file of ARCH's libc6, where dpkg has it installed: the
    host's, or another machine's that multiarch installs beside it, as
    i386's beside amd64's; None elsewhere."""
    return subprocess.run(["dpkg-query", "--control-path", f"libc6:{arch}", "symbols"],
                          capture_output=True, text=True).stdout.strip() or None


def symbols_file_versions(arch, host):
    """Each glibc version node's first release, from ARCH's libc6 symbols
    file, or else the HOST's, which knows those whose names say none, such
    as GLIBC_ABI_DT_RELR; None where there is no such file."""
    path = libc6_symbols(arch) or libc6_symbols(host)
    if not path:
        return None
    with open(path) as f:
        return dict(re.findall(r"^ (GLIBC_\S+)@\1 (\S+)", f.read(), re.MULTILINE))


def oldest_glibc(program, nodes):
    """The oldest glibc that has every version the program needs: the
    symbols file's, or for another machine's older first versions, which it
    lacks, the one the name gives; raises ValueError for a version that
    neither gives."""
    versions = []
    for _, node in version_needs(program):
        version = nodes.get(node) or node[len("GLIBC_"):]
        if not re.fullmatch(r"\d+(\.\d+)+", version):
            raise ValueError(f"the program needs {node}, which names no glibc version")
        versions.append(version)
    return max(versions, key=lambda text: [int(part) for part in text.split(".")])


def shlibdeps(program, into, arch):
    """dpkg-shlibdeps's Depends for PROGRAM, built for ARCH, which it can
    tell only where that machine's C library is among the installed
    packages."""
    os.makedirs(os.path.join(into, "debian"))
    with open(os.path.join(into, "debian", "control"), "w") as f:
        f.write("Source: countloop\n\nPackage: countloop\nArchitecture: any\n")
    answer = subprocess.run(["dpkg-shlibdeps", "-O", program], cwd=into, check=True,
                            capture_output=True, text=True,
                            env=dict(os.environ, DEB_HOST_ARCH=arch)).stdout
    return answer.strip().removeprefix("shlibs:Depends=")


def readme_glibc(arch):
    """What README.md's table of downloads says the packages of ARCH need."""
    with open(os.path.join(SOURCE_DIR, "README.md")) as f:
        rows = [row for row in re.findall(r"^\|.*\|$", f.read(), re.MULTILINE)
                if f"_{arch}.deb`" in row]
    return rows[0].strip("|").split("|")[-1].strip() if len(rows) == 1 else f"{len(rows)} rows"


def depends_failures(package, program, into):
    """The C library from the oldest version that has all the program needs,
    by the symbols file, and no C++ library, which is built in; where the
    package's machine has its C library installed, the host's and any that
    multiarch installs beside it, as dpkg-shlibdeps says too; and README.md's
    table of downloads saying so."""
    field = subprocess.run(["dpkg-deb", "--field", package, "Depends"], check=True,
                           capture_output=True, text=True).stdout.strip()
    arch = subprocess.run(["dpkg-deb", "--field", package, "Architecture"], check=True,
                          capture_output=True, text=True).stdout.strip()
    host = subprocess.run(["dpkg", "--print-architecture"], check=True, capture_output=True,
                          text=True).stdout.strip()
    nodes = symbols_file_versions(arch, host)
    if nodes is None:
        return ["the host has no symbols file of libc6 to check the Depends against"]
    try:
        oldest = oldest_glibc(program, nodes)
    except ValueError as error:
        return [str(error)]
    failures = []
    expect = expecting(failures)
    expect("the Debian package's Depends", field, f"libc6 (>= {oldest})")
    if libc6_symbols(arch):
        expect("the Debian package's Depends, by dpkg-shlibdeps", field,
               shlibdeps(program, into, arch))
    else:
        print(f"libc6:{arch} is not installed: dpkg-shlibdeps cannot check the Depends")
    expect(f"README.md's table of downloads on the {arch} packages' C library",
           readme_glibc(arch), f"glibc {oldest} or later")
    return failures


def requires_failures(package, program):
    """Each version of a library the program needs is a Requires, as rpm's
    own dependency generator writes it."""
    requires = subprocess.run(["rpm", "--query", "--package", "--requires", package], check=True,
                              capture_output=True, text=True).stdout.splitlines()
    missing = [f"{library}({node})" for library, node in version_needs(program)
               if not any(line.startswith(f"{library}({node})") for line in requires)]
    if not missing:
        return []
    return [f"the RPM does not require {', '.join(missing)}, which its program needs; "
            f"it requires only {', '.join(requires)}"]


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

"""What dpkg and rpm say of a Linux package that package.py made: its name
and label against the row of cmake/targets.txt for its program's processor,
the C library it depends on, what the RPM requires and owns, the Debian
package's Installed-Size and its changelog's signing times."""

import datetime
import email.utils
import gzip
import os
import re
import subprocess

from pylib import facts
from pylib.c_locale import c_locale
from testlib.checklist import SOURCE_DIR, expecting
from testlib.elf_header import elf_identity

FACTS = facts.load()
# A Linux package's place in a row's packages.
IN_ROW = {"tarball": 0, "deb": 1, "rpm": 2}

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

#!/usr/bin/env python3
"""Checks that the README and the man page show what the program prints,
that every line of code the README quotes stands in main.cpp as it is
there, that README.md and HACKING.md name the oldest Python the tests take
and package names that carry the project's version, that the caption they
name is the one the build read from main.cpp and the home page README.md
links to the project's, that the
Debian packages they name are the install scripts', that the README's table
of downloads names each target's packages as the build names them, in the
table's order, and the Windows installer and zip, and that the release notes, from which the Debian and RPM
changelogs are made, have the project's version as their newest release,
name every target of the table, and say what the first release shipped.

    docs.py SOURCE_DIR PYTHON_MINIMUM [LAUNCHER...] PROGRAM
"""

import os
import pathlib
import re
import subprocess
import sys

from pylib import facts
from testlib import installer_status
from testlib.checklist import answer, expecting

# What the first release's entry says it ships as, whatever the targets.
FIRST_RELEASE_SHIPS = ["Windows zip", "installer", "tarball", "Debian package", "RPM",
                       "source release"]


def quoted_code_failures(readme, program_source):
    """Each C++ block of the README is a run of main.cpp's lines, exactly."""
    lines = program_source.splitlines()
    failures = []
    for block in re.findall(r"^```cpp\n(.*?)^```$", readme, re.MULTILINE | re.DOTALL):
        quoted = block.splitlines()
        if not any(lines[at:at + len(quoted)] == quoted for at in range(len(lines))):
            failures.append("README.md quotes code that main.cpp does not have as it is:\n"
                            + block)
    return failures


def caption_failures(source):
    """Every site name the documents give, but in a URL, is the caption
    main.cpp sets."""
    caption = facts.load().caption
    failures = []
    for name in ("README.md", "HACKING.md"):
        named = set(re.findall(r"(?<![/\w.-])www\.[a-z0-9.-]*[a-z0-9]",
                               (source / name).read_text()))
        if named != {caption} and not (name == "HACKING.md" and not named):
            failures.append(f"{name} names the caption {sorted(named)}; main.cpp sets "
                            f"{caption!r}")
    return failures


def homepage_failures(readme, homepage):
    """README.md names the home page the build gives the packages, and links
    to no other page."""
    urls = set(re.findall(r"[a-z]+://[^\s<>()`]+", readme))
    if urls != {homepage}:
        return [f"README.md links to {sorted(urls)}; the home page is {homepage!r} alone"]
    return []


def installer_status_failures(source):
    """The table of exit statuses in the installer's rules is the list in
    installer_status.h, row for row."""
    rules = (source / "packaging/windows/installer-rules.md").read_text()
    table = [(int(code), meaning) for code, meaning in
             re.findall(r"^\| (\d+) \| (.*) \|$", rules, re.MULTILINE)]
    listed = [(status.code, status.meaning) for status in installer_status.statuses()]
    if not listed:
        return ["packaging/windows/installer_status.h lists no exit status"]
    failures = []
    expecting(failures)("installer-rules.md's table of exit statuses", table, listed)
    return failures


def news_failures(text, version, targets):
    """The newest release is VERSION; the releases' entries name each of
    TARGETS by its Debian architecture, so that a new target is news; the
    first release's says what it shipped as."""
    releases = re.findall(r"^## (\S+) \(\d{4}-\d\d-\d\d\)\n\n((?:- .*\n(?:  .*\n)*)+)", text,
                          re.MULTILINE)
    if not releases:
        return ["NEWS.md has no release of the form '## VERSION (YYYY-MM-DD)' with items"]
    failures = []
    if releases[0][0] != version:
        failures.append(f"NEWS.md's newest release is {releases[0][0]}, not version {version}")
    told = " ".join(" ".join(items.split()) for _, items in releases)
    failures += [f"NEWS.md names no release with the {row['name']} target"
                 for row in targets if not re.search(rf"\b{re.escape(row['name'])}\b", told)]
    first = " ".join(releases[-1][1].split())
    failures += [f"NEWS.md's first release, {releases[-1][0]}, does not say it ships a {kind}"
                 for kind in FIRST_RELEASE_SHIPS if kind not in first]
    return failures


def installed_by(script):
    """The Debian packages an install script passes to install-packages.sh."""
    text = script.read_text().replace("\\\n", " ")
    command = re.search(r"install-packages\.sh\"? (.*)", text).group(1).split()
    return [word for word in command if not word.startswith("--")]


def split_list(text):
    """ "a, b and c" as [a, b, c]. """
    return [word.strip("`") for word in re.split(r",\s*|\s+and\s+", " ".join(text.split()))]


def package_failures(source, readme, hacking):
    """The packages the documents name are those the install scripts install."""
    tools = installed_by(source / "scripts/install-tools.sh")
    windows = installed_by(source / "scripts/install-windows-tools.sh")
    failures = []
    listed = re.search(r"installs\s+Debian's\s+(.*?);", hacking, re.DOTALL)
    if not listed or split_list(listed.group(1)) != windows:
        failures.append(f"HACKING.md says install-windows-tools.sh installs "
                        f"{split_list(listed.group(1)) if listed else 'nothing'}; it installs "
                        f"{windows}")
    # Every other list of two or more of Debian's packages names some the
    # scripts install.
    package = r"[a-z0-9][a-z0-9+.:-]*[a-z0-9+]"
    lists = rf"Debian's\s+((?:{package},?\s+)+and\s+{package})"
    for name, text in (("README.md", readme), ("HACKING.md", hacking)):
        found = [word for match in re.findall(lists, text) for word in split_list(match)]
        if name == "README.md" and not found:
            failures.append("README.md names none of Debian's packages to build with")
        failures += [f"{name} names Debian's {word}, which neither install script installs"
                     for word in found if word not in tools + windows]
    return failures


def main():
    known = facts.load()
    version = known.version
    source, python_minimum = pathlib.Path(sys.argv[1]), sys.argv[2]
    output = subprocess.run(sys.argv[3:], check=True, capture_output=True, text=True,
                            start_new_session=True).stdout
    places = {
        "README.md": "```text\n" + output + "```\n",
        "doc/countloop.1.in": ".nf\n" + output + ".fi\n",
    }
    failures = [f"{name} does not show the output:\n{output}"
                for name, block in places.items() if block not in (source / name).read_text()]
    readme = (source / "README.md").read_text()
    hacking = (source / "HACKING.md").read_text()
    failures += quoted_code_failures(readme, (source / "main.cpp").read_text())
    for name, text in (("README.md", readme), ("HACKING.md", hacking)):
        pythons = re.findall(r"Python (\d+\.\d+)", text)
        if set(pythons) != {python_minimum}:
            failures.append(f"{name} names Python {sorted(set(pythons))}; the tests take "
                            f"{python_minimum} or later")
        failures += [f"{name} names {found}, not version {version}"
                     for found in re.findall(r"countloop[-_ ]\d[\d.]*\d", text)
                     if found[len("countloop-"):] != version]
    failures += caption_failures(source) + package_failures(source, readme, hacking)
    failures += homepage_failures(readme, known.homepage) + installer_status_failures(source)
    rows = [re.findall(r"`([^`]+)`", row)
            for row in re.findall(r"^\| .* \|$", readme, re.MULTILINE) if "countloop" in row]
    listed = [row for row in rows if any(name.endswith(".deb") for name in row)]
    wanted = [row["packages"] for row in known.targets]
    if len(listed) != len(wanted):
        failures.append(f"README.md's table of Linux downloads has {len(listed)} rows, not "
                        f"{len(wanted)}, one for each target")
    expect = expecting(failures)
    for number, (row, names) in enumerate(zip(listed, wanted), 1):
        expect(f"README.md's table of Linux downloads, row {number}", row, names)
    expect("README.md's table of Windows downloads",
           [row for row in rows if any(name in (known.installer, known.zip) for name in row)],
           [[known.installer], [known.zip]])
    news = (source / "NEWS.md").read_text()
    failures += news_failures(news, version, known.targets)
    # The manual's date is the newest release's day, as the winget manifest's is.
    manual = pathlib.Path(os.environ["COUNTLOOP_FACTS"]).parent / "countloop.1"
    dated = re.search(r"^\.TH \S+ \S+ (\S+)", manual.read_text(), re.MULTILINE)
    newest = re.search(r"^## \S+ \((\S+)\)$", news, re.MULTILINE)
    if not dated:
        failures.append(f"{manual} has no date in its .TH line")
    elif newest and dated.group(1) != newest.group(1):
        failures.append(f"the manual is dated {dated.group(1)}, the newest release "
                        f"{newest.group(1)}")
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

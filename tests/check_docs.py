#!/usr/bin/env python3
"""Checks that the README and the man page show what the program prints,
that every line of code the README quotes stands in main.cpp as it is
there, that the README names the oldest Python the tests take, that the
package names in the README carry the project's version, and that the
newest release in the release notes, from which the Debian changelog is
made, is the project's version, and that the README's table of downloads
names each target of cmake/targets.txt's packages, in its order.

    check_docs.py VERSION SOURCE_DIR PYTHON_MINIMUM [LAUNCHER...] PROGRAM
"""

import pathlib
import re
import subprocess
import sys
from checklist import answer, expecting
from targets import targets


def newest_news(text):
    """The newest release in NEWS.md: version, date and its items."""
    match = re.search(r"^## (\S+) \((\d{4}-\d\d-\d\d)\)\n\n((?:- .*\n(?:  .*\n)*)+)", text,
                      re.MULTILINE)
    if not match:
        return None
    items = [" ".join(item.split()) for item in re.split(r"^- ", match.group(3), flags=re.MULTILINE)]
    return match.group(1), match.group(2), [item for item in items if item]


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


def main():
    version, source, python_minimum = sys.argv[1], pathlib.Path(sys.argv[2]), sys.argv[3]
    output = subprocess.run(sys.argv[4:], check=True, capture_output=True, text=True,
                            start_new_session=True).stdout
    places = {
        "README.md": "```text\n" + output + "```\n",
        "doc/countloop.1.in": ".nf\n" + output + ".fi\n",
    }
    failures = [f"{name} does not show the output:\n{output}"
                for name, block in places.items() if block not in (source / name).read_text()]
    readme = (source / "README.md").read_text()
    failures += quoted_code_failures(readme, (source / "main.cpp").read_text())
    pythons = re.findall(r"Python (\d+\.\d+) or later", readme)
    if pythons != [python_minimum]:
        failures.append(f"README.md names Python {pythons} or later; the tests take "
                        f"{python_minimum} or later")
    failures += [f"README.md names {name}, not version {version}"
                 for name in re.findall(r"countloop[-_ ]\d[\d.]*\d", readme)
                 if name[len("countloop-"):] != version]
    listed = [re.findall(r"`([^`]+)`", row)
              for row in re.findall(r"^\| .* \|$", readme, re.MULTILINE) if "countloop" in row]
    wanted = [[f"countloop-{version}-Linux-{row['cpu']}.tar.gz",
               f"countloop_{version}_{row['name']}.deb",
               f"countloop-{version}-1.{row['rpm']}.rpm"] for row in targets()]
    if len(listed) != len(wanted):
        failures.append(f"README.md's table of downloads has {len(listed)} rows, not "
                        f"{len(wanted)}, one for each target")
    expect = expecting(failures)
    for number, (row, names) in enumerate(zip(listed, wanted), 1):
        expect(f"README.md's table of downloads, row {number}", row, names)
    news = newest_news((source / "NEWS.md").read_text())
    if news is None:
        failures.append("NEWS.md has no release of the form '## VERSION (YYYY-MM-DD)' with items")
    elif news[0] != version:
        failures.append(f"NEWS.md's newest release is {news[0]}, not version {version}")
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

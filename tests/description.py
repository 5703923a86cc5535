#!/usr/bin/env python3
"""Checks that the distributions' packaging in tests/distros/ describes the
package as the build does (cmake/Packaging.cmake, through the facts file):
the Debian control's summary and description, the RPM recipe's Summary and
%description, the PKGBUILD's pkgdesc, each with the words of the build's,
wrapped as each format wraps; and that each names the build's home page.

    description.py SOURCE_DIR
"""

import os
import re
import sys

from pylib import facts
from testlib.checklist import answer, expecting


def words(text):
    return " ".join(text.split())


def debian(text):
    """The summary, the description and the home page of a control file."""
    found = re.search(r"^Description: (.*)\n((?: .*\n?)*)", text, re.MULTILINE)
    homepage = re.search(r"^Homepage: (\S+)$", text, re.MULTILINE)
    return (found[1] if found else None,
            words(re.sub(r"(?m)^ \.$", "", found[2])) if found else None,
            homepage[1] if homepage else None)


def rpm(text):
    summary = re.search(r"^Summary: +(.*)$", text, re.MULTILINE)
    description = re.search(r"^%description\n(.*?)\n\n", text, re.MULTILINE | re.DOTALL)
    homepage = re.search(r"^URL: +(\S+)$", text, re.MULTILINE)
    return (summary[1] if summary else None, words(description[1]) if description else None,
            homepage[1] if homepage else None)


def arch(text):
    summary = re.search(r"^pkgdesc='(.*)'$", text, re.MULTILINE)
    homepage = re.search(r"^url='(.*)'$", text, re.MULTILINE)
    return summary[1] if summary else None, homepage[1] if homepage else None


def main():
    distros = os.path.join(sys.argv[1], "tests", "distros")
    known = facts.load()
    capitalised = known.summary[:1].upper() + known.summary[1:]

    def read(path):
        with open(os.path.join(distros, path)) as f:
            return f.read()

    failures = []
    expect = expecting(failures)
    expect("debian/control's summary, description and home page", debian(read("debian/control")),
           (known.summary, known.description, known.homepage))
    expect("the RPM recipe's Summary, %description and URL",
           rpm(read("fedora/countloop.rpm-recipe")),
           (capitalised, known.description, known.homepage))
    expect("the PKGBUILD's pkgdesc and url", arch(read("arch/PKGBUILD")),
           (capitalised, known.homepage))
    expect("debian/watch's folder, under the home page",
           read("debian/watch").splitlines()[-1].startswith(known.homepage), True)
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

"""What the build knows, as CMake wrote it at configure time into
countloop-facts.json in the build tree (cmake/Facts.cmake): the version, the
caption, the release day, the packages' file names as CPack makes them, the
manifests' names, the release URL, the installer's Apps & Features key and
the table of Linux targets.

The tests read their build's facts from COUNTLOOP_FACTS, which CTest sets;
the scripts name a build folder. Shell scripts ask by name:

    python3 -m pylib.facts BUILD_DIR|FILE FACT [COLUMN...]

prints FACT: a text as it is, a list an item a line; for "targets", the
COLUMNs named of each row, a row a line, a list's items as words.
"""

import json
import os
import sys

FILE_NAME = "countloop-facts.json"


class Facts(dict):
    """The facts file's object, with its keys as attributes too."""

    def __getattr__(self, name):
        try:
            return self[name]
        except KeyError:
            raise AttributeError(name) from None

    def target(self, **wanted):
        """The row of the table whose columns have the WANTED values, or None."""
        return next((row for row in self.targets
                     if all(str(row[column]) == str(value) for column, value in wanted.items())),
                    None)


def load(build_dir=None):
    """The facts of BUILD_DIR (or in the facts file it names), or, with
    none, of the build the tests run in."""
    if build_dir is None:
        path = os.environ.get("COUNTLOOP_FACTS")
        if not path:
            raise RuntimeError("COUNTLOOP_FACTS names no facts file; CTest sets it, or give a "
                               "build folder")
    elif os.path.isdir(build_dir):
        path = os.path.join(build_dir, FILE_NAME)
    else:
        path = build_dir
    with open(path) as f:
        return Facts(json.load(f))


def main(arguments):
    if len(arguments) < 2:
        sys.exit(__doc__)
    build_dir, name, *columns = arguments
    try:
        facts = load(build_dir)
    except FileNotFoundError:
        sys.exit(f"pylib.facts: no {FILE_NAME} in {build_dir}; configure it first")
    if name not in facts:
        sys.exit(f"pylib.facts: no fact {name!r}; there are {', '.join(sorted(facts))}")
    value = facts[name]
    if name == "targets":
        if not columns:
            sys.exit("pylib.facts: targets needs the columns to print")
        for row in value:
            cells = [row[column] for column in columns]
            print(" ".join(" ".join(cell) if isinstance(cell, list) else str(cell)
                           for cell in cells))
    elif isinstance(value, list):
        for item in value:
            print(item)
    elif value is not None:
        print(value)


if __name__ == "__main__":
    main(sys.argv[1:])

#!/usr/bin/env python3
"""Checks, under Wine, what the Windows installer does to a user's machine:
each row of testlib/installer_rows.py's tables is a test of its own,
installer.NAME, in a fresh prefix of its own that it removes when done.

    installer.py --list
    installer.py prepare FOLDER CPACK BUILD_DIR
    installer.py resources FOLDER
    installer.py row NAME FOLDER
    installer.py clean-up FOLDER

prepare, the rows' fixture, makes into FOLDER once what they share: cpack's
zip and installer, a second version's installer that makensis makes from
cpack's script, its README.txt and NEWS.txt changed, for upgrades and
downgrades, the same with the stopping helper in it, and the prefix each
row's is copied from; clean-up removes them, but for each row's log, which
holds every command its row ran. resources checks that the installer's
manifest asks for no elevation and its version resources. --list names the
rows CTest has from its configure: all but the soak's (below) and, outside
a checkout, the commit's.

An install row installs silently, checks the files, the Apps & Features
entry, the user's PATH and, where Wine can show it, that `cmd /c countloop`
runs the program by name; installs again, perhaps naming the folder another
way, and checks that nothing changed; perhaps runs an uninstaller that is
not the install's own and checks that it changes nothing; perhaps moves;
uninstalls silently through the entry's QuietUninstallString; and checks
that nothing named countloop is left and that the user's PATH is back to
the byte. A failed install or move must exit 2 and leave everything as it
was. Sequences of steps, one that takes every kind and seeded ones, are
compared with testlib/installer_model.py after each step: the fixed seed's,
the commit's (installer.sequence-commit, which names its seed as it runs)
and, while COUNTLOOP_INSTALLER_SOAK=SEED:STEPS is set where CTest runs, the
soak's, installer.sequence-soak. Each exits 77 (skipped) where makensis is
missing, or a row's tool.
"""

import os
import shutil
import sys

from testlib.checklist import SKIP, SOURCE_DIR, answer, expecting, remove_scratch
from testlib.installer_checks import check_failed_install, check_failed_move, check_install
from testlib.installer_made import ICON, INSTALLERS, MADE, SETUP_STRINGS, load, make, save
from testlib.installer_rows import FAILED_INSTALLS, FAILED_MOVES, ROWS, SCENARIOS, SEQUENCES
from testlib.installer_sequences import COMMIT, SOAK, ToolMissing, Unseeded, check_sequence
from testlib.program_resources import resource_failures
from testlib.wine_prefix import WineFailed, fresh_prefix, template_prefix

# What the fixture makes in its folder, beside the rows' prefixes: the
# release, with MADE in it, and the template prefix.
RELEASE, TEMPLATE = "release", "template"


def rows():
    """Every row's name, the sequences first: they take longest."""
    return [*SEQUENCES, *SCENARIOS, *ROWS, *FAILED_INSTALLS, *FAILED_MOVES]


def listed():
    """The rows CTest has from its configure."""
    on_demand = {SOAK} | (set() if os.path.exists(os.path.join(SOURCE_DIR, ".git")) else {COMMIT})
    return [name for name in rows() if name not in on_demand]


def prepare(folder, cpack, build_dir):
    folder = os.path.abspath(folder)
    failures = make(cpack, build_dir, os.path.join(folder, RELEASE))
    if failures:
        return answer(failures)
    try:
        template_prefix(os.path.join(folder, TEMPLATE))
    except WineFailed as failure:
        return answer([f"the template prefix: {failure}"])
    save(os.path.join(folder, RELEASE, MADE))
    return 0


def resources(folder):
    installer = INSTALLERS[0][1]
    failures = resource_failures(installer, SETUP_STRINGS, ICON[0])
    # Windows asks for elevation unless the installer's manifest says it
    # runs as the user who starts it.
    with open(installer, "rb") as f:
        if b'<requestedExecutionLevel level="asInvoker"' not in f.read():
            failures.append("the installer's manifest does not say asInvoker")
    return answer(failures)


def row(name, folder):
    failures = []
    record = expecting(failures)

    # Says whether it held, so that a row can stop where what follows would
    # show nothing new.
    def expect(what, actual, wanted):
        record(what, actual, wanted)
        return actual == wanted

    version, installer = INSTALLERS[0]
    try:
        # Before the prefix, as its seed may need a tool that is missing.
        sequence = SEQUENCES[name]() if name in SEQUENCES else None
        with fresh_prefix(os.path.join(folder, name), os.path.join(folder, TEMPLATE)) as wine:
            local = wine.run("wine", "cmd", "/c", "echo", "%LOCALAPPDATA%").stdout.decode().strip()
            default = local + r"\Programs\countloop"
            if name in ROWS:
                check_install(wine, ROWS[name], default, installer, version, expect)
            elif sequence:
                check_sequence(wine, *sequence, default, expect)
            elif name in SCENARIOS:
                SCENARIOS[name](wine, default, installer, expect)
            elif name in FAILED_MOVES:
                check_failed_move(wine, *FAILED_MOVES[name], default, installer, expect)
            else:
                check_failed_install(wine, *FAILED_INSTALLS[name], installer, expect)
    except ToolMissing as missing:
        print(missing)
        return SKIP
    except (Unseeded, WineFailed, OSError) as failure:
        failures.append(str(failure))
    return answer(failures)


def clean_up(folder):
    for name in (RELEASE, TEMPLATE):
        remove_scratch(os.path.join(folder, name))
    return 0


def loaded(check):
    """CHECK, run on what installer.prepare made in its FOLDER."""
    def run(*arguments):
        folder = arguments[-1]
        if not load(os.path.join(folder, RELEASE, MADE)):
            return answer([f"there is no {RELEASE}/{MADE} in {folder}: installer.prepare made "
                           "none"])
        return check(*arguments)
    return run


# Each command, and how many arguments it takes.
COMMANDS = {"prepare": (prepare, 3), "resources": (loaded(resources), 1), "row": (loaded(row), 2),
            "clean-up": (clean_up, 1)}


def main():
    command, *arguments = sys.argv[1:] or [""]
    if command == "--list" and not arguments:
        print(";".join(listed()), end="")
        return 0
    if (command not in COMMANDS or len(arguments) != COMMANDS[command][1]
            or command == "row" and arguments[0] not in rows()):
        sys.exit(__doc__)
    if command != "clean-up" and shutil.which("makensis") is None:
        print("makensis is not installed")
        return SKIP
    return COMMANDS[command][0](*arguments)


if __name__ == "__main__":
    sys.exit(main())

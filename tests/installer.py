#!/usr/bin/env python3
"""Makes the Windows installer and checks, under Wine, what it does to a
user's machine, in a fresh prefix for each row of its tables.

    installer.py CPACK BUILD_DIR VERSION SCRATCH SOURCE_DIR

The installer's manifest must ask for no elevation. An install row installs
silently, checks the files, the Apps & Features entry, the user's PATH and,
where Wine can show it, that `cmd /c countloop` runs the program by name;
installs again, perhaps naming the folder another way, and checks that
nothing changed; perhaps runs an uninstaller that is not the install's own
and checks that it changes nothing; perhaps moves; uninstalls silently
through the entry's QuietUninstallString; and checks that nothing named
countloop is left and that the user's PATH is back to the byte. A failed
install or move must exit 2 and leave everything as it was. Sequences of
steps, seeded or one that takes every kind, are compared with
testlib/installer_model.py after each step, and, once in each after its
first install, the comparison is fed a difference at every place it
compares, each of which it must name; for their upgrades and
downgrades, makensis builds a second version from cpack's script. The rows
run side by side, up to eight at a time, each prefix removed when its row
is done. Exits 77 (skipped) where makensis is missing.
"""


import concurrent.futures
import hashlib
import os
import re
import shutil
import sys
import zipfile

from testlib import release
from testlib.checklist import SKIP, answer, expecting, last_lines, remove_scratch
from testlib.installer_checks import check_failed_install, check_failed_move, check_install
from testlib.installer_made import (ICON, INSTALLED, INSTALLERS, OURS, SETUP_STRINGS, SIZES,
                                    SECOND_VERSION, STOPPING, make_second_version)
from testlib.installer_rows import FAILED_INSTALLS, FAILED_MOVES, ROWS, SCENARIOS, SEQUENCES
from testlib.installer_sequences import check_sequence, sequences
from testlib.program_resources import resource_failures
from testlib.wine_prefix import WineFailed, fresh_prefix, template_prefix

# Rows at a time: one a core this process may use, but at least four, since
# a row mostly waits on Wine starting and ending processes (on two cores,
# four at once took 168 s where two took 306 s, on 2026-12-25), and no
# more than eight, since each prefix takes some 600 MB of disk while its row
# runs.
AT_ONCE = min(8, max(4, len(os.sched_getaffinity(0))))


def check_row(name, installer, version, prefix, template):
    failures = []
    record = expecting(failures, f"{name}: ")

    # Says whether it held, so that a row can stop where what follows would
    # show nothing new.
    def expect(what, actual, wanted):
        record(what, actual, wanted)
        return actual == wanted

    try:
        with fresh_prefix(prefix, template) as wine:
            local = wine.run("wine", "cmd", "/c", "echo", "%LOCALAPPDATA%").stdout.decode().strip()
            folder = local + r"\Programs\countloop"
            if name in ROWS:
                check_install(wine, ROWS[name], folder, installer, version, expect)
            elif name in SEQUENCES:
                check_sequence(wine, *SEQUENCES[name], folder, expect)
            elif name in SCENARIOS:
                SCENARIOS[name](wine, folder, installer, expect)
            elif name in FAILED_MOVES:
                check_failed_move(wine, *FAILED_MOVES[name], folder, installer, expect)
            else:
                check_failed_install(wine, *FAILED_INSTALLS[name], installer, expect)
    except (WineFailed, OSError) as failure:
        failures.append(f"{name}: {failure}")
    return failures


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    cpack, build_dir, version, scratch, source = sys.argv[1:]
    # The failed installs run from inside their prefixes.
    scratch = os.path.abspath(scratch)
    if shutil.which("makensis") is None:
        print("makensis is not installed")
        return SKIP

    failures = []
    packages = os.path.join(scratch, "packages")
    shutil.rmtree(packages, ignore_errors=True)
    try:
        made = release.make(cpack, build_dir, packages, url="")
        if made.returncode != 0:
            return answer([f"cpack exited {made.returncode}:\n"
                           f"{last_lines(made.stdout + made.stderr)}"])
        installer = os.path.join(packages, release.FACTS.installer)
        OURS.append({})
        with zipfile.ZipFile(os.path.join(packages, release.FACTS.zip)) as archive:
            for name in archive.namelist():
                if not name.endswith("/"):
                    INSTALLED.append(name.split("/", 1)[1])
                    OURS[0][name.split("/", 1)[1]] = hashlib.sha256(archive.read(name)).hexdigest()
                    SIZES[name.split("/", 1)[1]] = archive.getinfo(name).file_size
        INSTALLED.sort()
        INSTALLERS.append((version, installer))
        makensis = os.path.join(build_dir, "makensis-in-folder")
        second, failure = make_second_version(packages, makensis)
        if failure:
            return answer([failure])
        INSTALLERS.append((SECOND_VERSION, second))
        stopping, failure = make_second_version(
            packages, makensis, os.path.join(build_dir, "tests", "user-path-stopping.exe"))
        if failure:
            return answer([failure])
        STOPPING.append(stopping)
        ICON.append(os.path.join(build_dir, "countloop.ico"))
        failures += resource_failures(installer, SETUP_STRINGS, ICON[0])
        # Windows asks for elevation unless the installer's manifest says it
        # runs as the user who starts it.
        with open(installer, "rb") as f:
            if b'<requestedExecutionLevel level="asInvoker"' not in f.read():
                failures.append("the installer's manifest does not say asInvoker")
        SEQUENCES.update(sequences(source))
        # The sequences first: they take longest.
        names = (list(SEQUENCES) + list(SCENARIOS) + list(ROWS) + list(FAILED_INSTALLS)
                 + list(FAILED_MOVES))
        only = os.environ.get("COUNTLOOP_INSTALLER_ROWS")
        if only:
            names = [name for name in names if re.search(only, name)]
        # One prefix made by Wine, copied for each row.
        with template_prefix(os.path.join(scratch, "template")) as template, \
                concurrent.futures.ThreadPoolExecutor(AT_ONCE) as rows:
            for row_failures in rows.map(lambda name: check_row(name, installer, version,
                                                                os.path.join(scratch, name),
                                                                template),
                                         names):
                failures += row_failures
    finally:
        remove_scratch(packages)
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

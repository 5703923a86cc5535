#!/usr/bin/env python3
"""The installer helper's file transaction: its SHA-256, its record of
files, and swapping staged files in and retiring installed ones on a store
in memory, whose every change is made to fail in turn, and twice over for
the undoing; and once the helper itself on Wine's own files.

    install-files.py --list
    install-files.py --case NAME --source TREE --helper USER-PATH -- [LAUNCHER...] DRIVER

The seeded cases run seed 1 and one from the checkout's commit, or the seed
COUNTLOOP_INSTALL_FILES_SEED names instead of the commit's; each prints its
seeds. What they hold to, for every store and every step failed:

- a swap that exits 0 leaves the folder holding the user's files and the
  staged files, with the staged bytes, and nothing else changed: no staging
  folder or folder set aside is left unless a failure hit the tidying, and
  then only those, holding nothing but the installed files set aside;
- a swap or retire that exits 1, or refuses (6) or cannot read (5), leaves
  the store as it was, byte for byte; one exits 7 only when two steps fail,
  and then every file is still somewhere, each one out of place named;
- retire removes only recorded files with their recorded bytes, and names
  those it kept because they changed.

A record is read only in its strict form: record-forms changes each of its
hex digits in turn, to another digit, to upper case and to no digit at all.

Exits 0 when every case held, 1 when one did not, naming the first few.
"""

import argparse
import sys

from testlib.checklist import answer
from testlib.install_files_seeded import retire_seeded, swap_seeded
from testlib.install_files_store import SHOWN
from testlib.install_files_tables import record_forms, sha256_vectors, tables
from testlib.install_files_wine import (finish_holds_its_lock, hash_of_an_unreadable_file,
                                        helper_on_wine)


CASES = {
    "sha256-vectors": sha256_vectors,
    "tables": tables,
    "record-forms": record_forms,
    "swap-seeded": swap_seeded,
    "retire-seeded": retire_seeded,
    "helper-wine": helper_on_wine,
    "finish-holds-its-lock": finish_holds_its_lock,
    "hash-of-an-unreadable-file": hash_of_an_unreadable_file,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--list", action="store_true", help="print the case names")
    parser.add_argument("--case", choices=CASES)
    parser.add_argument("--source")
    parser.add_argument("--helper")
    parser.add_argument("--lock-probe")
    parser.add_argument("driver", nargs="*", help="[launcher...] driver")
    options = parser.parse_args()
    if options.list:
        print(";".join(CASES), end="")
        return 0
    if not options.case or not options.driver:
        parser.error("a case and the driver are needed")
    failures = CASES[options.case](options.driver, options)
    if len(failures) > SHOWN:
        failures = failures[:SHOWN] + [f"and {len(failures) - SHOWN} more"]
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The installer helper's edits of the user's PATH, and its choices of
folder, as a table: the value before, the action, and the word and value
after (see path_edit_driver.cpp for the actions).

    path.py --list
    path.py --case NAME -- [LAUNCHER...] DRIVER

Exits 0 when the driver's answer matched the row, 1 when it did not.
"""

import argparse
import os
import sys

from testlib.checklist import answer
from testlib.path_driver import PROGRAMS, VARIABLE, run_driver, shown

FOLDER = PROGRAMS + "\\countloop"
# The driver's current folder, through Wine's Z: drive, which a relative
# entry would reach.
HERE = "Z:" + os.getcwd().replace("/", "\\")
# A user name with letters whose case the system's table folds.
NON_ASCII_FOLDER = "C:\\users\\\u00c4rger\\AppData\\Local\\Programs\\countloop"
OTHERS = "C:\\Windows;%USERPROFILE%\\bin"
# As long as a Path value can usefully be, since Windows keeps a process's
# whole environment block under 32,767 characters.
LONG = ";".join(f"C:\\Tools\\toolchain-{n:04}\\bin" for n in range(1280))[:32000]

# Each row: name, action, value before (None for no value), word, value after
# (None for none), and the folder when it is not FOLDER.
ROWS = [
    ("add-to-no-value", "add", None, "created", FOLDER),
    ("add-to-empty-value", "add", "", "added", FOLDER),
    ("add-to-others", "add", OTHERS, "added", OTHERS + ";" + FOLDER),
    ("add-after-trailing-separator", "add", "C:\\A;", "added", "C:\\A;;" + FOLDER),
    ("add-after-double-separator", "add", "C:\\A;;C:\\B", "added", "C:\\A;;C:\\B;" + FOLDER),
    ("add-beside-longer-name", "add", "C:\\A;" + FOLDER + "-old", "added",
     "C:\\A;" + FOLDER + "-old;" + FOLDER),
    ("add-to-long-value", "add", LONG, "added", LONG + ";" + FOLDER),
    ("add-to-non-ascii", "add", "C:\\\u00dcbung;C:\\\u65e5\u672c", "added",
     "C:\\\u00dcbung;C:\\\u65e5\u672c;" + FOLDER),
    ("add-when-first", "add", FOLDER + ";C:\\A", "present", FOLDER + ";C:\\A"),
    ("add-when-last", "add", "C:\\A;" + FOLDER, "present", "C:\\A;" + FOLDER),
    ("add-when-only", "add", FOLDER, "present", FOLDER),
    ("add-when-other-case", "add", "C:\\A;" + FOLDER.upper(), "present", "C:\\A;" + FOLDER.upper()),
    ("add-when-trailing-backslash", "add", "C:\\A;" + FOLDER + "\\", "present",
     "C:\\A;" + FOLDER + "\\"),
    ("add-when-non-ascii-other-case", "add", NON_ASCII_FOLDER.lower(), "present",
     NON_ASCII_FOLDER.lower(), NON_ASCII_FOLDER),
    ("add-when-through-variable", "add", f"C:\\A;%{VARIABLE.lower()}%\\countloop", "present",
     f"C:\\A;%{VARIABLE.lower()}%\\countloop"),
    ("add-when-quoted", "add", f'C:\\A;"{FOLDER}"', "present", f'C:\\A;"{FOLDER}"'),
    ("add-when-dotted", "add", PROGRAMS + "\\x\\..\\.\\countloop.", "present",
     PROGRAMS + "\\x\\..\\.\\countloop."),
    ("add-when-forward-slashes", "add", FOLDER.replace("\\", "/"), "present",
     FOLDER.replace("\\", "/")),
    ("add-beside-relative-names", "add", "countloop;Programs\\countloop;C:countloop", "added",
     "countloop;Programs\\countloop;C:countloop;" + FOLDER),
    ("add-beside-relative-name-of-it", "add", "countloop;.\\countloop", "added",
     "countloop;.\\countloop;" + HERE + "\\countloop", HERE + "\\countloop"),
    ("add-beside-unset-variable", "add", "%COUNTLOOP_NOT_SET%\\countloop", "added",
     "%COUNTLOOP_NOT_SET%\\countloop;" + FOLDER),
    ("remove-last", "remove", OTHERS + ";" + FOLDER, "removed", OTHERS),
    ("remove-first", "remove", FOLDER + ";C:\\A", "removed", "C:\\A"),
    ("remove-only-keeps-value", "remove", FOLDER, "removed", ""),
    ("remove-only-created-deletes-value", "remove-created", FOLDER, "deleted", None),
    ("remove-created-keeps-others", "remove-created", "C:\\B;" + FOLDER, "removed", "C:\\B"),
    ("remove-the-one-added-of-two", "remove", "C:\\A;" + FOLDER + ";C:\\B;" + FOLDER, "removed",
     "C:\\A;" + FOLDER + ";C:\\B"),
    ("remove-after-trailing-separator", "remove", "C:\\A;;" + FOLDER, "removed", "C:\\A;"),
    ("remove-from-long-value", "remove", LONG + ";" + FOLDER, "removed", LONG),
    ("remove-from-non-ascii", "remove", "C:\\\u00dcbung;" + FOLDER, "removed", "C:\\\u00dcbung"),
    ("remove-when-missing", "remove", OTHERS, "missing", OTHERS),
    ("remove-longer-name-only", "remove", "C:\\A;" + FOLDER + "-old", "missing",
     "C:\\A;" + FOLDER + "-old"),
    ("remove-from-no-value", "remove", None, "missing", None),
    ("remove-ours-not-users-spelling", "remove", FOLDER + ";C:\\B;" + FOLDER.lower(), "removed",
     "C:\\B;" + FOLDER.lower()),
    ("remove-other-spelling-when-ours-gone", "remove", "C:\\B;" + FOLDER.upper() + "\\",
     "removed", "C:\\B"),
    # Through a Path value of a type, which must stay that type, and which
    # may refuse to be written: a refusal must never pass for the edit.
    ("stored-add-keeps-reg-sz", "add REG_SZ", "C:\\A", "added", "REG_SZ=C:\\A;" + FOLDER),
    ("stored-add-keeps-reg-expand-sz", "add REG_EXPAND_SZ", "C:\\A", "added",
     "REG_EXPAND_SZ=C:\\A;" + FOLDER),
    ("stored-remove-keeps-reg-sz", "remove REG_SZ", "C:\\A;" + FOLDER, "removed", "REG_SZ=C:\\A"),
    ("stored-created-is-reg-expand-sz", "add REG_SZ", None, "created", "REG_EXPAND_SZ=" + FOLDER),
    ("stored-add-refused", "add REG_EXPAND_SZ refusing", "C:\\A", "refused",
     "REG_EXPAND_SZ=C:\\A"),
    ("stored-create-refused", "add REG_SZ refusing", None, "refused", None),
    ("stored-remove-refused", "remove REG_SZ refusing", "C:\\A;" + FOLDER, "refused",
     "REG_SZ=C:\\A;" + FOLDER),
    ("stored-delete-refused", "remove-created REG_EXPAND_SZ refusing", FOLDER, "refused",
     "REG_EXPAND_SZ=" + FOLDER),
    ("stored-present-needs-no-write", "add REG_SZ refusing", FOLDER, "present", "REG_SZ=" + FOLDER),
    # A NUL inside the value (the driver's U+2400), where Windows ends PATH:
    # adding after it would put the folder on no program's PATH, so it is
    # refused; taking ours off keeps the NUL and every byte after it.
    ("add-beside-nul-refused", "add", "C:\\A\u2400C:\\B", "nul-inside", "C:\\A\u2400C:\\B"),
    ("stored-add-beside-nul-refused", "add REG_EXPAND_SZ", "C:\\A\u2400C:\\B", "refused",
     "REG_EXPAND_SZ=C:\\A\u2400C:\\B"),
    ("stored-add-beside-trailing-nul-refused", "add REG_SZ", "C:\\A\u2400", "refused",
     "REG_SZ=C:\\A\u2400"),
    ("stored-present-before-nul", "add REG_SZ", FOLDER + "\u2400C:\\B", "present",
     "REG_SZ=" + FOLDER + "\u2400C:\\B"),
    ("stored-remove-keeps-after-nul", "remove REG_EXPAND_SZ", FOLDER + ";C:\\A\u2400C:\\B",
     "removed", "REG_EXPAND_SZ=C:\\A\u2400C:\\B"),
    ("stored-remove-after-nul", "remove REG_SZ", "C:\\A\u2400C:\\B;" + FOLDER, "removed",
     "REG_SZ=C:\\A\u2400C:\\B"),
    # The folder an install asked for goes into, or why not; the value is
    # an earlier install's.
    ("folder-verbatim-prefix", "folder", None, "refused",
     "Not a full path to a folder: \\\\?\\C:\\countloop", "\\\\?\\C:\\countloop"),
    ("folder-device-prefix", "folder", None, "refused",
     "Not a full path to a folder: \\\\.\\C:\\countloop", "\\\\.\\C:\\countloop"),
    ("folder-drive-relative", "folder", None, "refused", "Not a full path to a folder: C:countloop",
     "C:countloop"),
    ("folder-quote-inside", "folder", None, "refused", 'Not a full path to a folder: C:\\a"b',
     'C:\\a"b'),
    ("folder-share-root", "folder", None, "refused",
     "A drive's or share's root is no folder of countloop's own: \\\\server\\share",
     "\\\\server\\share"),
    ("folder-share-root-trailing-backslash", "folder", None, "refused",
     "A drive's or share's root is no folder of countloop's own: \\\\server\\share\\",
     "\\\\server\\share\\"),
    # As long as a folder may be, leaving room for the longest name below
    # it, FOLDER~setup9~old9\uninstall.exe, and one character longer.
    ("folder-name-at-limit", "folder", None, "folder", "C:\\" + "c" * 230, "C:\\" + "c" * 230),
    ("folder-name-too-long", "folder", None, "refused",
     "The folder's name is too long: Windows could not start countloop's uninstaller from it. It "
     "may have 233 characters at most: C:\\" + "c" * 231, "C:\\" + "c" * 231),
    ("folder-holds-other-files", "folder", None, "refused",
     "The folder holds files that are not countloop's: C:\\windows", "C:\\windows"),
    ("folder-earlier-with-trailing-backslashes", "folder", FOLDER, "folder", FOLDER,
     FOLDER + "\\\\"),
    ("same-folder-missing-beside-existing", "same-folder", "C:\\windows", "other", None,
     "C:\\windows\\no-such-folder"),
    ("same-folder-existing-beside-missing", "same-folder", "C:\\windows\\no-such-folder", "other",
     None, "C:\\windows"),
    ("same-folder-spelled-otherwise", "same-folder", "C:\\windows", "same", None,
     "c:/WINDOWS/system32\\..\\"),
    ("recorded-without-uninstaller", "recorded", None, "none", None, "C:\\windows\\"),
]


def check(row, command):
    name, action, before, word, after, *folder = row
    folder = folder[0] if folder else FOLDER
    answers, trouble = run_driver(command, [(action, folder, before)])
    if trouble:
        return answer([f"{name}: {trouble}"])
    (actual_word, actual_after), = answers
    failures = []
    if actual_word != word:
        failures.append(f"word: expected {word!r}, actual {actual_word!r}")
    if actual_after != after:
        failures.append(f"value after:\n  expected {shown(after)}\n  actual   {shown(actual_after)}")
    return answer([f"{name}: {failure}" for failure in failures])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--list", action="store_true", help="print the row names")
    parser.add_argument("--case")
    parser.add_argument("command", nargs="*", help="[launcher...] driver")
    options = parser.parse_args()
    rows = {row[0]: row for row in ROWS}
    if options.list:
        print(";".join(rows), end="")
        return 0
    if options.case not in rows or not options.command:
        parser.error("a row's name and the driver are needed")
    return check(rows[options.case], options.command)


if __name__ == "__main__":
    sys.exit(main())

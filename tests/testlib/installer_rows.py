"""The installer's rows, each a CTest test installer.NAME under Wine in a
prefix of its own: ROWS (an install, again, perhaps a move, and the
uninstall), FAILED_INSTALLS, FAILED_MOVES, SCENARIOS and the model's
SEQUENCES. A new row goes into its table here, a new scenario's function
into testlib/installer_scenarios.py; the next build makes it a test."""

import os
from dataclasses import dataclass
from typing import Callable, Optional

from testlib.installer_prefix import UNEDITABLE_PATH
from testlib.installer_repairs import (delete_entry, delete_entry_files_value, delete_folder,
                                       finishing_killed, install_waits_for_finishing,
                                       keep_only_uninstaller, lock_name_taken, repaired_after,
                                       two_uninstalls_at_once)
from testlib.installer_scenarios import (into_foreign_folder, killed_part_way, leftovers_cleaned,
                                         onto_full_disk, onto_small_drive, path_with_nul,
                                         staging_made_a_link, two_at_once,
                                         uninstall_refused_keeps_path,
                                         untrue_records, while_in_use)
from testlib.installer_sequences import (COMMIT, FIXED_SEED, SOAK, commit_seed, every_step,
                                         fixed_seed, soak_seed)
from testlib.wine_prefix import CHECK_DRIVE


def long_path(folder):
    """A user PATH of over 4,000 characters, as developers' machines have,
    with an entry that Windows expands."""
    entries = [r"%USERPROFILE%\bin"]
    entries += [rf"C:\Tools\toolchain-{number:03}\bin" for number in range(160)]
    return ";".join(entries)


def same_folder_on_another_drive(wine, folder):
    """FOLDER through the prefix's drive of the check's folder, which holds
    the prefix, as Z: maps the whole Unix tree: through Z: its name, deep in
    a build tree, may be longer than Windows takes, or hold a space, which
    an argument of the installer's given apart from cmd is quoted for."""
    under = os.path.relpath(wine.unix_path(folder), os.path.dirname(wine.prefix))
    return CHECK_DRIVE + "\\" + under.replace("/", "\\")


@dataclass
class Row:
    # The user's PATH before the install, made from our folder; None for no
    # value at all.
    path: Optional[Callable[[str], str]]
    # Whether the install puts our folder on PATH, and makes the value.
    adds: bool = True
    creates: bool = False
    # Whether a new cmd can then find countloop by name. Wine builds a
    # process's PATH from the registry but keeps only its first 1,024
    # characters, which leaves out a folder added at the end of a long PATH;
    # Windows keeps 32,767.
    runs_by_name: bool = False
    # The /D= of both installs, when not the default folder.
    folder: Optional[str] = None
    # How the second install names the same folder, from the folder and the
    # prefix's Wine; None for no /D= at all.
    again_as: Optional[Callable] = None
    # An uninstaller that must change nothing, run before the real one:
    # "copy" (uninstall.exe alone, among the user's files) or "backup" (a
    # copy of the whole install folder).
    foreign_uninstall: Optional[str] = None
    # A third install into this folder, after the second.
    moves_to: Optional[str] = None
    # The type of the user's Path value, which the install must keep.
    kind: str = "REG_EXPAND_SZ"

ROWS = {
    "long-path": Row(long_path),
    "no-path": Row(None, creates=True, runs_by_name=True),
    "empty-path": Row(lambda folder: ""),
    "path-names-folder": Row(lambda folder: "C:\\A;" + folder, adds=False),
    "path-names-folder-other-case": Row(lambda folder: "C:\\A;" + folder.upper(), adds=False),
    "path-names-folder-through-variable":
        Row(lambda folder: "C:\\A;%LOCALAPPDATA%\\Programs\\countloop", adds=False,
            runs_by_name=True),
    "path-names-folder-quoted": Row(lambda folder: f'C:\\A;"{folder}"', adds=False),
    "moved-to-other-folder": Row(lambda folder: "C:\\A", moves_to=r"C:\other\countloop"),
    "again-same-d": Row(lambda folder: "C:\\A", folder=r"C:\Programs\countloop",
                        again_as=lambda wine, folder: folder),
    "again-with-dot": Row(lambda folder: "C:\\A", again_as=lambda wine, folder:
                          folder.replace("\\countloop", "\\.\\countloop")),
    "again-up-and-back": Row(lambda folder: "C:\\A", again_as=lambda wine, folder:
                             folder.replace("\\countloop", "\\x\\..\\countloop")),
    "again-trailing-dot": Row(lambda folder: "C:\\A",
                              again_as=lambda wine, folder: folder + "."),
    "again-other-case": Row(lambda folder: "C:\\A",
                            again_as=lambda wine, folder: folder.upper()),
    # A folder new to the system, below folders that are there, named in
    # another letter case than theirs: once made, the system names it in
    # theirs.
    "new-folder-below-other-case": Row(lambda folder: "C:\\A",
                                       folder=r"C:\USERS\PUBLIC\Tools\countloop"),
    # As long as a folder may be (install_folder.cpp): its staging folder's
    # names, and the entry's uninstall, work.
    "folder-name-at-limit": Row(lambda folder: "C:\\A", folder="C:\\" + "c" * 230),
    "again-through-another-drive": Row(lambda folder: "C:\\A", again_as=same_folder_on_another_drive),
    "uninstaller-copied-among-user-files": Row(lambda folder: "C:\\A", foreign_uninstall="copy"),
    "uninstaller-of-a-backup": Row(lambda folder: "C:\\A", foreign_uninstall="backup"),
    "reg-sz-path": Row(lambda folder: "C:\\A", kind="REG_SZ"),
    "no-path-then-moved": Row(None, creates=True, moves_to=r"C:\other\countloop"),
    "again-trailing-backslash": Row(lambda folder: "C:\\A",
                                    again_as=lambda wine, folder: folder + "\\"),
    "again-two-trailing-backslashes": Row(lambda folder: "C:\\A", folder=r"C:\Programs\countloop",
                                          again_as=lambda wine, folder: folder + "\\\\"),
    # An upgrade, as winget runs it, names no folder, and stays where the
    # first install went.
    "again-without-d": Row(lambda folder: "C:\\A", folder=r"C:\Programs\countloop",
                           again_as=lambda wine, folder: None),
}

# Installs that must fail, changing nothing: the installer's arguments after
# /S, and the PATH before (our folder's aside, which none of them reaches).
FAILED_INSTALLS = {
    "folder-cannot-be-made": ([r"/D=Z:\proc\countloop"], ("REG_EXPAND_SZ", "C:\\A")),
    "relative-folder": (["/D=countloop"], ("REG_EXPAND_SZ", "C:\\A")),
    "folder-is-a-file": ([r"/D=C:\windows\win.ini"], ("REG_EXPAND_SZ", "C:\\A")),
    "file-on-the-way": ([r"/D=C:\windows\win.ini\countloop"], ("REG_EXPAND_SZ", "C:\\A")),
    "no-such-drive": ([r"/D=Q:\countloop"], ("REG_EXPAND_SZ", "C:\\A")),
    "no-such-share": ([r"/D=\\nosuchserver\share\countloop"], ("REG_EXPAND_SZ", "C:\\A")),
    "drive-root": (["/D=C:\\"], ("REG_EXPAND_SZ", "C:\\A")),
    "semicolon-in-folder": ([r"/D=C:\a;b\countloop"], ("REG_EXPAND_SZ", "C:\\A")),
    # Wine quotes an argument with spaces in the command line it makes.
    "quoted-d": ([r"/D=C:\My Programs\count loop"], ("REG_EXPAND_SZ", "C:\\A")),
    "lower-case-d": ([r"/d=C:\countloop-lower"], ("REG_EXPAND_SZ", "C:\\A")),
    "name-too-long": (["/D=C:\\countloop-parent\\countloop-child\\" + "c" * 300],
                      ("REG_EXPAND_SZ", "C:\\A")),
    # One character longer than a folder may be.
    "folder-name-too-long": (["/D=C:\\" + "c" * 231], ("REG_EXPAND_SZ", "C:\\A")),
    "path-cannot-be-edited": ([], UNEDITABLE_PATH),
    # As typed: Wine would quote an argument with a quote in it.
    "quote-inside-d": (r'/S /D=C:\a"b', ("REG_EXPAND_SZ", "C:\\A")),
    # An option after /D= would be taken into the folder's name; /S there
    # still means silent.
    "option-after-d": ([r"/D=C:\Tools\countloop", "/S"], ("REG_EXPAND_SZ", "C:\\A")),
    # Longer than the 1,024 characters NSIS keeps of its command line.
    "command-line-too-long": (["/X=" + "x" * 1100, r"/D=C:\Tools\countloop"],
                              ("REG_EXPAND_SZ", "C:\\A")),
    # A /D= that names no folder is no way to ask for the default one.
    "empty-d": (["/D="], ("REG_EXPAND_SZ", "C:\\A")),
}

# Second installs, after a first into the default folder, that must fail
# and leave the first as it was: the second's arguments after /S, and
# whether the Path value is made one the helper will not edit first.
FAILED_MOVES = {
    "move-when-path-cannot-be-edited": ([r"/D=C:\countloop-other\countloop"], True),
    "again-when-path-cannot-be-edited": ([], True),
    "move-into-own-subfolder": (["/D={folder}\\sub"], False),
}

SCENARIOS = {
    "install-waits-for-finishing": install_waits_for_finishing,
    "lock-name-taken": lock_name_taken,
    "two-uninstalls-at-once": two_uninstalls_at_once,
    "finishing-killed": finishing_killed,
    "entry-deleted": repaired_after(delete_entry),
    "entry-without-files": repaired_after(delete_entry_files_value),
    "folder-deleted-then-reinstalled": repaired_after(delete_folder),
    "folder-deleted-then-moved": repaired_after(delete_folder, [r"/D=C:\other\countloop"]),
    "only-uninstaller-left": repaired_after(keep_only_uninstaller),
    "only-uninstaller-left-uninstalled": repaired_after(keep_only_uninstaller,
                                                        uninstaller_first=True),
    # An upgrade killed in its swap: the journal, then the aside folder,
    # five files aside, two of the five new ones in.
    "killed-mid-upgrade-swap": killed_part_way([], [], 10),
    # A first install killed once its staging folder is the folder, before
    # the entry is written.
    "killed-before-first-entry": killed_part_way(None, [], 3),
    # A move killed while it removes the earlier folder's files.
    "killed-mid-move": killed_part_way([], [r"/D=C:\other\countloop"], 6),
    # Another process swaps the staging folder for a link before the swap.
    "staging-made-a-link": staging_made_a_link,
    "into-foreign-folder": into_foreign_folder,
    "onto-full-disk": onto_full_disk,
    "onto-small-drive": onto_small_drive,
    "while-in-use": while_in_use,
    "two-at-once": two_at_once,
    "untrue-records": untrue_records,
    "uninstall-refused-keeps-path": uninstall_refused_keeps_path,
    "path-with-nul": path_with_nul,
    "leftovers-cleaned": leftovers_cleaned,
}

# The model's sequences, by name: each makes (what it is, its steps) as its
# row runs.
SEQUENCES = {
    "sequence-every-step": every_step,
    f"sequence-{FIXED_SEED}": fixed_seed,
    COMMIT: commit_seed,
    SOAK: soak_seed,
}

"""The checks of the rows of ROWS, FAILED_INSTALLS and FAILED_MOVES in
testlib/installer_rows.py: an install, again, perhaps a foreign uninstaller
or a move, and the uninstall; an install that must fail; a second install
that must fail and leave the first as it was."""

import os
import shutil

from testlib import release
from testlib.checklist import ten_lines
from testlib.installer_made import ICON, INSTALLED, SETUP_STRINGS, installed_hashes
from testlib.installer_prefix import (DIALOGS, FAILED_STATUS, UNEDITABLE_PATH, drive_c_tree,
                                      expect_same_tree, expect_unchanged, install,
                                      install_as_typed, installed_state, recorded_files,
                                      set_user_path, uninstall, user_path)
from testlib.program_resources import resource_failures
from testlib.release import UNINSTALL_KEY
from testlib.wine_prefix import leftovers


def check_install(wine, row, folder, installer, version, expect):
    """Installs, installs again, perhaps tries another uninstaller or
    moves, and uninstalls."""
    folder = row.folder or folder
    first = [f"/D={row.folder}"] if row.folder else []
    before = set_user_path(wine, (row.kind, row.path(folder)) if row.path else None)
    expect("the user's PATH before the install", user_path(wine), before)

    if not expect("the install's exit status", install(wine, installer, *first), 0):
        return
    state = installed_state(wine)
    check_entry(state, folder, version, row, expect)
    expect("the installed files", sorted(state.files), INSTALLED)
    expect("what the uninstaller says of itself",
           resource_failures(wine.unix_path(folder + "\\uninstall.exe"), SETUP_STRINGS, ICON[0]),
           [])
    wanted_path = before
    if row.adds:
        wanted_path = (row.kind, folder if not before or not before[1]
                       else before[1] + ";" + folder)
    expect("the user's PATH after the install", state.path, wanted_path)

    if row.runs_by_name:
        by_name = wine.run("wine", "cmd", "/c", "countloop", check=False)
        expect("cmd /c countloop", (by_name.returncode, by_name.stdout == ten_lines("windows")),
               (0, True))

    again = first
    if row.again_as:
        again_folder = row.again_as(wine, folder)
        again = [f"/D={again_folder}"] if again_folder is not None else []
    expect(f"the exit status of the second install, /S {' '.join(again)}",
           install(wine, installer, *again), 0)
    expect_unchanged(expect, "what the second install changed", state, installed_state(wine))

    if row.foreign_uninstall:
        check_foreign_uninstall(wine, row.foreign_uninstall, folder, state, expect)

    if row.moves_to:
        expect("the exit status of the install into another folder",
               install(wine, installer, "/D=" + row.moves_to), 0)
        state = installed_state(wine)
        check_entry(state, row.moves_to, version, row, expect)
        expect("the files in the other folder", sorted(state.files), INSTALLED)
        expect("what is left in the first folder",
               os.path.exists(wine.unix_path(folder)), False)
        expect("the user's PATH after the move", state.path,
               (row.kind, before[1] + ";" + row.moves_to) if before else
               ("REG_EXPAND_SZ", row.moves_to))

    status = uninstall(wine, state.entry)
    if status is None:
        expect("a QuietUninstallString to uninstall with", None, "one")
        return
    expect("the uninstall's exit status", status, 0)
    expect("the Apps & Features entry after the uninstall", wine.values(UNINSTALL_KEY), None)
    expect("the user's PATH after the uninstall", user_path(wine), before)
    expect("what is left named countloop", leftovers(wine.prefix), [])


def check_foreign_uninstall(wine, kind, folder, state, expect):
    """An uninstaller outside the install's folder: run in place, it must
    exit 2; run as usual, from its copy of itself, it must change nothing."""
    user_files = {"README.txt": b"my notes\r\n", "LICENSE.txt": b"my licence\r\n",
                  "photo.jpg": b"\xff\xd8\xff\xe0 not really a photo"}
    if kind == "copy":
        # Not the profile's Downloads, which Wine links to the Unix user's
        # home folder.
        elsewhere = "C:\\Downloads"
        os.makedirs(wine.unix_path(elsewhere))
        shutil.copy(os.path.join(wine.unix_path(folder), "uninstall.exe"),
                    wine.unix_path(elsewhere))
    else:
        elsewhere = "C:\\backup"
        shutil.copytree(wine.unix_path(folder), wine.unix_path(elsewhere))
        user_files = {}
    for name, data in user_files.items():
        with open(os.path.join(wine.unix_path(elsewhere), name), "wb") as f:
            f.write(data)
    there_before = sorted(os.listdir(wine.unix_path(elsewhere)))
    uninstaller = elsewhere + "\\uninstall.exe"
    expect(f"the exit status of {uninstaller} /S _?={elsewhere}",
           wine.run("wine", uninstaller, "/S", f"_?={elsewhere}", check=False).returncode,
           FAILED_STATUS)
    # Pointed at the install, it is still not the install's own.
    expect(f"the exit status of {uninstaller} /S _?={folder}",
           wine.run("wine", uninstaller, "/S", f"_?={folder}", check=False).returncode,
           FAILED_STATUS)
    wine.run("wine", uninstaller, "/S", check=False)
    wine.settle()
    expect_unchanged(expect, f"what {uninstaller} changed", state, installed_state(wine))
    there = wine.unix_path(elsewhere)
    expect(f"what is in {elsewhere} after its uninstaller ran",
           sorted(os.listdir(there)) if os.path.isdir(there) else None, there_before)
    for name, data in user_files.items():
        path = os.path.join(there, name)
        if os.path.exists(path):
            with open(path, "rb") as f:
                expect(f"the user's {name}, byte for byte", f.read() == data, True)
    # So that what is left named countloop is only what the install left.
    shutil.rmtree(there, ignore_errors=True)


def check_entry(state, folder, version, row, expect):
    """The Apps & Features entry in STATE, with the record of what the
    install did to PATH and of its files' hashes."""
    entry = state.entry
    uninstaller = rf'"{folder}\uninstall.exe"'
    wanted = {
        "DisplayName": ("REG_SZ", "countloop"),
        "DisplayVersion": ("REG_SZ", version),
        "Publisher": ("REG_SZ", release.FACTS.publisher),
        "DisplayIcon": ("REG_SZ", rf"{folder}\countloop.exe"),
        "URLInfoAbout": ("REG_SZ", release.FACTS.homepage),
        "HelpLink": ("REG_SZ", release.FACTS.homepage),
        "InstallLocation": ("REG_SZ", folder),
        "UninstallString": ("REG_SZ", uninstaller),
        "QuietUninstallString": ("REG_SZ", f"{uninstaller} /S _?={folder}"),
        "NoModify": ("REG_DWORD", "0x1"),
        "NoRepair": ("REG_DWORD", "0x1"),
        "PathEntryAdded": ("REG_DWORD", "0x1" if row.adds else "0x0"),
        "PathValueCreated": ("REG_DWORD", "0x1" if row.creates else "0x0"),
    }
    size = (entry or {}).get("EstimatedSize", ("", "0x0"))
    expect("EstimatedSize, in KiB", size[0] == "REG_DWORD" and int(size[1], 16) > 0, True)
    expect("the entry's record of its files", recorded_files(entry or {}),
           installed_hashes(0, state.files.get("uninstall.exe")))
    actual = {key: value for key, value in (entry or {}).items()
              if key not in ("EstimatedSize", "Files")}
    expect("the Apps & Features entry's values that differ",
           [f"{key}: {actual.get(key)!r}, not {wanted.get(key)!r}"
            for key in sorted(set(actual) | set(wanted)) if actual.get(key) != wanted.get(key)], [])


def check_failed_install(wine, arguments, path, installer, expect):
    """An install that must stop and leave everything as it was; without
    waiting for a click, which would hang it, wherever /S is."""
    before = set_user_path(wine, path)
    tree = drive_c_tree(wine)
    silent = [] if "/S" in arguments else ["/S"]
    # From inside the prefix, where a relative folder would be made.
    if isinstance(arguments, str):
        run = install_as_typed(wine, installer, arguments, cwd=wine.prefix)
    else:
        run = wine.run("wine", installer, *silent, *arguments, check=False, cwd=wine.prefix,
                       timeout=300, env=DIALOGS)
    wine.settle()
    expect("the install's exit status", run.returncode, FAILED_STATUS)
    # Without a display, Wine's message box returns at once; on Windows it
    # would wait for a click.
    expect("the dialogs the silent install made", b"trace:dialog:" in run.stderr, False)
    expect("the user's PATH", user_path(wine), before)
    expect("the Apps & Features entry", wine.values(UNINSTALL_KEY), None)
    expect_same_tree(expect, tree, drive_c_tree(wine))
    expect("what is left named countloop", leftovers(wine.prefix), [])


def check_failed_move(wine, arguments, uneditable, folder, installer, expect):
    """A second install that must fail and leave the first as it was; then
    the first uninstalls as usual."""
    before = set_user_path(wine, ("REG_EXPAND_SZ", "C:\\A"))
    if not expect("the first install's exit status", install(wine, installer), 0):
        return
    if uneditable:
        set_user_path(wine, UNEDITABLE_PATH)
    state = installed_state(wine)
    tree = drive_c_tree(wine)
    arguments = [argument.format(folder=folder) for argument in arguments]
    expect(f"the exit status of the second install, /S {' '.join(arguments)}",
           install(wine, installer, *arguments), FAILED_STATUS)
    wine.settle()
    if not expect_unchanged(expect, "what the failed install changed", state,
                            installed_state(wine)):
        return
    expect_same_tree(expect, tree, drive_c_tree(wine))
    if uneditable:
        set_user_path(wine, ("REG_EXPAND_SZ", "C:\\A;" + folder))
    expect("the uninstall's exit status", uninstall(wine, state.entry), 0)
    expect("the user's PATH after the uninstall", user_path(wine), before)
    expect("what is left named countloop", leftovers(wine.prefix), [])

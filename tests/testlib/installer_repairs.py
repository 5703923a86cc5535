"""The installer's rows in which the install is damaged by hand, as a user
or a registry cleaner would, before the next setup.exe /S and uninstall,
and the one in which an install waits for an uninstall's finishing step."""

import os
import shutil
import signal
import subprocess
import time

from testlib.installer_made import INSTALLED, RECORD, TOOLS
from testlib.installer_prefix import (FAILED_STATUS, drive_c_tree, install, installed_state,
                                      nothing_changed, prefix_processes, set_user_path,
                                      uninstall, user_path)
from testlib.release import UNINSTALL_KEY
from testlib.wine_prefix import leftovers


# What a user, or a registry cleaner, does to an install by hand, given the
# prefix and the install's folder.
def delete_entry(wine, folder):
    wine.run("wine", "reg", "delete", UNINSTALL_KEY, "/f")


def delete_entry_files_value(wine, folder):
    wine.run("wine", "reg", "delete", UNINSTALL_KEY, "/v", "Files", "/f")


def delete_folder(wine, folder):
    shutil.rmtree(wine.unix_path(folder))


def keep_only_uninstaller(wine, folder):
    """The folder as a stopped uninstall leaves it, its entry gone."""
    for name in set(os.listdir(wine.unix_path(folder))) - {"uninstall.exe", RECORD}:
        os.remove(os.path.join(wine.unix_path(folder), name))
    delete_entry(wine, folder)


def in_place_uninstall(folder):
    """An entry that runs FOLDER's uninstall.exe as the one it had would."""
    return {"QuietUninstallString": ("REG_SZ", f'"{folder}\\uninstall.exe" /S _?={folder}')}


def repaired_after(by_hand, arguments=(), uninstaller_first=False):
    """A row that installs, does BY_HAND, then runs setup.exe /S with
    ARGUMENTS (or, with UNINSTALLER_FIRST, the uninstall.exe left in the
    folder first) and an uninstall: each must exit 0, and leave PATH as
    before and nothing of countloop's."""
    def row(wine, folder, installer, expect):
        before = set_user_path(wine, ("REG_EXPAND_SZ", "C:\\A"))
        if not expect("the first install's exit status", install(wine, installer), 0):
            return
        by_hand(wine, folder)
        if uninstaller_first:
            expect("the exit status of the uninstall.exe left",
                   uninstall(wine, in_place_uninstall(folder)), 0)
            expect("what is left named countloop then", leftovers(wine.prefix), [])
        if expect("the exit status of setup.exe /S after it",
                  install(wine, installer, *arguments), 0):
            expect_whole_then_gone(wine, expect, before)
    return row


def expect_whole_then_gone(wine, expect, before):
    """After a setup.exe /S that brought the user back: one whole install,
    whose uninstall exits 0 and leaves PATH as it was BEFORE, and nothing
    of countloop's."""
    state = installed_state(wine)
    expect("the installed files after it", sorted(state.files), INSTALLED)
    expect("the uninstall's exit status", uninstall(wine, state.entry), 0)
    expect("the user's PATH after the uninstall", user_path(wine), before)
    expect("what is left named countloop", leftovers(wine.prefix), [])


# How long an install that must wait is watched for ending too early: it
# waits two minutes for the lock, and ends in seconds without it.
WATCHED_FOR = 20


def install_waits_for_finishing(wine, folder, installer, expect):
    """While the finishing step that an uninstall run in place leaves holds
    its lock, waiting for that uninstaller to end, setup.exe /S waits too,
    changing nothing; once the step is done, the install goes on."""
    def held():
        return wine.run("wine", TOOLS["lock_probe"], "held", TOOLS["FINISHING"],
                        check=False).returncode

    uninstaller = subprocess.Popen(["wine", TOOLS["lock_probe"], "wait"], env=wine.env,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    process_id = uninstaller.stdout.readline().decode().strip()
    journal = folder.rsplit("\\", 2)[0] + "\\countloop-setup.journal"
    finishing = subprocess.Popen(["wine", TOOLS["helper"], "finish", journal, UNINSTALL_KEY,
                                  process_id, TOOLS["FINISHING"], TOOLS["FINISHING_READY"]],
                                 env=wine.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 60
        while held() != 0 and time.monotonic() < deadline:
            time.sleep(0.1)
        if not expect("the finishing step's lock (0: held)", held(), 0):
            return
        setup = subprocess.Popen(["wine", installer, "/S"], env=wine.env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        try:
            early = setup.wait(timeout=WATCHED_FOR)
        except subprocess.TimeoutExpired:
            early = None
        expect("setup.exe /S while the step holds its lock (None: still waiting)", early, None)
        expect("the entry while it waits", wine.values(UNINSTALL_KEY), None)
        uninstaller.stdin.close()
        expect("the finishing step's exit status", finishing.wait(timeout=120), 0)
        expect("setup.exe /S's exit status once the step is done", setup.wait(timeout=300), 0)
    finally:
        for process in (uninstaller, finishing):
            if process.poll() is None:
                process.kill()
    wine.settle()
    expect("the uninstall's exit status", uninstall(wine, installed_state(wine).entry), 0)
    expect("what is left named countloop", leftovers(wine.prefix), [])


def lock_name_taken(wine, folder, installer, expect):
    """Another program's event named as the installers' lock, which no
    mutex can then be: setup.exe /S and the uninstall refuse at once, with
    exit 2 rather than 4, which says another installer ran for two minutes,
    and change nothing; once the event is gone, both go on."""
    if not expect("the first install's exit status", install(wine, installer), 0):
        return
    state, tree = installed_state(wine), drive_c_tree(wine)
    holder = subprocess.Popen(["wine", TOOLS["lock_probe"], "event", TOOLS["LOCK"]], env=wine.env,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        if not expect("what the event's maker said", holder.stdout.readline().strip(), b"made"):
            return
        expect("the exit status of setup.exe /S while the name is taken",
               install(wine, installer), FAILED_STATUS)
        expect("the exit status of the uninstall while the name is taken",
               uninstall(wine, state.entry, settle=False), FAILED_STATUS)
        nothing_changed(wine, expect, "what they changed", state, tree, settle=False)
    finally:
        holder.stdin.close()
        holder.wait(timeout=60)
    expect("the exit status of setup.exe /S once the name is free", install(wine, installer), 0)
    expect("the uninstall's exit status", uninstall(wine, installed_state(wine).entry), 0)
    expect("what is left named countloop", leftovers(wine.prefix), [])


def afterwards_installs_and_uninstalls(wine, expect, installer, before, what):
    """After WHAT: setup.exe /S and the uninstall exit 0, with one whole
    countloop between them and nothing of ours, PATH as BEFORE, after."""
    if not expect(f"the exit status of setup.exe /S after {what}", install(wine, installer), 0):
        return False
    state = installed_state(wine)
    expect(f"the installed files after {what}", sorted(state.files), INSTALLED)
    expect(f"the uninstall's exit status after {what}", uninstall(wine, state.entry), 0)
    expect(f"the user's PATH after {what}", user_path(wine), before)
    return expect(f"what is left named countloop after {what}", leftovers(wine.prefix), [])


def two_uninstalls_at_once(wine, folder, installer, expect):
    """Two quiet uninstalls started together, twice as Apps starts one (a
    copy of itself that returns at once) and twice as winget does (in
    place, waiting): after each pair, countloop is gone, or whole, and
    setup.exe /S and the uninstall exit 0 and leave nothing."""
    before = set_user_path(wine, ("REG_EXPAND_SZ", "C:\\A"))
    for turn, arguments in enumerate((["/S"], ["/S", "_?=" + folder]) * 2):
        what = f"two uninstall.exe {' '.join(arguments)} at once ({turn + 1})"
        if not expect(f"the install's exit status before {what}", install(wine, installer), 0):
            return
        pair = [subprocess.Popen(["wine", folder + "\\uninstall.exe", *arguments], env=wine.env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL) for _ in range(2)]
        print(f"{what}: exit statuses {[process.wait(timeout=300) for process in pair]}")
        wine.settle()
        state = installed_state(wine)
        expect(f"the files of the install the entry names after {what} (none, or all)",
               sorted(state.files) in ([], INSTALLED), True)
        # The second in place runs the uninstall.exe the first's finishing
        # step is to remove: that file may stay, with the folder's record
        # of it, by which the next run knows it for ours.
        if state.entry is None and os.path.exists(wine.unix_path(folder)):
            expect(f"what the install folder holds after {what}",
                   sorted(os.listdir(wine.unix_path(folder))), [RECORD, "uninstall.exe"])
        if not afterwards_installs_and_uninstalls(wine, expect, installer, before, what):
            return


def helpers_running(wine, action):
    """The pids of the prefix's helper processes running ACTION."""
    found = []
    for pid in prefix_processes(wine, "user-path.exe"):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                words = f.read().replace(b"\0", b" ").split()
        except OSError:
            continue  # it ended as it was read
        if action.encode() in words:
            found.append(int(pid))
    return found


def finishing_killed(wine, folder, installer, expect):
    """The helper's finishing step, which a quiet uninstall in place leaves
    to remove its uninstall.exe, killed while it holds its lock and waits
    for that uninstaller, which is held still once it has started the step:
    setup.exe /S and the uninstall then exit 0 and leave nothing."""
    before = set_user_path(wine, ("REG_EXPAND_SZ", "C:\\A"))
    if not expect("the install's exit status", install(wine, installer), 0):
        return
    quiet = subprocess.Popen(["wine", folder + "\\uninstall.exe", "/S", "_?=" + folder],
                             env=wine.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    stopped = []
    try:
        while quiet.poll() is None and not helpers_running(wine, "start-finish"):
            time.sleep(0.005)
        stopped = [int(pid) for pid in prefix_processes(wine, "uninstall.exe")]
        for pid in stopped:
            os.kill(pid, signal.SIGSTOP)
        if not expect("the uninstaller held when it starts the step", stopped != [], True):
            return
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and (
                not helpers_running(wine, "finish")
                or wine.run("wine", TOOLS["lock_probe"], "held", TOOLS["FINISHING"],
                            check=False).returncode != 0):
            time.sleep(0.1)
        finishing = helpers_running(wine, "finish")
        if not expect("the finishing step's processes, holding its lock", finishing != [], True):
            return
        for pid in finishing:
            os.kill(pid, signal.SIGKILL)
    finally:
        for pid in stopped:
            os.kill(pid, signal.SIGCONT)
        quiet.wait(timeout=300)
    wine.settle()
    afterwards_installs_and_uninstalls(wine, expect, installer, before,
                                       "the finishing step was killed")

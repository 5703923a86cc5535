"""install-files.py's cases of the helper itself under Wine, each in a
prefix of its own: its file transaction on Wine's own files, its finishing
step's lock, and the record of a file that opens but cannot be read."""

import os
import subprocess
import time

from testlib.checklist import expecting, scratch
from testlib.install_files_store import record_of
from testlib.wine_prefix import WineFailed, fresh_prefix

def said(result):
    """The helper's UTF-16 output, without its byte-order mark."""
    return result.stdout.decode("utf-16")


def helper_on_wine(_, options):
    """The helper on Wine's own files, in one prefix: a swap into a new
    folder, the record and whether it holds, a rename that would replace a
    file failing (two staged names that are one to the system), and retire,
    uninstall and finish keeping a file the user changed, and finish
    started as the uninstaller starts it, and failing where it cannot take
    its lock."""
    failures = []
    expect = expecting(failures)
    with scratch() as folder:
        tree = os.path.join(folder, "tree")

        def write(path, data):
            os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
            with open(os.path.join(tree, path), "wb") as f:
                f.write(data)

        def left(top):
            found = {}
            for place, _, names in os.walk(os.path.join(tree, top)):
                for name in names:
                    with open(os.path.join(place, name), "rb") as f:
                        found[os.path.relpath(os.path.join(place, name), tree)] = f.read()
            return found

        files = {"a.txt": b"one", "uninstall.exe": b"MZ ours"}
        for name, data in files.items():
            write(os.path.join("stage", name), data)
        # Unix can hold what Windows cannot, A.TXT beside a.txt: the second's
        # rename would replace the first's, and must fail, as must then
        # putting the first back beside the second.
        for name in ("A.TXT", "a.txt"):
            write(os.path.join("again", name), name.encode())
        os.makedirs(os.path.join(tree, "empty"))
        record = record_of(sorted(files.items()))
        try:
            with fresh_prefix(os.path.join(folder, "prefix")) as wine:
                where = wine.windows_path(tree)

                def helper(*words):
                    result = wine.run("wine", options.helper, *words, check=False)
                    return result.returncode, said(result)

                dest = where + "\\dest"
                expect("swap into a new folder", helper("swap", where + "\\stage", dest, ""),
                       (0, record))
                expect("the files swapped in", left("dest"),
                       {os.path.join("dest", name): data for name, data in files.items()})
                expect("record", helper("record", dest, "a.txt", "uninstall.exe"), (0, record))
                expect("record of a missing file", helper("record", dest, "a.txt", "gone.txt"),
                       (5, "gone.txt"))
                expect("recorded", helper("recorded", dest, record), (0, dest))
                expect("recorded, given no record", helper("recorded", dest), (2, ""))
                expect("recorded, for another uninstall.exe",
                       helper("recorded", dest, record_of([("uninstall.exe", b"MZ theirs")])),
                       (0, ""))
                expect("a swap whose second rename would replace its first",
                       helper("swap", where + "\\again", where + "\\empty", ""),
                       (7, where + "\\empty\\A.TXT"))
                expect("the files of that swap", dict(left("again"), **left("empty")),
                       {os.path.join("empty", "A.TXT"): b"A.TXT",
                        os.path.join("again", "a.txt"): b"a.txt"})
                write(os.path.join("dest", "a.txt"), b"changed")
                expect("retire, leaving uninstall.exe",
                       helper("retire", dest, record, "uninstall.exe"), (0, "a.txt"))
                expect("the files retire left", left("dest"),
                       {os.path.join("dest", "a.txt"): b"changed",
                        os.path.join("dest", "uninstall.exe"): b"MZ ours"})
                # A file of ours the user made read-only (as Wine shows one no
                # one may write) is ours to remove still, which DeleteFile
                # alone refuses.
                os.chmod(os.path.join(tree, "dest", "uninstall.exe"), 0o444)
                # An uninstall run in place leaves its uninstall.exe, and its
                # journal, for finish.
                journal = where + "\\setup.journal"
                key = r"Software\countloop-test-entry"
                for name, value in (("InstallLocation", dest), ("Files", record)):
                    wine.run("wine", "reg", "add", "HKCU\\" + key, "/v", name, "/t", "REG_SZ",
                             "/d", value, "/f")
                expect("uninstall, leaving uninstall.exe",
                       helper("uninstall", journal, key, dest, "uninstall.exe"), (0, "a.txt"))
                expect("the entry, after uninstall", wine.values("HKCU\\" + key), None)
                # No process has so high an id: it has ended already; and
                # no installer holds a lock of that name.
                expect("finish", helper("finish", journal, key, "99999996",
                                        r"Local\countloop-test-lock", r"Local\countloop-test-ready"),
                       (0, "a.txt"))
                # Started as an uninstaller starts it, it holds the lock before
                # the start returns, and has no journal to finish.
                expect("start-finish", helper("start-finish", where + "\\none.journal", key,
                                              "99999996", r"Local\countloop-test-lock",
                                              r"Local\countloop-test-ready"), (0, ""))
                # A step that ends without the lock, as where another
                # program's event has the lock's name, is no start: exit 8.
                holder = subprocess.Popen(["wine", options.lock_probe, "event",
                                           r"Local\countloop-test-taken"], env=wine.env,
                                          stdin=subprocess.PIPE, stdout=subprocess.PIPE)
                try:
                    expect("the event's maker", holder.stdout.readline().strip(), b"made")
                    expect("start-finish, the lock's name taken",
                           helper("start-finish", where + "\\none.journal", key, "99999996",
                                  r"Local\countloop-test-taken", r"Local\countloop-test-ready"),
                           (8, ""))
                finally:
                    holder.stdin.close()
                    holder.wait(timeout=60)
                expect("the files finish left", left("dest"),
                       {os.path.join("dest", "a.txt"): b"changed"})
                expect("the journal, after finish", os.path.exists(wine.unix_path(journal)),
                       False)
                expect("what was set aside, left", sorted(name for name in os.listdir(tree)
                                                          if "~old" in name), [])
                expect("swap from a relative folder", helper("swap", "stage", dest, ""), (2, ""))
        except WineFailed as failed:
            failures.append(str(failed))
    return failures


# How long the helper's finishing step may take to hold its lock, which it
# takes at once when nothing else holds it.
LOCK_TAKEN_WITHIN = 60


def finish_holds_its_lock(_, options):
    """The helper's finishing step, which an uninstaller run in place leaves
    to remove its own file, holds the lock that installers wait for while
    it waits for that uninstaller to end, and lets go of it when done."""
    failures = []
    expect = expecting(failures)
    lock = "Local\\countloop-test-finishing"
    with scratch() as folder:
        try:
            with fresh_prefix(os.path.join(folder, "prefix")) as wine:
                def held():
                    return wine.run("wine", options.lock_probe, "held", lock,
                                    check=False).returncode

                # The uninstaller the step waits for, until its input ends.
                uninstaller = subprocess.Popen(["wine", options.lock_probe, "wait"], env=wine.env,
                                               stdin=subprocess.PIPE, stdout=subprocess.PIPE)
                process_id = uninstaller.stdout.readline().decode().strip()
                journal = wine.windows_path(os.path.join(folder, "no.journal"))
                finishing = subprocess.Popen(
                    ["wine", options.helper, "finish", journal, "Software\\countloop-test",
                     process_id, lock, "Local\\countloop-test-ready"],
                    env=wine.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
                deadline = time.monotonic() + LOCK_TAKEN_WITHIN
                while held() != 0 and time.monotonic() < deadline:
                    time.sleep(0.1)
                expect("the lock while the uninstaller runs (0: held)", held(), 0)
                expect("the finishing step, while the uninstaller runs", finishing.poll(), None)
                uninstaller.stdin.close()
                expect("the uninstaller's exit status", uninstaller.wait(timeout=60), 0)
                expect("the finishing step's exit status", finishing.wait(timeout=120), 0)
                expect("the lock once the step has ended (1: free)", held(), 1)
        except (WineFailed, OSError, subprocess.TimeoutExpired) as failure:
            failures.append(str(failure))
    return failures


def hash_of_an_unreadable_file(_, options):
    """The helper's record of a file that opens but cannot be read, which
    /proc/self/mem is at its start: the read that fails must fail the
    record (exit 5, naming the file), not hash what was read before it."""
    failures = []
    expect = expecting(failures)
    with scratch() as folder:
        os.makedirs(os.path.join(folder, "files"))
        os.symlink("/proc/self/mem", os.path.join(folder, "files", "unreadable.bin"))
        try:
            with fresh_prefix(os.path.join(folder, "prefix")) as wine:
                result = wine.run("wine", options.helper, "record",
                                  wine.windows_path(os.path.join(folder, "files")),
                                  "unreadable.bin", check=False)
                expect("the record of the unreadable file", (result.returncode, said(result)),
                       (5, "unreadable.bin"))
        except (WineFailed, OSError) as failure:
            failures.append(str(failure))
    return failures

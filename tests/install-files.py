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
import hashlib
import os
import random
import re
import subprocess
import sys
import time

from testlib.checklist import answer, expecting, scratch
from testlib.files_driver import digests, run_cases
from testlib.wine_prefix import WineFailed, fresh_prefix

BASE = "C:\\users\\root\\AppData\\Local\\Programs"
FOLDER = BASE + "\\countloop"
STAGING = FOLDER + "~new"
OURS = ["uninstall.exe", "countloop.exe", "README.txt", "NEWS.txt", "LICENSE.txt"]
NEW_NAMES = ["CHANGES.txt", "\u00e9t\u00e9 \u65e5\u672c.txt"]
USER_NAMES = ["notes.txt", "settings.ini", "my tool.exe"]
# Someone else's, beside ours, which nothing may touch.
SIBLINGS = {BASE: None, BASE + "\\other": None, BASE + "\\other\\keep.txt": ("file", b"theirs")}
FIXED_SEED = 1
SEED_VARIABLE = "COUNTLOOP_INSTALL_FILES_SEED"
# Stores made from each seed; every other one also has its undoing failed.
STORES = 150
SHOWN = 8


def sha(data):
    return hashlib.sha256(data).hexdigest()


def record_of(pairs):
    return "|".join(f"{name}:{sha(data)}" for name, data in pairs)


def inside(folder, name):
    return folder + "\\" + name


def under(store, folder):
    return [path for path in store if path.startswith(folder + "\\")]


def seeds(source):
    chosen = os.environ.get(SEED_VARIABLE)
    if chosen:
        found = [FIXED_SEED, int(chosen)]
    else:
        commit = subprocess.run(["git", "-C", source, "rev-parse", "HEAD"], capture_output=True,
                                text=True)
        found = [FIXED_SEED] + ([int(commit.stdout[:8], 16)] if commit.returncode == 0 else [])
    print(f"seeds {' '.join(map(str, found))} ({SEED_VARIABLE} sets the second)")
    return found


# The published vectors, and the one a million bytes long.
VECTORS = [
    (b"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"),
    (b"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"),
    (b"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"),
    (b"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopq"
     b"klmnopqrlmnopqrsmnopqrstnopqrstu", 1,
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"),
    (b"a", 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"),
]


# Past 512 MiB, where a count of bits no longer fits 32 bits, as a file
# of the install might be: the driver streams it, never holding it whole.
LONG_STREAM = (bytes(range(256)), (1 << 21) + 3)


def streamed_sha(data, count):
    hashed = hashlib.sha256()
    block = data * 4096
    for _ in range(count // 4096):
        hashed.update(block)
    hashed.update(data * (count % 4096))
    return hashed.hexdigest()


def sha256_vectors(driver, _):
    # Beside the vectors, every length around the padding's edges, and a
    # stream longer than 512 MiB.
    requests = [(data, count) for data, count, _ in VECTORS]
    requests += [(bytes(range(256))[:length], 1) for length in range(0, 200)]
    requests.append(LONG_STREAM)
    wanted = [digest for _, _, digest in VECTORS]
    wanted += [sha(bytes(range(256))[:length]) for length in range(0, 200)]
    wanted.append(streamed_sha(*LONG_STREAM))
    found, trouble = digests(driver, requests)
    if trouble:
        return [trouble]
    return [f"SHA-256 of {data[:20]!r} x {count}:\n  expected {want}\n  actual   {got}"
            for (data, count), want, got in zip(requests, wanted, found) if got != want][:SHOWN]


UNINSTALLER = b"MZ the uninstaller"
AS_INSTALLED = {FOLDER: None, inside(FOLDER, "uninstall.exe"): ("file", UNINSTALLER),
                inside(FOLDER, "README.txt"): ("file", b"read me")}
GOOD = record_of([("README.txt", b"read me"), ("uninstall.exe", UNINSTALLER)])
ENTRY = f"uninstall.exe:{sha(UNINSTALLER)}"

# Each row: name, store, record, whether it is recorded. A malformed record
# is no record, however well its uninstall.exe matches.
RECORDED = [
    ("matching", AS_INSTALLED, GOOD, True),
    ("uninstaller-alone", AS_INSTALLED, ENTRY, True),
    ("uninstaller-changed", dict(AS_INSTALLED, **{inside(FOLDER, "uninstall.exe"):
                                                  ("file", b"MZ changed")}), GOOD, False),
    ("uninstaller-foreign", AS_INSTALLED, record_of([("README.txt", b"read me")]), False),
    ("uninstaller-missing", {FOLDER: None}, GOOD, False),
    ("uninstaller-a-folder", {FOLDER: None, inside(FOLDER, "uninstall.exe"): None}, GOOD, False),
    ("uninstaller-unreadable", dict(AS_INSTALLED, **{inside(FOLDER, "uninstall.exe"):
                                                     ("locked", UNINSTALLER)}), GOOD, False),
    ("folder-missing", {}, GOOD, False),
    ("record-empty", AS_INSTALLED, "", False),
    ("record-upper-case-hex", AS_INSTALLED, ENTRY.upper().replace("UNINSTALL.EXE", "uninstall.exe"),
     False),
    ("record-short-hex", AS_INSTALLED, ENTRY[:-1], False),
    ("record-long-hex", AS_INSTALLED, ENTRY + "0", False),
    ("record-trailing-bar", AS_INSTALLED, GOOD + "|", False),
    ("record-leading-bar", AS_INSTALLED, "|" + GOOD, False),
    ("record-no-colon", AS_INSTALLED, GOOD.replace("README.txt:", "README.txt"), False),
    ("record-two-colons", AS_INSTALLED, ENTRY + ":" + sha(UNINSTALLER), False),
    ("record-empty-name", AS_INSTALLED, f":{sha(b'')}|{ENTRY}", False),
    ("record-name-repeated", AS_INSTALLED, f"{ENTRY}|{ENTRY}", False),
    ("record-name-with-folder", AS_INSTALLED, f"sub\\{ENTRY}|{ENTRY}", False),
]

# Each row: name, names asked for, status, text.
RECORD = [
    ("in-order-given", ["uninstall.exe", "README.txt"], 0,
     record_of([("uninstall.exe", UNINSTALLER), ("README.txt", b"read me")])),
    ("none", [], 0, ""),
    ("missing", ["README.txt", "gone.txt"], 5, "gone.txt"),
    ("unreadable", ["locked.txt"], 5, "locked.txt"),
    ("a-folder", ["sub"], 5, "sub"),
    ("name-with-colon", ["a:b"], 2, "a:b"),
    ("name-repeated", ["README.txt", "README.txt"], 2, "README.txt"),
]
RECORD_STORE = dict(AS_INSTALLED, **{inside(FOLDER, "locked.txt"): ("locked", b"x"),
                                     inside(FOLDER, "sub"): None})


def tables(driver, _):
    cases = [(store, (), ["recorded", FOLDER, record]) for _, store, record, _ in RECORDED]
    cases += [(RECORD_STORE, (), ["record", FOLDER, *names]) for _, names, _, _ in RECORD]
    runs, trouble = run_cases(driver, cases)
    if trouble:
        return [trouble]
    failures = []
    for (name, _, _, wanted), run in zip(RECORDED, runs):
        if run.text != ("recorded" if wanted else "none"):
            failures.append(f"recorded, {name}: expected {wanted}, actual {run.text!r}")
    for (name, _, status, text), run in zip(RECORD, runs[len(RECORDED):]):
        if (run.status, run.text) != (status, text):
            failures.append(f"record, {name}: expected exit {status} {text!r}, "
                            f"actual {run.status} {run.text!r}")
    return failures


def record_forms(driver, _):
    """The record as the helper reads it, apart from any file: a record of
    two files is read back as it is, and with any one hex digit changed to
    another it still is; with any one made upper-case or no hex digit at all,
    or spoilt in any of MALFORMED's ways, it is no record. recorded() cannot
    show an upper-case record refused: its hashes would not match anyway."""
    good = record_of([("README.txt", b"read me"), ("uninstall.exe", UNINSTALLER)])
    rows = [("the record", good, good), ("the empty record", "", "")]
    rows += [(f"MALFORMED[{number}]", spoil(good), None) for number, spoil in enumerate(MALFORMED)]
    digits = [at for match in re.finditer(":([0-9a-f]{64})", good)
              for at in range(match.start(1), match.end(1))]
    for at in digits:
        other = "0" if good[at] != "0" else "1"
        rows += [(f"digit {at} as {text!r}", good[:at] + text + good[at + 1:], wanted)
                 for text, wanted in ((other, good[:at] + other + good[at + 1:]),
                                      (good[at].upper() if good[at].isalpha() else "F", None),
                                      ("g", None))]
    runs, trouble = run_cases(driver, [({}, (), ["parse", record]) for _, record, _ in rows])
    if trouble:
        return [trouble]
    return [f"parse, {name}: expected {'none' if wanted is None else brief(wanted)}, "
            f"actual {brief(run.text)}" for (name, _, wanted), run in zip(rows, runs)
            if run.text != ("none" if wanted is None else wanted)]


class Start:
    """A store made from a seed, what the operation is given, and what a
    helper that holds to the rules must do with it."""

    def __init__(self, store, operation, status, after, text, leftover):
        self.store, self.operation, self.status = store, operation, status
        self.after, self.text, self.leftover = after, text, leftover


def earlier_install(rng, store):
    """Earlier install's files in FOLDER, some changed by the user, some
    gone, some unreadable, one a folder now; their (name, bytes) as
    installed."""
    entries = []
    for name in ["uninstall.exe"] + rng.sample(OURS[1:], rng.randint(0, 4)):
        installed = b"v1 " + name.encode()
        entries.append((name, installed))
        chance = rng.random()
        if chance < 0.7:
            store[inside(FOLDER, name)] = ("file", installed)
        elif chance < 0.8:
            store[inside(FOLDER, name)] = ("file", b"the user's " + installed)
        elif chance < 0.85:
            store[inside(FOLDER, name)] = ("locked", installed)
        elif chance < 0.9:
            store[inside(FOLDER, name)] = None
    return entries


# Ways to spoil a record, each of which makes it no record at all.
MALFORMED = [
    lambda record: record + "|",
    lambda record: "|" + record,
    lambda record: re.sub(":[0-9a-f]{64}", lambda hex: hex.group().upper(), record),
    lambda record: record[:-1],
    lambda record: record + "|" + record,
]


def record_given(rng, entries):
    """The record the operation is given, and the entries it holds: now and
    then none, or a malformed one, which is none either."""
    chance = rng.random()
    if chance < 0.1:
        return "", []
    if chance < 0.2:
        return rng.choice(MALFORMED)(record_of(entries)), []
    return record_of(entries), entries


def user_files(rng, store, names):
    for name in rng.sample(names, rng.randint(0, min(2, len(names)))):
        store[inside(FOLDER, name)] = ("file", b"mine: " + name.encode())


def taken_asides(rng, store, base):
    """Now and then, folders of the names a folder set aside would take."""
    for suffix in ("~old", "~old2")[:rng.choice([0, 0, 1, 2])]:
        store[base + suffix] = None
        store[inside(base + suffix, "x")] = ("file", b"someone's")


def tidying_left(store, beside, installed):
    """What a failure in the tidying may leave, for differences(): the
    folder BESIDE, empty, and a new folder set aside beside it holding only
    files of INSTALLED, {name: bytes}, with those bytes."""

    def allowed(path, node):
        if path == beside:
            return node is None
        if not path.startswith(beside + "~old") or path in store:
            return False
        folder, _, name = path.rpartition("\\")
        if "\\" not in path[len(beside):]:
            return node is None
        return "\\" not in folder[len(beside):] and node == ("file", installed.get(name))

    return allowed


def swap_start(rng):
    store = dict(SIBLINGS)
    staged = {}
    for name in ["uninstall.exe"] + rng.sample(OURS[1:] + NEW_NAMES, rng.randint(0, 4)):
        staged[name] = rng.choice([b"v2 ", b"v1 "]) + name.encode()
    store[STAGING] = None
    for name, data in staged.items():
        store[inside(STAGING, name)] = ("file", data)
    unreadable = rng.random() < 0.03
    if unreadable:
        name = rng.choice(list(staged))
        store[inside(STAGING, name)] = ("locked", staged[name])
    mode = rng.choice(["missing", "empty", "earlier", "earlier", "earlier"])
    entries = []
    if mode != "missing":
        store[FOLDER] = None
    if mode == "earlier":
        entries = earlier_install(rng, store)
    record, entries = record_given(rng, entries)
    if mode != "missing":
        user_files(rng, store, USER_NAMES)
        # Someone else's file of a staged name, which must stop the swap.
        theirs = [name for name in staged if name not in dict(entries)]
        if theirs and rng.random() < 0.1:
            store[inside(FOLDER, rng.choice(theirs))] = ("file", b"not ours")
    taken_asides(rng, store, STAGING)

    refusing = [name for name, data in entries
                if inside(FOLDER, name) in store and store[inside(FOLDER, name)] != ("file", data)]
    refusing += [name for name in sorted(staged)
                 if inside(FOLDER, name) in store and name not in dict(entries)]
    recorded_paths = {inside(FOLDER, name) for name in dict(entries)}
    after = {path: node for path, node in store.items() if path not in recorded_paths
             and path != STAGING and not path.startswith(STAGING + "\\")}
    after[FOLDER] = None
    after.update({inside(FOLDER, name): ("file", data) for name, data in staged.items()})
    installed = record_of(sorted(staged.items()))
    leftover = tidying_left(store, STAGING, dict(entries))
    if unreadable:
        return Start(store, ["swap", STAGING, FOLDER, record], 5, store, None, None)
    if mode != "missing" and refusing:
        return Start(store, ["swap", STAGING, FOLDER, record], 6, store, set(refusing), None)
    return Start(store, ["swap", STAGING, FOLDER, record], 0, after, {installed}, leftover)


def retire_start(rng):
    store = dict(SIBLINGS)
    entries = []
    if rng.random() < 0.85:
        store[FOLDER] = None
        entries = earlier_install(rng, store)
        user_files(rng, store, USER_NAMES if rng.random() < 0.5 else [])
    record, entries = record_given(rng, entries)
    leave = ["uninstall.exe"] if rng.random() < 0.3 else []
    taken_asides(rng, store, FOLDER)
    ours = {inside(FOLDER, name) for name, data in entries
            if name not in leave and store.get(inside(FOLDER, name), 0) == ("file", data)}
    kept = [name for name, data in entries if name not in leave
            and inside(FOLDER, name) in store and store[inside(FOLDER, name)] != ("file", data)]
    after = {path: node for path, node in store.items() if path not in ours}
    if FOLDER in after and not under(after, FOLDER):
        del after[FOLDER]
    leftover = tidying_left(store, FOLDER, dict(entries))
    return Start(store, ["retire", FOLDER, record, *leave], 0, after, {"|".join(kept)}, leftover)


def differences(actual, wanted, allowed=lambda path, node: False):
    """The paths where ACTUAL is not WANTED, but for extra ones ALLOWED."""
    found = [f"{path}: expected {wanted[path]!r}, actual {actual.get(path, 'missing')!r}"
             for path in wanted if actual.get(path, "missing") != wanted[path]]
    found += [f"{path}: not expected, actual {node!r}" for path, node in actual.items()
              if path not in wanted and not allowed(path, node)]
    return found


def stranded(start, run):
    """What is wrong with an exit 7: a file lost or made, or one out of place
    that the text does not name."""
    contents = sorted(node for node in start.store.values() if node)
    if sorted(node for node in run.store.values() if node) != contents:
        return ["the files' bytes are not all still there, once each"]
    named = run.text.split("|")
    return [f"{path} is out of place but not named in {run.text!r}" for path, node in
            run.store.items() if start.store.get(path, "missing") != node
            and not any(path == name or path.startswith(name + "\\") for name in named)]


def brief(text):
    return repr(text) if len(text) <= 100 else repr(text[:60]) + f"... ({len(text)} characters)"


def judge(start, faults, run):
    """What is wrong with RUN of START with FAULTS."""
    hit = any(fault <= run.calls for fault in faults)
    if not hit or start.status != 0:
        if run.status != start.status:
            return [f"exit {run.status} {brief(run.text)}, expected {start.status}"]
        if start.text is not None and run.text not in start.text:
            return [f"text {brief(run.text)}, expected one of {sorted(map(brief, start.text))}"]
        return differences(run.store, start.after)
    possible = {0, 1} if len(faults) == 1 else {0, 1, 7}
    if run.status not in possible:
        return [f"exit {run.status} {brief(run.text)}, expected one of {sorted(possible)}"]
    if run.status == 1:
        return ([f"text {brief(run.text)} after exit 1"] if run.text else []) + \
            differences(run.store, start.store)
    if run.status == 7:
        return stranded(start, run)
    if run.text not in start.text:
        return [f"text {brief(run.text)}, expected one of {sorted(map(brief, start.text))}"]
    return differences(run.store, start.after, start.leftover)


def seeded(make, driver, source):
    failures = []
    counted = {}
    for seed in seeds(source):
        rng = random.Random(seed)
        starts = [make(rng) for _ in range(STORES)]
        batches = [[(number, ()) for number in range(len(starts))]]
        for stage in range(3):
            cases = [(starts[number].store, faults, starts[number].operation)
                     for number, faults in batches[stage]]
            runs, trouble = run_cases(driver, cases)
            if trouble:
                return [f"seed {seed}: {trouble}"]
            batches.append([])
            for (number, faults), run in zip(batches[stage], runs):
                counted[run.status] = counted.get(run.status, 0) + 1
                for failure in judge(starts[number], faults, run):
                    failures.append(f"seed {seed}, store {number}, failing {list(faults)}: "
                                    f"{starts[number].operation[0]}: {failure}")
                # Each step failed, then, where that was undone, each undo.
                if stage == 0:
                    batches[-1] += [(number, (f,)) for f in range(1, run.calls + 1)]
                elif stage == 1 and run.status == 1 and number % 2 == 0:
                    batches[-1] += [(number, (*faults, f))
                                    for f in range(faults[0] + 1, run.calls + 1)]
    print(f"{sum(counted.values())} runs; exits {dict(sorted(counted.items()))}")
    # Exit statuses the seeds never led to go unchecked.
    wanted = {0, 1, 7} | ({6} if make is swap_start else set())
    if not wanted <= set(counted):
        failures.append(f"no store led to exit {sorted(wanted - set(counted))}")
    return failures


def swap_seeded(driver, options):
    return seeded(swap_start, driver, options.source)


def retire_seeded(driver, options):
    return seeded(retire_start, driver, options.source)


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

"""install-files.py's tables: SHA-256 against published vectors and every
length around the padding, whether a record holds for a folder and what
the record of files is, and the record's strict form, digit by digit."""

import hashlib
import re

from testlib.files_driver import digests, run_cases
from testlib.install_files_store import FOLDER, MALFORMED, SHOWN, brief, inside, record_of, sha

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

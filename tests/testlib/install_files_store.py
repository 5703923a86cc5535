"""The store in memory that install-files.py's cases give the helper's
driver: where the install goes, the names of ours, the user's and someone
else's beside them, and records of files, well made and spoilt."""

import hashlib
import re

BASE = "C:\\users\\root\\AppData\\Local\\Programs"
FOLDER = BASE + "\\countloop"
STAGING = FOLDER + "~new"
OURS = ["uninstall.exe", "countloop.exe", "README.txt", "NEWS.txt", "LICENSE.txt"]
NEW_NAMES = ["CHANGES.txt", "\u00e9t\u00e9 \u65e5\u672c.txt"]
USER_NAMES = ["notes.txt", "settings.ini", "my tool.exe"]
# Someone else's, beside ours, which nothing may touch.
SIBLINGS = {BASE: None, BASE + "\\other": None, BASE + "\\other\\keep.txt": ("file", b"theirs")}
SHOWN = 8


def sha(data):
    return hashlib.sha256(data).hexdigest()


def record_of(pairs):
    return "|".join(f"{name}:{sha(data)}" for name, data in pairs)


def inside(folder, name):
    return folder + "\\" + name


def under(store, folder):
    return [path for path in store if path.startswith(folder + "\\")]


# Ways to spoil a record, each of which makes it no record at all.
MALFORMED = [
    lambda record: record + "|",
    lambda record: "|" + record,
    lambda record: re.sub(":[0-9a-f]{64}", lambda hex: hex.group().upper(), record),
    lambda record: record[:-1],
    lambda record: record + "|" + record,
]


def brief(text):
    return repr(text) if len(text) <= 100 else repr(text[:60]) + f"... ({len(text)} characters)"

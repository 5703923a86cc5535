"""The stores install-files.py's seeded cases start from, made from a seed:
an earlier install, the user's files, a record given or spoilt, folders a
set-aside would take; and what a swap or retire must do with each."""

from testlib.install_files_store import (FOLDER, MALFORMED, NEW_NAMES, OURS, SIBLINGS, STAGING,
                                         USER_NAMES, inside, record_of, under)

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

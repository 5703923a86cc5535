#!/usr/bin/env python3
"""The installer helper's PATH edits and choices of folder on values and
folder names made at random from a seed, against these properties, under
Wine, where folders compare by the system's rules:

- adding our folder and then removing it gives back the value there was,
  byte for byte (or no value, where there was none);
- adding changes nothing when an entry names the folder in any spelling,
  quotes anywhere in it included, and a drive-relative entry never names it;
- removing takes off the entry adding appended, and no spelling of the
  user's own;
- with folders that exist, in the test's scratch folder: a second name for
  one (a link to it) is the same folder, and so is any spelling of it; a
  folder beside it that does not exist is another, either way round; an
  install asked for any spelling of an earlier install's folder goes into
  that folder, into a new or empty folder as asked, and into a folder that
  holds files not at all.

    path-properties.py SEED COUNT -- [LAUNCHER...] DRIVER

The same seed makes the same cases; COUNTLOOP_SEED in the environment
names another, and the seed is printed. Exits 0 when every case held, 1
when one did not, naming the first few.
"""

import os
import random
import re
import sys

from testlib.checklist import answer, scratch
from testlib.path_driver import run_driver, shown

# Folders are made under these, which the driver also has as variables, so
# that an entry can name a folder through one, in any letter case.
BASES = {
    "COUNTLOOP_TEST_BASE_0": "C:\\users\\root\\AppData\\Local\\Programs",
    "COUNTLOOP_TEST_BASE_1": "D:\\Tools",
    "COUNTLOOP_TEST_BASE_2": "\\\\server\\share\\apps",
    "COUNTLOOP_TEST_BASE_3": "C:\\Users\\\u00c4rger \u0394\u0436",
}
# Letters whose upper and lower case Windows and Python pair alike, and a
# few characters that names may hold. No tilde: it marks a name that may be
# short, which sends each entry through a lookup that reads folders, and Wine
# makes no short names for it to find.
LETTERS = ("abcdefghijklmnopqrstuvwxyz\u00e4\u00f6\u00fc\u00e9\u00e7\u00f1"
           "\u03b1\u03b2\u03b3\u03b4\u0431\u0432\u0433\u0434\u65e5\u672c")
OTHER = "0123456789-_ ()#'+,=@"
# How many cases carry a long value: few, since each entry of one costs the
# driver file-system calls.
LONG_SHARE = 0.02


def name(rng):
    """One folder name, which neither ends in a dot or space nor is one."""
    text = "".join(rng.choice(LETTERS + OTHER) for _ in range(rng.randint(1, 12)))
    return rng.choice(LETTERS) + text.rstrip(" .") + rng.choice(LETTERS)


def flip_case(rng, text):
    return "".join(c.swapcase() if rng.random() < 0.5 else c for c in text)


def spelling(rng, folder, variable, base):
    """Another way of writing FOLDER that the system reads as FOLDER."""
    while True:
        text = folder
        if variable and rng.random() < 0.3:
            text = "%" + flip_case(rng, variable) + "%" + text[len(base):]
        if rng.random() < 0.6:
            text = flip_case(rng, text)
        parts = text.split("\\")
        # After the root (the one part of a drive's, the four of a share's)
        # and before the last name, whose trailing dots and spaces go.
        first, last = (1 if parts[0] else 4), len(parts) - 1
        if rng.random() < 0.3:
            parts.insert(rng.randint(first, last), ".")
        if rng.random() < 0.3:
            parts[rng.randint(first, last):0] = [name(rng), ".."]
        text = "\\".join(parts)
        if rng.random() < 0.2:
            text = "".join("/" if c == "\\" and rng.random() < 0.5 else c for c in text)
        if rng.random() < 0.3:
            text += rng.choice(["\\", "\\\\", ".", " ", ". ."])
        if rng.random() < 0.3:
            text = '"' + text + '"'
        # cmd and CreateProcess read past a quote anywhere in an entry,
        # once its variables are expanded: not inside a variable's name.
        for _ in range(rng.choice([0, 0, 1, 2])):
            names = [span for span in re.finditer(r"%[^%]*%", text)]
            at = rng.choice([at for at in range(len(text) + 1)
                             if not any(span.start() < at < span.end() for span in names)])
            text = text[:at] + '"' + text[at:]
        if text != folder:
            return text


def not_folder(rng, folder):
    """An entry that names no folder, or one near ours but not it."""
    kind = rng.randrange(9)
    if kind == 0:
        return ""
    if kind == 1:
        return folder + rng.choice(["-old", "\\bin", " 2", "_"])
    if kind == 2:
        return folder.rsplit("\\", 1)[0]
    if kind == 3:
        # Relative, and drive-relative: never our folder, whatever the
        # current one, even where the drive's is its root.
        return rng.choice([folder.rsplit("\\", 1)[1], ".\\" + folder.rsplit("\\", 1)[1],
                           "C:" + folder.rsplit("\\", 1)[1], folder[:2] + folder[3:]])
    if kind == 4:
        return "%COUNTLOOP_NOT_SET%\\" + folder.rsplit("\\", 1)[1]
    if kind == 5:
        return '"' + name(rng)
    return rng.choice(["C:\\", "D:\\", "\\\\other\\share\\"]) + "\\".join(
        name(rng) for _ in range(rng.randint(1, 4))) + rng.choice(["", "\\"])


def entries(rng, folder):
    count = rng.randint(0, 8)
    if rng.random() < LONG_SHARE:
        count = rng.randint(400, 1200)
    return [not_folder(rng, folder) for _ in range(count)]


def make_case(rng):
    variable, base = rng.choice(list(BASES.items()))
    folder = base + "".join("\\" + name(rng) for _ in range(rng.randint(1, 3)))
    others = entries(rng, folder)
    value = None if rng.random() < 0.1 else ";".join(others)
    # The user's own spellings of the folder, and where they go.
    spelled = list(others)
    for _ in range(rng.randint(1, 3)):
        spelled.insert(rng.randint(0, len(spelled)), spelling(rng, folder, variable, base))
    ours = rng.randint(0, len(spelled))
    with_ours = ";".join(spelled[:ours] + [folder] + spelled[ours:])
    return folder, value, ";".join(spelled), with_ours


def folder_cases(rng, count, root):
    """Requests about folders made under ROOT, a Unix folder, and the
    answers they must get."""
    windows_root = "Z:" + root.replace("/", "\\")
    cases = []
    for number in range(count):
        base = f"{number}-{name(rng)}"
        real = os.path.join(root, base, *(name(rng) for _ in range(rng.randint(0, 2))))
        os.makedirs(real)
        holds_files = rng.random() < 0.5
        if holds_files:
            with open(os.path.join(real, name(rng) + ".txt"), "w") as f:
                f.write("the user's\n")
        link = os.path.join(root, f"{number}-link")
        os.symlink(real, link)
        folder = windows_root + real[len(root):].replace("/", "\\")
        other_name = windows_root + "\\" + f"{number}-link"
        missing = folder + "-" + name(rng)
        spelled = spelling(rng, folder, None, None).replace('"', "")
        cases += [
            (("same-folder", spelled, folder), ("same", None)),
            (("same-folder", other_name, folder), ("same", None)),
            (("same-folder", folder, other_name), ("same", None)),
            (("same-folder", folder, missing), ("other", None)),
            (("same-folder", missing, folder), ("other", None)),
            (("add", folder, "C:\\A;" + other_name), ("present", "C:\\A;" + other_name)),
            (("folder", spelled, folder), ("folder", folder)),
            (("folder", other_name, folder), ("folder", folder)),
            (("folder", missing, None), too_long(missing) or ("folder", missing)),
            (("folder", folder, None),
             too_long(folder)
             or (("refused", "The folder holds files that are not countloop's: " + folder)
                 if holds_files else ("folder", folder))),
        ]
    return cases


# The longest name the installer makes below its folder, which the
# uninstaller's full name, started by CreateProcess, must keep below
# MAX_PATH characters with the folder's.
LONGEST_BELOW = "~setup9~old9\\uninstall.exe"
MAX_PATH = 260


def too_long(folder):
    """The refusal of FOLDER, a full name, as too long, or None: a deep
    checkout makes the folders long."""
    if len(folder) + len(LONGEST_BELOW) < MAX_PATH:
        return None
    return ("refused", "The folder's name is too long: Windows could not start countloop's "
            f"uninstaller from it. It may have {MAX_PATH - 1 - len(LONGEST_BELOW)} characters "
            f"at most: {folder}")


def check_properties(seed, count, driver):
    rng = random.Random(seed)
    cases = [make_case(rng) for _ in range(count)]
    failures = []

    def fail(number, what, actual, wanted):
        failures.append(f"case {number} of seed {seed}, {what}:\n"
                        f"  expected {shown(wanted[0])} {shown(wanted[1])}\n"
                        f"  actual   {shown(actual[0])} {shown(actual[1])}")

    added, trouble = driver([("add", folder, value) for folder, value, _, _ in cases]
                            + [("add", folder, spelled) for folder, _, spelled, _ in cases])
    if trouble:
        return answer([f"adding: {trouble}"])
    removals = []
    for number, (folder, value, spelled, with_ours) in enumerate(cases):
        word, after = added[number]
        wanted = ("created", folder) if value is None else \
            ("added", folder if value == "" else value + ";" + folder)
        if (word, after) != wanted:
            fail(number, "adding to a value without the folder", (word, after), wanted)
        removals.append(("remove-created" if word == "created" else "remove", folder, after))
        if added[count + number] != ("present", spelled):
            fail(number, f"adding when an entry names {shown(folder)}", added[count + number],
                 ("present", spelled))
    removals += [("remove", folder, with_ours) for folder, _, _, with_ours in cases]
    removed, trouble = driver(removals)
    if trouble:
        return answer(failures + [f"removing: {trouble}"])
    for number, (folder, value, spelled, with_ours) in enumerate(cases):
        wanted = ("deleted", None) if value is None else ("removed", value)
        if removed[number] != wanted:
            fail(number, "removing what adding appended", removed[number], wanted)
        if removed[count + number] != ("removed", spelled):
            fail(number, "removing ours beside the user's spellings", removed[count + number],
                 ("removed", spelled))
    with scratch() as root:
        made = folder_cases(rng, max(1, count // 30), root)
        answers, trouble = driver([request for request, _ in made])
        if trouble:
            return answer(failures + [f"folders: {trouble}"])
        for number, ((request, wanted), actual) in enumerate(zip(made, answers)):
            if actual != wanted:
                fail(number, f"{request[0]} {shown(request[1])} {shown(request[2])}", actual,
                     wanted)
    shown_failures = failures[:5]
    if len(failures) > 5:
        shown_failures.append(f"and {len(failures) - 5} more")
    return answer(shown_failures)


def main():
    if len(sys.argv) < 5 or sys.argv[3] != "--":
        sys.exit(__doc__)
    seed, count = int(os.environ.get("COUNTLOOP_SEED") or sys.argv[1]), int(sys.argv[2])
    print(f"seed {seed} (COUNTLOOP_SEED sets another), {count} cases")
    command = sys.argv[4:]
    environment = dict(os.environ, **BASES)
    return check_properties(seed, count,
                            lambda requests: run_driver(command, requests, environment))


if __name__ == "__main__":
    sys.exit(main())

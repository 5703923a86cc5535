#!/usr/bin/env python3
"""The installer helper's decisions that need no system call, natively
(setup_command_driver.cpp): of the installer's command line, as the
process got it, whether it runs silently, the folder /D= names, or why the
line is refused; of its own, the arguments the installer's script gave it;
and whether an uninstaller runs in place, as a copy of NSIS's, or
elsewhere.

    setup-command.py table DRIVER
    setup-command.py seeded SEED COUNT DRIVER

table: each row's line against the answer the installer's script gets,
each helper's line against its arguments, and each uninstaller's folders
against where it runs.
seeded: COUNT lines made from SEED (COUNTLOOP_SEED names another) of
options that ask for silence, look like /D= or are anything else, quoted or
not, a /D= last or none, and a limit about their length; each answer must
be the one the line was made to get: silent where a /S word is, the folder
byte for byte but its trailing backslashes, refused where a /D= comes
before the last, an option after it, or the line reaches the limit. And
COUNT helper's lines of arguments each quoted or a bare word, as the
script writes them, which must come back as they were. Exits 0 when every
line got its answer, 1 otherwise, naming the first few.
"""

import os
import random
import subprocess
import sys

from testlib.checklist import answer

PROGRAM = '"C:\\Users\\u\\Downloads\\countloop-setup.exe"'
# NSIS_MAX_STRLEN, as the installer passes it.
LIMIT = 1024
NOT_LAST = "/D= must be the last option, in capitals and without quotes."
TOO_LONG = f"The command line is longer than the installer can read: {LIMIT} characters."

# Each row: name, the arguments after PROGRAM (or a whole line, program and
# all, where the row is about the program's name), and the helper's exit
# status and answer: "S" or "-" for silent or not, then "=" and the folder
# /D= names, or why the line is refused.
ROWS = [
    ("nothing", "", 0, "-"),
    ("silent", " /S", 0, "S"),
    ("silent-lower-case", " /s", 0, "-"),
    ("silent-part-of-a-word", " /SD /NCRC", 0, "-"),
    ("silent-after-a-letter", " x/S", 0, "-"),
    ("silent-quoted", ' "/S"', 0, "-"),
    ("silent-after-a-tab", " \t/S", 0, "-"),
    ("silent-among-spaces", "   /S   ", 0, "S"),
    # NSIS reads an option straight after the quote that ends the name.
    ("silent-against-the-name", "/S", 0, "S"),
    ("silent-unquoted-name", ("C:\\setup.exe /S",), 0, "S"),
    ("silent-then-folder", " /S /D=C:\\Tools\\countloop", 0, "S=C:\\Tools\\countloop"),
    ("folder-not-silent", " /D=C:\\Tools\\countloop", 0, "-=C:\\Tools\\countloop"),
    ("folder-with-spaces", " /S /D=C:\\My Programs\\count loop", 0,
     "S=C:\\My Programs\\count loop"),
    ("folder-as-given", " /S /D=C:\\x\\..\\Tools", 0, "S=C:\\x\\..\\Tools"),
    # As the folder page makes of one typed there, C:\ too.
    ("folder-without-trailing-backslashes", " /S /D=C:\\Tools\\\\", 0, "S=C:\\Tools"),
    ("folder-drive-root", " /S /D=C:\\", 0, "S=C:"),
    ("folder-backslashes-only", " /S /D=\\\\", 0, "S="),
    ("folder-non-ascii", " /S /D=C:\\\u00dcbung\\\u65e5\u672c\U0001f600", 0,
     "S=C:\\\u00dcbung\\\u65e5\u672c\U0001f600"),
    # The folder's own rules refuse it later; its quote must get there.
    ("folder-holding-a-quote", ' /S /D=C:\\a"b', 0, 'S=C:\\a"b'),
    ("folder-empty", " /S /D=", 0, "S="),
    ("folder-with-a-slash", " /S /D=C:\\a/b", 0, "S=C:\\a/b"),
    ("folder-after-quoted-argument", ' "a b" /S /D=C:\\x', 0, "S=C:\\x"),
    ("folder-unquoted-name", ("C:\\setup.exe /D=C:\\x",), 0, "-=C:\\x"),
    ("folder-in-the-name", ('"C:\\a /D=b\\setup.exe" /S',), 0, "S"),
    ("folder-quoted", ' /S "/D=C:\\My Programs\\x"', 3, "S" + NOT_LAST),
    ("folder-lower-case", " /S /d=C:\\countloop", 3, "S" + NOT_LAST),
    ("folder-lower-case-then-capitals", " /S /d=C:\\a /D=C:\\b", 3, "S" + NOT_LAST),
    ("folder-twice", " /S /D=C:\\a /D=C:\\b", 3, "S" + NOT_LAST),
    ("folder-inside-an-option", " /S /X=/D=C:\\a", 3, "S" + NOT_LAST),
    ("folder-against-the-name", "/D=C:\\a", 3, "-" + NOT_LAST),
    ("folder-against-a-quoted-argument", ' "a b"/D=C:\\x', 3, "-" + NOT_LAST),
    ("folder-inside-a-quoted-argument", ' "x /D=C:\\y"', 3, "-" + NOT_LAST),
    ("option-after-folder", " /D=C:\\Tools\\countloop /S", 3, "S" + NOT_LAST),
    ("option-after-folder-not-silent", " /D=C:\\a /b", 3, "-" + NOT_LAST),
    ("too-long", " /X=" + "x" * 1100 + " /D=C:\\Tools\\countloop", 3, "S" + TOO_LONG),
    ("too-long-by-one", " /" + "x" * (LIMIT - len(PROGRAM) - 2), 3, "S" + TOO_LONG),
    ("longest", " /" + "x" * (LIMIT - len(PROGRAM) - 3), 0, "-"),
    # Windows counts a character beyond the first 65,536 as two.
    ("too-long-in-utf-16", " /" + "x" * (LIMIT - len(PROGRAM) - 4) + "\U0001f600", 3,
     "S" + TOO_LONG),
]


HELPER = '"C:\\Users\\u\\AppData\\Local\\Temp\\nsa1.tmp\\user-path.exe"'
# Each row: name, the helper's arguments after HELPER as the script writes
# them, and the arguments it must read.
HELPER_ROWS = [
    ("words", " folder X", ["folder", "X"]),
    ("quoted", ' same-folder "C:\\My Programs\\count loop" "C:\\A"',
     ["same-folder", "C:\\My Programs\\count loop", "C:\\A"]),
    # The C run-time would take each of these backslashes, before the
    # closing quote, for a quote inside the argument.
    ("backslash-before-quote", ' same-folder "C:\\x\\" "C:\\Temp\\"',
     ["same-folder", "C:\\x\\", "C:\\Temp\\"]),
    ("root", ' recorded "C:\\" "a.txt:00"', ["recorded", "C:\\", "a.txt:00"]),
    ("backslashes-before-quote", ' x "C:\\x\\\\" y', ["x", "C:\\x\\\\", "y"]),
    ("empty", ' swap "" x ""', ["swap", "", "x", ""]),
    ("tabs", "\ta\t\tb\t", ["a", "b"]),
    ("quotes-inside-a-word", ' a"b c"d', ["ab cd"]),
    ("unclosed-quote", ' x "C:\\a b', ["x", "C:\\a b"]),
    ("names", ' in-use "C:\\x" "LICENSE.txt" "uninstall.exe" .',
     ["in-use", "C:\\x", "LICENSE.txt", "uninstall.exe", "."]),
    ("non-ascii", ' folder "C:\\Users\\\u00c4rger \u0394\\\U0001f600"',
     ["folder", "C:\\Users\\\u00c4rger \u0394\\\U0001f600"]),
]


INSTALL = "C:\\Users\\u\\AppData\\Local\\Programs\\countloop"
TEMPORARY = "C:\\Users\\u\\AppData\\Local\\Temp"
# Each row: name, the folder the entry records, the one the uninstaller was
# told, the one it runs in and the temporary folder, and where it runs.
PLACE_ROWS = [
    ("in-place", INSTALL, INSTALL, INSTALL, TEMPORARY, "in-place"),
    ("in-place-other-spelling", INSTALL, INSTALL.upper() + "\\", INSTALL.lower(), TEMPORARY,
     "in-place"),
    ("copy", INSTALL, INSTALL, TEMPORARY + "\\~nsuA.tmp", TEMPORARY, "copy"),
    ("copy-temporary-with-backslash", INSTALL, INSTALL, TEMPORARY + "\\~NSU2.tmp",
     TEMPORARY + "\\", "copy"),
    ("copy-told-another-folder", INSTALL, "C:\\Tools\\countloop",
     TEMPORARY + "\\~nsuA.tmp", TEMPORARY, "elsewhere"),
    ("copy-not-named-as-nsis-names", INSTALL, INSTALL, TEMPORARY + "\\~nsA.tmp", TEMPORARY,
     "elsewhere"),
    ("copy-below-the-temporary-folder", INSTALL, INSTALL, TEMPORARY + "\\x\\~nsuA.tmp",
     TEMPORARY, "elsewhere"),
    ("copy-elsewhere", INSTALL, INSTALL, "C:\\Users\\u\\Backup\\countloop", TEMPORARY,
     "elsewhere"),
    ("copy-among-user-files-named-nsu", INSTALL, INSTALL, "C:\\Users\\u\\~nsu1.tmp",
     TEMPORARY, "elsewhere"),
    ("no-record", "", INSTALL, INSTALL, TEMPORARY, "elsewhere"),
    ("no-record-copy", "", "", TEMPORARY + "\\~nsuA.tmp", TEMPORARY, "elsewhere"),
    ("told-another-folder-in-place", INSTALL, "C:\\Tools\\countloop", INSTALL, TEMPORARY,
     "elsewhere"),
]


def encoded(*fields):
    return b"".join(field.encode("utf-16-le") + b"\0\0" for field in fields)


def ask(driver, requests):
    """The driver's (status, answer) for each (limit, line) of REQUESTS;
    raises on a driver that failed."""
    run = subprocess.run([driver], input=b"".join(encoded("setup", str(limit), line)
                                                  for limit, line in requests),
                         capture_output=True, timeout=60)
    if run.returncode != 0:
        raise RuntimeError(f"the driver exited {run.returncode}: {run.stderr.decode()[-500:]}")
    fields = run.stdout.decode("utf-16-le").split("\0")[:-1]
    return [(int(fields[n]), fields[n + 1]) for n in range(0, len(fields), 2)]


def helper_read(driver, lines):
    """The arguments the helper reads from each of LINES."""
    run = subprocess.run([driver], input=b"".join(encoded("helper", line) for line in lines),
                         capture_output=True, timeout=60)
    if run.returncode != 0:
        raise RuntimeError(f"the driver exited {run.returncode}: {run.stderr.decode()[-500:]}")
    fields = run.stdout.decode("utf-16-le").split("\0")[:-1]
    return [fields[n + 1].split("\n")[:int(fields[n])] for n in range(0, len(fields), 2)]


def row_line(arguments):
    return arguments[0] if isinstance(arguments, tuple) else PROGRAM + arguments


def check_table(driver):
    answers = ask(driver, [(LIMIT, row_line(arguments)) for _, arguments, _, _ in ROWS])
    failures = []
    for (name, arguments, status, said), got in zip(ROWS, answers):
        if got != (status, said):
            failures.append(f"{name}: {shown(row_line(arguments))}\n"
                            f"  expected {(status, said)!r}\n  actual   {got!r}")
    run = subprocess.run([driver], input=b"".join(encoded("place", *row[1:5])
                                                  for row in PLACE_ROWS),
                         capture_output=True, timeout=60)
    places = run.stdout.decode("utf-16-le").split("\0")[1::2]
    if run.returncode != 0 or len(places) != len(PLACE_ROWS):
        failures.append(f"the driver exited {run.returncode} for the places")
    for (name, *folders, wanted), got in zip(PLACE_ROWS, places):
        if got != wanted:
            failures.append(f"place-{name}: {folders!r}\n  expected {wanted!r}\n"
                            f"  actual   {got!r}")
    read = helper_read(driver, [HELPER + line for _, line, _ in HELPER_ROWS])
    for (name, line, wanted), got in zip(HELPER_ROWS, read):
        if got != [HELPER.strip('"')] + wanted:
            failures.append(f"helper-{name}: {shown(line)}\n"
                            f"  expected {wanted!r}\n  actual   {got[1:]!r}")
    return failures


def shown(text):
    return repr(text) if len(text) <= 120 else f"{text[:60]!r}...({len(text)} characters)"


# What the seeded lines are made of: program names, none of which reads as
# an option; options that ask for silence; options and arguments that do
# not; what looks like /D= but is not the one NSIS takes; and what folders
# are spelled with, among them no S: /S after /D= is the table's to show.
NAMES = [PROGRAM, "C:\\setup.exe", '"C:\\Users\\\u00c4rger \u0394\\setup.exe"',
         '"C:\\a /D=b\\setup.exe"', '"C:\\x /s\\setup.exe"']
SILENT = ["/S"]
OTHERS = ["/s", "/SD", "/S=1", "x/S", '"/S"', "/NCRC", "/X=1", '"a b"', '"x /s y"', "\t/S",
          "plain", '"\u65e5 \u672c"', "/Dx", "D=C:\\x", '"/D"']
NOT_TAKEN = ["/d=C:\\x", '"/D=C:\\My Programs\\x"', "/X=/D=C:\\y", '"a b"/D=C:\\z',
             '"x /D=C:\\y"', "/d="]
FOLDER_CHARACTERS = "abcXYZ019 \\/.:;\"'=_-\u00e4\u00df\u65e5\U0001f600"


def made_line(rng):
    """A line, a limit, and the answer it was made to get."""
    arguments = [rng.choice(SILENT + OTHERS + NOT_TAKEN) for _ in range(rng.randint(0, 5))]
    silent = any(argument in SILENT for argument in arguments)
    refused = any(argument in NOT_TAKEN for argument in arguments)
    line = rng.choice(NAMES) + "".join(" " * rng.randint(1, 3) + argument
                                       for argument in arguments)
    folder = None
    if rng.random() < 0.7:
        folder = "".join(rng.choice(FOLDER_CHARACTERS) for _ in range(rng.randint(0, 20)))
        line += " " * rng.randint(1, 2) + "/D=" + folder
        refused = refused or " /" in folder
    units = len(line.encode("utf-16-le")) // 2
    limit = rng.choice([LIMIT, units + rng.randint(-3, 3)])
    if units >= limit:
        return limit, line, (3, "S" + f"The command line is longer than the installer can read: "
                             f"{limit} characters.")
    mode = "S" if silent else "-"
    if refused:
        return limit, line, (3, mode + NOT_LAST)
    return limit, line, (0, mode + ("" if folder is None else "=" + folder.rstrip("\\")))


def check_seeded(driver, seed, count):
    rng = random.Random(seed)
    made = [made_line(rng) for _ in range(count)]
    answers = ask(driver, [(limit, line) for limit, line, _ in made])
    failures = []
    for (limit, line, wanted), got in zip(made, answers):
        if got != wanted and len(failures) < 5:
            failures.append(f"limit {limit}, line {shown(line)}\n"
                            f"  expected {wanted!r}\n  actual   {got!r}")
    return failures


ARGUMENT_CHARACTERS = "abcXYZ019 \t\\/.:;'=|_-\u00e4\u00df\u65e5\U0001f600"


def check_helper_seeded(driver, seed, count):
    """Arguments quoted as the script quotes them, or bare where they hold
    no blank, come back as they were."""
    rng = random.Random(seed)
    made = []
    for _ in range(count):
        arguments = ["".join(rng.choice(ARGUMENT_CHARACTERS) for _ in range(rng.randint(0, 12)))
                     for _ in range(rng.randint(0, 6))]
        written = [argument if argument and not any(c in argument for c in " \t")
                   and rng.random() < 0.3 else f'"{argument}"' for argument in arguments]
        made.append((HELPER + "".join(" " * rng.randint(1, 2) + word for word in written),
                     [HELPER.strip('"')] + arguments))
    read = helper_read(driver, [line for line, _ in made])
    return [f"helper's line {shown(line)}\n  expected {wanted!r}\n  actual   {got!r}"
            for (line, wanted), got in zip(made, read) if got != wanted][:5]


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "table":
        return answer(check_table(sys.argv[2]))
    if len(sys.argv) == 5 and sys.argv[1] == "seeded":
        seed = int(os.environ.get("COUNTLOOP_SEED") or sys.argv[2])
        print(f"seed {seed} (COUNTLOOP_SEED sets another), {sys.argv[3]} lines")
        return answer(check_seeded(sys.argv[4], seed, int(sys.argv[3])) +
                      check_helper_seeded(sys.argv[4], seed, int(sys.argv[3])))
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())

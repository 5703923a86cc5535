"""The ways of running countloop, and what each must leave behind.

Every case starts the program in a session of its own, so it has no
controlling terminal unless the case gives it one. Where a platform behaves
differently, the expectation is a dict keyed by platform; a case that only
makes sense on some platforms lists them in `platforms`.
"""

from dataclasses import dataclass, field
from typing import Dict, List, Optional, Union

# The ten lines, written out rather than computed, so a wrong loop cannot
# agree with itself.
LINES = [
    b"value of a: 10",
    b"value of a: 11",
    b"value of a: 12",
    b"value of a: 13",
    b"value of a: 14",
    b"value of a: 15",
    b"value of a: 16",
    b"value of a: 17",
    b"value of a: 18",
    b"value of a: 19",
]

NEWLINE = {"posix": b"\n", "windows": b"\r\n"}

# What a POSIX terminal receives to show the caption as its title.
TITLE = b"\x1b]2;www.example.com\x07"

# Stands for the ten lines with the platform's line ends.
OUTPUT = "the ten lines"


def write_error(reason: str) -> str:
    return "countloop: write error: " + reason


PerPlatform = Union[object, Dict[str, object]]


@dataclass
class Case:
    name: str
    # Where standard output goes: file, pipe, closed, full, broken,
    # seqpacket or terminal.
    stdout: str = "file"
    # Where standard input comes from: null, open-pipe, closed or terminal.
    stdin: str = "null"
    args: List[str] = field(default_factory=list)
    env: Dict[str, str] = field(default_factory=dict)
    # The controlling terminal: None, foreground, background-tostop or
    # suspended (output stopped as by ^S).
    terminal: Optional[str] = None
    platforms: List[str] = field(default_factory=lambda: ["posix", "windows"])
    # Exit status; a negative number is death by that signal.
    status: PerPlatform = 0
    stdout_bytes: PerPlatform = OUTPUT
    # The one line on standard error, if any, without its line end.
    stderr_line: PerPlatform = None
    # What the terminal receives, for cases that have one.
    terminal_bytes: PerPlatform = b""


CASES = [
    Case("stdout-file"),
    Case("stdout-pipe", stdout="pipe"),
    # One packet per write(), so the reader sees exactly how the output was
    # cut up: one line each, or the flush after every line is gone.
    Case("one-write-per-line", stdout="seqpacket"),
    Case(
        "stdout-closed",
        stdout="closed",
        status=1,
        stdout_bytes=None,
        stderr_line=write_error("Bad file descriptor"),
    ),
    Case(
        "stdout-full",
        stdout="full",
        status=1,
        stdout_bytes=None,
        stderr_line=write_error("No space left on device"),
    ),
    # The reader is gone before the first write. POSIX programs die of
    # SIGPIPE there, as any command-line tool does; Windows has no such
    # signal, and its C run-time reports the closing pipe as EINVAL.
    Case(
        "stdout-broken",
        stdout="broken",
        status={"posix": -13, "windows": 1},
        stdout_bytes=None,
        stderr_line={"posix": None, "windows": write_error("Invalid argument")},
    ),
    # A program that read its input would wait for ever on this one.
    Case("stdin-open-never-written", stdin="open-pipe"),
    Case("stdin-closed", stdin="closed"),
    Case("args-help", args=["--help"]),
    Case("args-version", args=["--version"]),
    Case("args-assorted", args=["-x", "", "two words", "20", "--", "caf\u00e9", "-"]),
    Case("locale-german", env={"LC_ALL": "de_DE.UTF-8", "LANG": "de_DE.UTF-8"}),
    # The terminal is stdin and stdout, as in an interactive shell.
    Case(
        "terminal",
        stdin="terminal",
        stdout="terminal",
        terminal="foreground",
        platforms=["posix"],
        stdout_bytes=None,
        terminal_bytes=TITLE + b"".join(line + b"\r\n" for line in LINES),
    ),
    Case(
        "terminal-stdout-redirected",
        stdin="terminal",
        terminal="foreground",
        platforms=["posix"],
        terminal_bytes=TITLE,
    ),
    # A background job's write to a tostop terminal would stop it, so it
    # leaves the title alone.
    Case("terminal-background-tostop", terminal="background-tostop", platforms=["posix"]),
    # The title cannot get out while output is suspended; the lines must
    # not wait for it.
    Case("terminal-suspended", terminal="suspended", platforms=["posix"]),
]


def case_named(name: str) -> Case:
    for case in CASES:
        if case.name == name:
            return case
    raise KeyError(name)

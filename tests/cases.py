"""The ways of running countloop, and what each must leave behind; and the
texts given to the terminal-title layer, with what the terminal must receive.

Every case starts the program in a session of its own, so it has no
controlling terminal unless the case gives it one. Where a platform behaves
differently, the expectation is a dict keyed by platform; a case that only
makes sense on some platforms lists them in `platforms`.
"""

from dataclasses import dataclass, field
from typing import Dict, List, Optional, TypeVar, Union

from pylib import facts
from testlib.checklist import LINES
from testlib.terminal_control import STOPPED

# The caption the program sets, as its build read it.
CAPTION = facts.load().caption

# What a POSIX terminal receives to show the caption as its title.
TITLE = b"\x1b]2;" + CAPTION.encode() + b"\x07"

# How much of TITLE a nearly full terminal has room for.
PART_OF_TITLE = 7

# A terminal type that takes a title: every row runs with TERM set as it
# says, never with the TERM of the machine that runs the tests.
TAKES_TITLE = "xterm-256color"

class Sentinel:
    """What a row expects where no bytes would say it."""

    def __init__(self, meaning: str):
        self.meaning = meaning

    def __repr__(self) -> str:
        return f"<{self.meaning}>"


# The ten lines, with the platform's line ends.
TEN_LINES = Sentinel("the ten lines")
# Not looked at: a closed or full stdout keeps nothing to read back.
NOT_CHECKED = Sentinel("not checked")
# A terminal that hung up keeps nothing to read back.
UNREADABLE = Sentinel("cannot be read back")


def write_error(reason: str) -> str:
    return "countloop: write error: " + reason


T = TypeVar("T")
# One value for every platform, or a dict of them keyed by platform.
PerPlatform = Union[T, Dict[str, T]]


@dataclass
class Terminal:
    """The program's controlling terminal, a pseudo-terminal of the test's."""

    # foreground, background-tostop or suspended (output stopped as by ^S).
    mode: str = "foreground"
    # The program's TERM; None leaves it unset.
    term: Optional[str] = TAKES_TITLE
    # Whether the terminal turns each line feed it is given into CR LF, as
    # terminals do by default. A terminal filled to a given room has it off,
    # so that it counts its room byte by byte.
    output_processing: bool = True
    # Filled until this many bytes of room are left, as one with a slow
    # reader would be.
    room: Optional[int] = None
    # Seconds after the start at which the terminal is read, while the
    # program runs; None reads it once the program has ended.
    read_after: Optional[float] = None
    # At that time the terminal hangs up instead of being read.
    hangs_up: bool = False
    # True: the program must wait for that read, and end soon after it.
    # False: it must have ended before it.
    waits_for_read: Optional[bool] = None
    # Seconds after the start at which the job is stopped as by ^Z and
    # continued in the background of a tostop terminal as by bg. When it
    # stops again, STOPPED is written to the terminal and the job is brought
    # back to the foreground as by fg.
    backgrounded_after: Optional[float] = None


@dataclass
class Case:
    name: str
    # Where standard output goes: file, pipe, closed, full, broken,
    # seqpacket or terminal.
    stdout: str = "file"
    # Where standard error goes: file, seqpacket or terminal.
    stderr: str = "file"
    # Where standard input comes from: null, open-pipe, closed or terminal.
    stdin: str = "null"
    args: List[Union[str, bytes]] = field(default_factory=list)
    env: Dict[str, str] = field(default_factory=dict)
    # None: no controlling terminal at all, with a TERM that would take a
    # title, so that only the missing terminal leaves it alone.
    terminal: Optional[Terminal] = None
    platforms: List[str] = field(default_factory=lambda: ["posix", "windows"])
    # Exit status; a negative number is death by that signal.
    status: PerPlatform[int] = 0
    stdout_bytes: PerPlatform[Union[bytes, Sentinel]] = TEN_LINES
    # The one line on standard error, without its line end; None for none.
    stderr_line: PerPlatform[Optional[str]] = None
    # What the terminal receives after what filled it before the start.
    terminal_bytes: PerPlatform[Union[bytes, Sentinel]] = b""


def stalled(seconds: float, room: int = PART_OF_TITLE, waits: bool = True, **terminal) -> dict:
    """A terminal filled until it has `room` bytes left and not read again
    for `seconds`, which the program must wait out, or not."""
    return dict(
        terminal=Terminal(output_processing=False, room=room, read_after=seconds,
                          waits_for_read=waits, **terminal),
        platforms=["posix"],
    )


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
        stdout_bytes=NOT_CHECKED,
        stderr_line=write_error("Bad file descriptor"),
    ),
    Case(
        "stdout-full",
        stdout="full",
        status=1,
        stdout_bytes=NOT_CHECKED,
        stderr_line=write_error("No space left on device"),
    ),
    # One packet per write() again: the error line leaves whole, so another
    # writer on the same stderr cannot land inside it.
    Case(
        "error-line-one-write",
        stdout="full",
        stderr="seqpacket",
        status=1,
        stdout_bytes=NOT_CHECKED,
        stderr_line=write_error("No space left on device"),
    ),
    # The reader is gone before the first write. POSIX programs die of
    # SIGPIPE there, as any command-line tool does; Windows has no such
    # signal, and its C run-time's EINVAL would say nothing, so the reason is
    # the system's own: here Wine's words for the error its WriteFile gives.
    Case(
        "stdout-broken",
        stdout="broken",
        status={"posix": -13, "windows": 1},
        stdout_bytes=NOT_CHECKED,
        stderr_line={"posix": None, "windows": write_error("Pipe not connected.")},
    ),
    # A program that read its input would wait for ever on this one.
    Case("stdin-open-never-written", stdin="open-pipe"),
    Case("stdin-closed", stdin="closed"),
    Case("args-help", args=["--help"]),
    Case("args-version", args=["--version"]),
    Case("args-assorted", args=["-x", "", "two words", "20", "--", "caf\u00e9", "-"]),
    # A program that took its locale from the environment, as
    # std::locale("") does, would abort on a name that no system has.
    Case("locale-unknown", env={"LC_ALL": "xx_XX.no-such-locale", "LANG": "xx_XX.no-such-locale"}),
    # A locale every C library has that is not the classic one; the bytes
    # stay the same.
    Case("locale-c-utf8", env={"LC_ALL": "C.UTF-8", "LANG": "C.UTF-8"}),
    # The terminal is stdin and stdout, as in an interactive shell: the
    # title, then the lines. A terminal whose TERM is unset, empty or "dumb",
    # or one of Emacs's own (a comint buffer's "emacs", term.el's "eterm" and
    # "eterm-*"), would show the title as text, so it gets the lines alone.
    # Enlightenment's Eterm is a terminal emulator that takes a title.
    *(
        Case(
            name,
            stdin="terminal",
            stdout="terminal",
            terminal=Terminal(term=term),
            platforms=["posix"],
            stdout_bytes=NOT_CHECKED,
            terminal_bytes=title + b"".join(line + b"\r\n" for line in LINES),
        )
        for name, term, title in [
            ("terminal", TAKES_TITLE, TITLE),
            ("terminal-term-linux", "linux", TITLE),
            ("terminal-term-dumb", "dumb", b""),
            ("terminal-term-empty", "", b""),
            ("terminal-term-unset", None, b""),
            ("terminal-term-emacs", "emacs", b""),
            ("terminal-term-eterm", "eterm", b""),
            ("terminal-term-eterm-color", "eterm-color", b""),
            ("terminal-term-eterm-direct", "eterm-direct", b""),
            ("terminal-term-Eterm", "Eterm", TITLE),
            ("terminal-term-Eterm-256color", "Eterm-256color", TITLE),
        ]
    ),
    Case(
        "terminal-stdout-redirected",
        stdin="terminal",
        terminal=Terminal(),
        platforms=["posix"],
        terminal_bytes=TITLE,
    ),
    # A background job's write to a tostop terminal would stop it, so it
    # leaves the title alone.
    Case("terminal-background-tostop", terminal=Terminal("background-tostop"), platforms=["posix"]),
    # The title cannot get out while output is suspended; the lines must
    # not wait for it.
    Case("terminal-suspended", terminal=Terminal("suspended"), platforms=["posix"]),
    # A terminal with room for only part of the title must get the rest
    # before anything else of ours; read soon after the start, it gets it at
    # once.
    Case(
        "terminal-nearly-full-slow",
        terminal=Terminal(output_processing=False, room=PART_OF_TITLE, read_after=0.02),
        platforms=["posix"],
        terminal_bytes=TITLE,
    ),
    # Stalled, it gets the rest when it is read again, whatever stdout is.
    Case(
        "terminal-nearly-full-stalled-is-stdout",
        stdin="terminal",
        stdout="terminal",
        **stalled(1.0),
        stdout_bytes=NOT_CHECKED,
        terminal_bytes=TITLE + b"".join(line + b"\n" for line in LINES),
    ),
    Case("terminal-nearly-full-stalled", **stalled(2.0), terminal_bytes=TITLE),
    Case("terminal-nearly-full-stalled-stdout-pipe", stdout="pipe", **stalled(1.0),
         terminal_bytes=TITLE),
    Case(
        "terminal-nearly-full-stalled-stdout-closed",
        stdout="closed",
        **stalled(1.0),
        status=1,
        stdout_bytes=NOT_CHECKED,
        stderr_line=write_error("Bad file descriptor"),
        terminal_bytes=TITLE,
    ),
    # The error line is one more thing of ours, so it comes after the title.
    Case(
        "terminal-nearly-full-stalled-stderr-terminal",
        stdout="full",
        stderr="terminal",
        **stalled(1.0),
        status=1,
        stdout_bytes=NOT_CHECKED,
        terminal_bytes=TITLE + write_error("No space left on device").encode() + b"\n",
    ),
    # A terminal that hangs up ends the wait, and the lines go out as usual.
    Case("terminal-nearly-full-hangup", **stalled(1.0, hangs_up=True), terminal_bytes=UNREADABLE),
    # Stopped by ^Z and continued by bg while it waits: the title is still
    # finished, and the job then stops at its first line, as a background
    # job does on a tostop terminal, until it is brought back.
    Case(
        "terminal-nearly-full-backgrounded",
        stdin="terminal",
        stdout="terminal",
        **stalled(1.0, backgrounded_after=0.3),
        stdout_bytes=NOT_CHECKED,
        terminal_bytes=TITLE + STOPPED + b"".join(line + b"\n" for line in LINES),
    ),
    # A terminal with no room at all takes nothing and is left as it was.
    Case("terminal-full-stalled", **stalled(1.0, room=0, waits=False), terminal_bytes=b""),
]


def title_case(name: str, caption: bytes, title_text: Optional[bytes],
               term: Optional[str] = TAKES_TITLE) -> Case:
    """The title driver given `caption`: on its terminal, the title sequence
    with `title_text`, and exit 0 for a title set; for None, nothing at all
    and exit 1 for none. Never anything on its streams."""
    return Case(
        name,
        args=[caption],
        terminal=Terminal(term=term),
        platforms=["posix"],
        status=0 if title_text is not None else 1,
        stdout_bytes=b"",
        terminal_bytes=b"" if title_text is None else b"\x1b]2;" + title_text + b"\x07",
    )


# Only printable ASCII reaches the terminal: a control character, 7-bit or
# 8-bit, could end the sequence and turn the rest into commands.
TITLE_CASES = [
    title_case("plain", b"www.example.com", b"www.example.com"),
    title_case("empty", b"", b""),
    title_case("escape", b"a\x1b[31mb", b"a[31mb"),
    title_case("bell", b"a\x07b", b"ab"),
    title_case("delete", b"a\x7fb", b"ab"),
    title_case("c1-csi", b"a\x9b31mb", b"a31mb"),
    title_case("c1-string-terminator", b"a\x9cb", b"ab"),
    title_case("utf8", "caf\u00e9".encode(), b"caf"),
    title_case("space-and-tilde", b" ~", b" ~"),
    # A terminal that would show the sequence as text has no title to set.
    title_case("term-dumb", b"www.example.com", None, term="dumb"),
    title_case("term-empty", b"www.example.com", None, term=""),
    title_case("term-unset", b"www.example.com", None, term=None),
]

TABLES = {"countloop": CASES, "title": TITLE_CASES}


#!/usr/bin/env python3
"""Runs countloop one way from the table in cases.py and checks what it left.

    run_case.py --platform posix --list
    run_case.py --platform posix --case NAME -- [LAUNCHER...] PROGRAM

Exits 0 when the run matched, 1 when it did not, and 77 (skipped) for a case
that does not apply to the platform.
"""

import argparse
import os
import pty
import socket
import subprocess
import sys
import tempfile
import termios

from cases import CASES, LINES, NEWLINE, OUTPUT, case_named

SKIP = 77


def for_platform(value, platform):
    return value[platform] if isinstance(value, dict) else value


class Run:
    """The streams and terminal of one run, set up before the program starts."""

    def __init__(self, case, tmp):
        self.case = case
        self.closed = []  # descriptors the program starts without
        self.given = {}  # descriptor number in the program -> our descriptor
        self.kept = []  # ends we hold until the program is done
        self.stdout_reader = None
        self.master = self.slave = None

        if case.terminal or "terminal" in (case.stdin, case.stdout):
            self.master, self.slave = pty.openpty()
            if case.terminal == "background-tostop":
                attrs = termios.tcgetattr(self.slave)
                attrs[3] |= termios.TOSTOP  # the local modes
                termios.tcsetattr(self.slave, termios.TCSANOW, attrs)
            if case.terminal == "suspended":
                termios.tcflow(self.slave, termios.TCOOFF)

        self._stdin(case.stdin)
        self._stdout(case.stdout, tmp)
        self.stderr_path = os.path.join(tmp, "stderr")
        self.given[2] = self._own(os.open(self.stderr_path, os.O_WRONLY | os.O_CREAT, 0o600))

    def _own(self, fd):
        self.kept.append(fd)
        return fd

    def _stdin(self, how):
        if how == "null":
            self.given[0] = self._own(os.open(os.devnull, os.O_RDONLY))
        elif how == "open-pipe":
            read_end, write_end = os.pipe()
            self.given[0] = self._own(read_end)
            self._own(write_end)  # held open and never written
        elif how == "closed":
            self.closed.append(0)
        elif how == "terminal":
            self.given[0] = self.slave
        else:
            raise ValueError(how)

    def _stdout(self, how, tmp):
        if how == "file":
            path = os.path.join(tmp, "stdout")
            self.given[1] = self._own(os.open(path, os.O_WRONLY | os.O_CREAT, 0o600))
            self.stdout_reader = lambda: read_file(path)
        elif how == "pipe":
            read_end, write_end = os.pipe()
            self.given[1] = self._own(write_end)
            self.stdout_reader = lambda: read_to_end(read_end)
        elif how == "seqpacket":
            ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
            self.given[1] = self._own(theirs.detach())
            self.stdout_reader = lambda: read_packets(ours)
        elif how == "broken":
            read_end, write_end = os.pipe()
            os.close(read_end)
            self.given[1] = self._own(write_end)
        elif how == "full":
            self.given[1] = self._own(os.open("/dev/full", os.O_WRONLY))
        elif how == "closed":
            self.closed.append(1)
        elif how == "terminal":
            self.given[1] = self.slave
        else:
            raise ValueError(how)


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def read_to_end(fd):
    chunks = []
    while chunk := os.read(fd, 65536):
        chunks.append(chunk)
    os.close(fd)
    return b"".join(chunks)


def read_packets(sock):
    packets = []
    while packet := sock.recv(65536):
        packets.append(packet)
    sock.close()
    return packets


def read_terminal(master):
    """Everything the terminal received; the read fails once it is drained."""
    chunks = []
    try:
        while chunk := os.read(master, 65536):
            chunks.append(chunk)
    except OSError:
        pass
    os.close(master)
    return b"".join(chunks)


def describe_status(status):
    """Exit statuses as subprocess gives them: negative for death by signal."""
    return f"exit {status}" if status >= 0 else f"signal {-status}"


def lead_session(run, command, env, timeout, report):
    """Runs in a child of ours: a new session, so no terminal of the test
    runner's is ever the program's, and a process that waits for the program
    whatever happens to it."""
    os.setsid()
    if run.slave is not None:
        # A session leader's first terminal becomes its controlling one.
        os.close(os.open(os.ttyname(run.slave), os.O_RDWR))

    def close_streams():
        for fd in run.closed:
            os.close(fd)

    program = subprocess.Popen(
        command,
        stdin=run.given.get(0, subprocess.DEVNULL),
        stdout=run.given.get(1, subprocess.DEVNULL),
        stderr=run.given[2],
        env=env,
        preexec_fn=close_streams,
        # A process group of its own is a background job.
        process_group=0 if run.case.terminal == "background-tostop" else None,
    )
    try:
        outcome = describe_status(program.wait(timeout))
    except subprocess.TimeoutExpired:
        # Still running, or stopped: either way it waited on something.
        program.kill()
        program.wait()
        outcome = "hung"
    os.write(report, outcome.encode())


def start(run, command, env, timeout):
    report_read, report_write = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(report_read)
            if run.master is not None:
                os.close(run.master)
            lead_session(run, command, env, timeout, report_write)
        finally:
            os._exit(0)
    os.close(report_write)
    os.waitpid(pid, 0)
    outcome = read_to_end(report_read).decode()
    for fd in run.kept:
        os.close(fd)
    return outcome




def check(case, platform, command, timeout):
    failures = []

    def expect(what, actual, wanted):
        if actual != wanted:
            failures.append(f"{what}:\n  expected {wanted!r}\n  actual   {actual!r}")

    with tempfile.TemporaryDirectory() as tmp:
        run = Run(case, tmp)
        env = dict(os.environ, **case.env)
        outcome = start(run, command, env, timeout)
        if case.terminal == "suspended":
            termios.tcflow(run.slave, termios.TCOON)
        if run.slave is not None:
            os.close(run.slave)
        stdout = run.stdout_reader() if run.stdout_reader else None
        stderr = read_file(run.stderr_path)
        terminal = read_terminal(run.master) if run.master is not None else None

    expect("outcome", outcome, describe_status(for_platform(case.status, platform)))
    newline = NEWLINE[platform]
    wanted_stdout = for_platform(case.stdout_bytes, platform)
    if wanted_stdout == OUTPUT:
        wanted_stdout = b"".join(line + newline for line in LINES)
    if case.stdout == "seqpacket":
        expect("writes to stdout", stdout, [line + newline for line in LINES])
    elif wanted_stdout is not None:
        expect("stdout", stdout, wanted_stdout)
    stderr_line = for_platform(case.stderr_line, platform)
    expect("stderr", stderr, b"" if stderr_line is None else stderr_line.encode() + newline)
    if terminal is not None:
        expect("terminal", terminal, for_platform(case.terminal_bytes, platform))

    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--platform", choices=sorted(NEWLINE), required=True)
    parser.add_argument("--list", action="store_true", help="print the case names")
    parser.add_argument("--case")
    parser.add_argument("--timeout", type=float, default=10.0,
                        help="seconds after which the program counts as hung")
    parser.add_argument("command", nargs="*", help="[launcher...] program")
    options = parser.parse_args()

    if options.list:
        print(";".join(case.name for case in CASES), end="")
        return 0
    if not options.case or not options.command:
        parser.error("--case and a program are needed")
    case = case_named(options.case)
    if options.platform not in case.platforms:
        print(f"{case.name} does not apply to {options.platform}")
        return SKIP
    return check(case, options.platform, options.command + case.args, options.timeout)


if __name__ == "__main__":
    sys.exit(main())

"""Runs a program one way from a table in cases.py and checks what it left:
the body of run.py, for the program's own cases, and of title.py, for the
test-only driver of the terminal-title layer.

    SCRIPT --platform posix --list
    SCRIPT --platform posix --case NAME -- [LAUNCHER...] PROGRAM

--list names only the cases that apply to the platform, so that CTest
registers no test that could never run there. Exits 0 when the run matched
and 1 when it did not.
"""

import argparse
import os
import pty
import signal
import socket
import subprocess
import sys
import termios
import time
import traceback

from cases import NOT_CHECKED, TABLES, TAKES_TITLE, TEN_LINES, UNREADABLE
from testlib.checklist import LINES, NEWLINE, answer, expecting, scratch, ten_lines
from testlib.terminal_control import (Job, TerminalReader, fill_terminal, read_terminal, set_modes,
                              with_ttou_blocked)


# A program waiting for a stalled terminal must sleep, not spin: its CPU time
# over the whole run stays near that of a normal run, whatever the stall.
MOST_CPU_SECONDS = 0.1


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
        self.filler = b""  # what the terminal held before the program started

        terminal = case.terminal
        if "terminal" in (case.stdin, case.stdout, case.stderr) and terminal is None:
            raise ValueError(f"{case.name}: a stream on the terminal, but no terminal")
        if terminal is not None:
            self.master, self.slave = pty.openpty()
            if terminal.mode == "background-tostop":
                set_modes(self.slave, local_on=termios.TOSTOP)
            if terminal.mode == "suspended":
                termios.tcflow(self.slave, termios.TCOOFF)
            if not terminal.output_processing:
                set_modes(self.slave, output_off=termios.OPOST)
            if terminal.room is not None:
                if terminal.output_processing:
                    raise ValueError(f"{case.name}: a room is counted without output processing")
                self.filler = fill_terminal(self.slave, terminal.room)

        self._stdin(case.stdin)
        self._stdout(case.stdout, tmp)
        self.stderr_reader = self._stream(2, case.stderr, tmp)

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
        if how == "broken":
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
            self.stdout_reader = self._stream(1, how, tmp)

    def _stream(self, fd, how, tmp):
        """Gives the program an output stream; returns what reads it back,
        if anything does."""
        if how == "terminal":
            self.given[fd] = self.slave
            return None
        if how == "file":
            path = os.path.join(tmp, f"fd{fd}")
            self.given[fd] = self._own(os.open(path, os.O_WRONLY | os.O_CREAT, 0o600))
            return lambda: read_file(path)
        if how == "pipe":
            read_end, write_end = os.pipe()
            self.given[fd] = self._own(write_end)
            return lambda: read_to_end(read_end)
        if how == "seqpacket":
            ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
            self.given[fd] = self._own(theirs.detach())
            return lambda: read_packets(ours)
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


def describe_status(status):
    """Exit statuses as subprocess gives them: negative for death by signal."""
    return f"exit {status}" if status >= 0 else f"signal {-status}"


def lead_session(run, command, env, timeout, report):
    """Runs in a child of ours: a new session, so no terminal of the test
    runner's is ever the program's, and a process that waits for the program
    whatever happens to it. Reports the outcome and the program's CPU time."""
    os.setsid()
    if run.slave is not None:
        # A session leader's first terminal becomes its controlling one.
        os.close(os.open(os.ttyname(run.slave), os.O_RDWR))
    terminal = run.case.terminal
    backgrounded_after = terminal.backgrounded_after if terminal else None

    def start_job():
        for fd in run.closed:
            os.close(fd)
        if terminal and terminal.mode == "background-tostop":
            os.setpgid(0, 0)  # a process group of its own is a background job
        if backgrounded_after is not None:
            # A job of its own in the foreground, as a shell starts one.
            os.setpgid(0, 0)
            with_ttou_blocked(os.tcsetpgrp, run.slave, os.getpgrp())

    program = subprocess.Popen(
        command,
        stdin=run.given.get(0, subprocess.DEVNULL),
        stdout=run.given.get(1, subprocess.DEVNULL),
        stderr=run.given.get(2, subprocess.DEVNULL),
        env=env,
        preexec_fn=start_job,
    )
    # The session's leader is the one a hangup of the terminal is sent to.
    signal.signal(signal.SIGHUP, signal.SIG_IGN)
    job = Job(run.slave, program.pid) if backgrounded_after is not None else None
    started = time.monotonic()
    outcome, cpu = "hung", 0.0
    while time.monotonic() < started + timeout:
        pid, status, usage = os.wait4(program.pid, os.WNOHANG | os.WUNTRACED)
        if pid == 0:
            if job and job.stops == 0 and time.monotonic() >= started + backgrounded_after:
                job.suspend()
            time.sleep(0.005)
        elif os.WIFSTOPPED(status):
            # Unless the case stops it, a stopped program waits for ever.
            if job and job.stops < 2:
                job.stopped()
        else:
            program.returncode = os.waitstatus_to_exitcode(status)
            outcome = describe_status(program.returncode)
            cpu = usage.ru_utime + usage.ru_stime
            break
    else:
        program.kill()
        program.wait()
    os.write(report, f"{outcome}\n{cpu}".encode())


def start(run, command, env, timeout):
    """Runs the program to its end; returns its outcome, its CPU time, when it
    ended, and the terminal's reader if one ran alongside."""
    report_read, report_write = os.pipe()
    pid = os.fork()
    if pid == 0:
        # Whatever goes wrong in here must fail the test, not vanish with
        # the child.
        status = 1
        try:
            os.close(report_read)
            if run.master is not None:
                os.close(run.master)
            lead_session(run, command, env, timeout, report_write)
            status = 0
        except BaseException:
            traceback.print_exc()
        finally:
            os._exit(status)
    os.close(report_write)
    reader = None
    terminal = run.case.terminal
    if terminal and terminal.read_after is not None:
        reader = TerminalReader(run.master, terminal.read_after, terminal.hangs_up)
        reader.start()
    _, status = os.waitpid(pid, 0)
    if status != 0:
        sys.exit(f"{os.path.basename(sys.argv[0])}: the session leader failed (see above)")
    finished = time.monotonic()
    outcome, cpu = read_to_end(report_read).decode().split("\n")
    for fd in run.kept:
        os.close(fd)
    return outcome, float(cpu), finished, reader


def check(case, platform, command, timeout):
    failures = []

    expect = expecting(failures)

    with scratch() as tmp:
        run = Run(case, tmp)
        env = dict(os.environ, **case.env)
        term = case.terminal.term if case.terminal else TAKES_TITLE
        if term is None:
            env.pop("TERM", None)
        else:
            env["TERM"] = term
        outcome, cpu, finished, reader = start(run, command, env, timeout)
        if case.terminal and case.terminal.mode == "suspended":
            termios.tcflow(run.slave, termios.TCOON)
        if run.slave is not None:
            os.close(run.slave)
        stdout = run.stdout_reader() if run.stdout_reader else None
        stderr = run.stderr_reader() if run.stderr_reader else None
        terminal = None
        if reader is not None:
            reader.join()
            terminal = reader.received
            read = reader.started_reading
            if case.terminal.waits_for_read is False:
                expect("ended before the terminal was read", finished < read, True)
            if case.terminal.waits_for_read:
                # Woken by the read, it ends long before it could have
                # waited out a second stall as long as the first; a program
                # that looked again only now and then would not.
                print(f"ended {finished - read:.3f} s after the terminal was read")
                expect("ended after the terminal was read", read <= finished, True)
                expect("ended before a second stall's length had passed after the read",
                       finished < read + case.terminal.read_after, True)
            expect(f"CPU time under {MOST_CPU_SECONDS} s", cpu < MOST_CPU_SECONDS, True)
        elif run.master is not None:
            terminal = read_terminal(run.master)

    expect("outcome", outcome, describe_status(for_platform(case.status, platform)))
    newline = NEWLINE[platform]
    wanted_stdout = for_platform(case.stdout_bytes, platform)
    if wanted_stdout is TEN_LINES:
        wanted_stdout = ten_lines(platform)
    if case.stdout == "seqpacket":
        expect("writes to stdout", stdout, [line + newline for line in LINES])
    elif wanted_stdout is not NOT_CHECKED:
        expect("stdout", stdout, wanted_stdout)
    stderr_line = for_platform(case.stderr_line, platform)
    wanted_stderr = b"" if stderr_line is None else stderr_line.encode() + newline
    if case.stderr == "seqpacket":
        expect("writes to stderr", stderr, [wanted_stderr] if wanted_stderr else [])
    elif stderr is not None:
        expect("stderr", stderr, wanted_stderr)
    wanted_terminal = for_platform(case.terminal_bytes, platform)
    if case.terminal is not None and wanted_terminal is not UNREADABLE:
        received = terminal or b""
        expect("terminal before the program", received[:len(run.filler)], run.filler)
        expect("terminal", received[len(run.filler):], wanted_terminal)

    return answer(failures)


def main(table, description):
    """Runs a case of TABLE, one of cases.TABLES, as the command line says."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--platform", choices=sorted(NEWLINE), required=True)
    parser.add_argument("--list", action="store_true", help="print the case names")
    parser.add_argument("--case")
    parser.add_argument("--timeout", type=float, default=10.0,
                        help="seconds after which the program counts as hung")
    parser.add_argument("command", nargs="*", help="[launcher...] program")
    options = parser.parse_args()

    cases = {case.name: case for case in TABLES[table]
             if options.platform in case.platforms}
    if options.list:
        print(";".join(cases), end="")
        return 0
    if not options.case or not options.command:
        parser.error("--case and a program are needed")
    if options.case not in cases:
        parser.error(f"no case {options.case!r} for {options.platform}")
    case = cases[options.case]
    return check(case, options.platform, options.command + case.args, options.timeout)

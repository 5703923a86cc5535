"""The pseudo-terminal and job-control machinery of the case driver: modes,
filling a terminal until it has only so much room, reading it back, a
reader that drains it while the program runs, and the shell's part in ^Z,
bg and fg."""

import os
import pty
import signal
import termios
import threading
import time

# What the tests write to the terminal while the program is stopped.
STOPPED = b"<stopped>"


def set_modes(slave, output_off=0, local_on=0):
    attrs = termios.tcgetattr(slave)
    attrs[1] &= ~output_off
    attrs[3] |= local_on
    termios.tcsetattr(slave, termios.TCSANOW, attrs)


def fill_terminal(slave, room):
    """Fills the terminal, whose output processing must be off, until `room`
    bytes are left; returns the filler.

    Without output processing a terminal counts its room byte by byte, and a
    fresh one filled the same way always holds the same amount, so a second
    terminal, filled to the brim, tells how much to write to this one."""
    if termios.tcgetattr(slave)[1] & termios.OPOST:
        raise ValueError("a terminal with output processing cannot count its room")
    probe_master, probe_slave = pty.openpty()
    set_modes(probe_slave, output_off=termios.OPOST)
    capacity = len(write_until_full(probe_slave))
    os.close(probe_slave)
    os.close(probe_master)
    return write_until_full(slave, capacity - room)


def write_until_full(slave, most=None):
    """Writes to the terminal until it takes no more or `most` bytes are in;
    returns what it took."""
    os.set_blocking(slave, False)
    written = 0
    while most is None or written < most:
        size = 256 if most is None else min(256, most - written)
        try:
            written += os.write(slave, b"x" * size)
        except BlockingIOError:
            # The terminal moves what it holds along in the background; only
            # a refusal that lasts means it is full.
            time.sleep(0.05)
            try:
                written += os.write(slave, b"x" * size)
            except BlockingIOError:
                break
    os.set_blocking(slave, True)
    return b"x" * written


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


def with_ttou_blocked(call, *args):
    """A call that changes the terminal, made from outside its foreground,
    which SIGTTOU would otherwise stop."""
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTTOU})
    try:
        call(*args)
    finally:
        signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGTTOU})


class Job:
    """The shell's part in ^Z, bg and fg, for a job of its own on `slave`."""

    def __init__(self, slave, pgid):
        self.slave, self.pgid = slave, pgid
        self.stops = 0
        self.suspended = False

    def suspend(self):
        if not self.suspended:
            os.killpg(self.pgid, signal.SIGTSTP)
            self.suspended = True

    def stopped(self):
        self.stops += 1
        if self.stops == 1:
            # bg: the terminal's foreground is the shell's again, with tostop.
            with_ttou_blocked(set_modes, self.slave, 0, termios.TOSTOP)
            with_ttou_blocked(os.tcsetpgrp, self.slave, os.getpgrp())
        else:
            # It stopped on writing to the terminal; fg.
            os.write(self.slave, STOPPED)
            os.tcsetpgrp(self.slave, self.pgid)
        os.killpg(self.pgid, signal.SIGCONT)


class TerminalReader(threading.Thread):
    """Drains the terminal from `delay` seconds after the start, as a slow or
    stalled terminal would, while the program runs; or hangs it up then."""

    def __init__(self, master, delay, hang_up):
        # A reader still waiting when the harness fails must not keep it
        # from exiting.
        super().__init__(daemon=True)
        self.master, self.delay, self.hang_up = master, delay, hang_up
        self.started_reading = None
        self.received = None

    def run(self):
        time.sleep(self.delay)
        self.started_reading = time.monotonic()
        if self.hang_up:
            os.close(self.master)
        else:
            self.received = read_terminal(self.master)

#!/usr/bin/env python3
"""Runs countloop in a real terminal emulator, tmux, and checks what a person
would see there: the window's title, the screen and the exit status.

    terminal.py --platform posix|windows --stdout screen|file -- [LAUNCHER...] PROGRAM

Exits 0 when all is as it should be, 1 when not, and 77 (skipped) where tmux
is missing.
"""

import argparse
import os
import shlex
import shutil
import subprocess
import sys

from pylib import facts
from testlib.checklist import (LINES, NEWLINE, SKIP, answer, expecting, scratch,
                               short_folder, ten_lines)

# The caption the program sets, as its build read it.
CAPTION = facts.load().caption

BEFORE = "a title of someone else's"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--platform", choices=sorted(NEWLINE), required=True)
    parser.add_argument("--stdout", choices=["screen", "file"], required=True)
    parser.add_argument("command", nargs="+", help="[launcher...] program")
    options = parser.parse_args()
    command = options.command
    if shutil.which("tmux") is None:
        print("tmux is not installed")
        return SKIP

    with scratch() as tmp, short_folder() as sockets:
        socket = os.path.join(sockets, "tmux")
        status_file = os.path.join(tmp, "status")
        out_file = os.path.join(tmp, "out")

        def tmux(*args, timeout=10):
            return subprocess.run(["tmux", "-S", socket, *args], check=True, capture_output=True,
                                  text=True, timeout=timeout).stdout

        run = shlex.join(command)
        if options.stdout == "file":
            run += " > " + shlex.quote(out_file)
        # The program waits for the title to be set to something else first;
        # once it is done the pane stays as it left it until we have looked.
        tmux_in_pane = "tmux -S " + shlex.quote(socket)
        script = (f"{tmux_in_pane} wait-for go; {run}; echo $? > {shlex.quote(status_file)}; "
                  f"{tmux_in_pane} wait-for -S done; exec sleep 600")
        env = dict(os.environ, SHELL="/bin/sh")
        subprocess.run(["tmux", "-S", socket, "-f", os.devnull, "new-session", "-d", "-x", "80",
                        "-y", "24", script], check=True, env=env, stdin=subprocess.DEVNULL,
                       timeout=10)
        try:
            tmux("select-pane", "-T", BEFORE)
            title_before = tmux("display-message", "-p", "#{pane_title}").strip()
            tmux("wait-for", "-S", "go")
            tmux("wait-for", "done", timeout=120)
            title = tmux("display-message", "-p", "#{pane_title}").strip()
            screen = tmux("capture-pane", "-p").rstrip("\n")
        finally:
            subprocess.run(["tmux", "-S", socket, "kill-server"], capture_output=True)
        with open(status_file) as f:
            status = f.read().strip()
        written = None
        if options.stdout == "file":
            with open(out_file, "rb") as f:
                written = f.read()

    failures = []
    expect = expecting(failures)
    expect("the title before the run", title_before, BEFORE)
    expect("the title", title, CAPTION)
    expect("exit status", status, "0")
    lines = "\n".join(line.decode() for line in LINES)
    expect("the screen", screen, lines if options.stdout == "screen" else "")
    if written is not None:
        expect("stdout", written, ten_lines(options.platform))
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks the caption as a person sees it: the title of a real window, on an
X server of the test's own.

    check_window.py xterm PROGRAM SCREENSHOT [LAUNCHER...]
    check_window.py wine-console PROGRAM SCREENSHOT

xterm runs the Linux program, through LAUNCHER (the target's emulator) where
one is given; Wine's console window (wineconsole, in the WINEPREFIX of the
environment) runs the Windows one. Each window is titled "before" first, so
a program that sets no caption leaves that. The program must exit 0, and the
window's WM_NAME and _NET_WM_NAME must then be exactly "www.example.com". A PNG of the window goes to SCREENSHOT. Only the
processes the test started are stopped, by their ids. Exits 77 (skipped)
where a tool is missing.
"""

import os
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from checklist import SKIP, answer
from xwd_png import xwd_to_png

CAPTION = "www.example.com"
BEFORE = "before"
WAIT_SECONDS = 30
TOOLS = {"xterm": ["Xvfb", "xdotool", "xprop", "xwd", "xterm"],
         "wine-console": ["Xvfb", "xdotool", "xprop", "xwd", "wine"]}


def wait_for(what, check, seconds=WAIT_SECONDS):
    """Polls CHECK until it gives something true; fails after SECONDS."""
    deadline = time.monotonic() + seconds
    while True:
        result = check()
        if result or time.monotonic() > deadline:
            return result
        time.sleep(0.05)


def start_x_server():
    """An X server on a display number it picks itself, so that it never
    takes one that is in use; returns it and its display name."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24",
                               "-nolisten", "tcp"], pass_fds=[write_end],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + WAIT_SECONDS
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([read_end], [], [], 1)
        if ready:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
    os.close(read_end)
    if not number.endswith(b"\n"):
        server.kill()
        sys.exit("Xvfb did not start")
    return server, ":" + number.decode().strip()


def descendants(pid):
    """The ids of every process below PID, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def stop(process):
    """Stops PROCESS and everything it started, by their ids."""
    for pid in descendants(process.pid) + [process.pid]:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    process.wait()


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def start_window(kind, program, launcher, scratch, env):
    """Starts the program in a window titled BEFORE; returns the process and
    the file that will hold its exit status, and the window's class."""
    status = os.path.join(scratch, "status")
    if kind == "xterm":
        script = f"{shlex.join(launcher + [program])}; echo $? > {shlex.quote(status)}"
        command = ["xterm", "-T", BEFORE, "-hold", "-e", "sh", "-c", script]
        window_class = "xterm"
    else:
        batch = os.path.join(scratch, "run.bat")
        with open(batch, "w", newline="\r\n") as f:
            f.write(f"@title {BEFORE}\n@{windows_path(program)}\n"
                    f"@echo %errorlevel%> {windows_path(status)}\n")
        command = ["wine", "wineconsole", "cmd", "/k", windows_path(batch)]
        window_class = "conhost.exe"
    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return process, status, window_class


def run(command, env):
    return subprocess.run(command, env=env, capture_output=True, text=True, timeout=30).stdout


def titles(window, env):
    """WM_NAME and _NET_WM_NAME, as xprop prints them."""
    return [run(["xprop", "-id", window, "-notype", name], env).strip()
            for name in ("WM_NAME", "_NET_WM_NAME")]


def check(kind, program, screenshot, launcher):
    missing = [tool for tool in TOOLS[kind] if shutil.which(tool) is None]
    if missing:
        print(f"not installed: {' '.join(missing)}")
        return SKIP
    failures = []
    server, display = start_x_server()
    env = dict(os.environ, DISPLAY=display)
    window_process = None
    try:
        with tempfile.TemporaryDirectory() as scratch:
            window_process, status, window_class = start_window(
                kind, program, launcher, scratch, env)
            if not wait_for("the exit status", lambda: os.path.exists(status)):
                return fail(f"the program did not finish within {WAIT_SECONDS} s")
            with open(status) as f:
                exit_status = f.read().strip()
            if exit_status != "0":
                failures.append(f"the program exited {exit_status}")
        # The window of that class that is shown; Wine also makes a 1x1
        # input-method window of it that never is.
        found = wait_for("the window", lambda: run(
            ["xdotool", "search", "--onlyvisible", "--classname", window_class], env).split())
        if len(found) != 1:
            return fail(f"expected one shown {window_class} window, found {found}")
        window = found[0]
        wanted = [f'WM_NAME = "{CAPTION}"', f'_NET_WM_NAME = "{CAPTION}"']
        # The window's title may follow the program's end by a moment.
        seen = wait_for("the caption", lambda: titles(window, env) == wanted, seconds=5)
        if not seen:
            failures.append(f"the window's titles:\n  expected {wanted}\n  actual   "
                            f"{titles(window, env)}")
        dump = subprocess.run(["xwd", "-silent", "-id", window], env=env, capture_output=True,
                              check=True).stdout
        with open(screenshot, "wb") as f:
            f.write(xwd_to_png(dump))
    finally:
        if window_process is not None:
            stop(window_process)
        stop(server)
    return answer(failures)


def fail(message):
    print(message, file=sys.stderr)
    return 1


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in TOOLS:
        sys.exit(__doc__)
    return check(*sys.argv[1:4], sys.argv[4:])


if __name__ == "__main__":
    sys.exit(main())

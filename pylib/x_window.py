"""A program in a real window on an X server of its own, as the window test
and the README's pictures both run it: the server, the window titled BEFORE
first, waiting for it, and stopping only the processes that were started.
Standard library only, so that scripts/make-screenshots.py can load it by
its file."""

import os
import select
import shlex
import signal
import subprocess
import time

BEFORE = "before"
WAIT_SECONDS = 30


def wait_for(check, seconds=WAIT_SECONDS):
    """Polls CHECK until it gives something true, or SECONDS have gone;
    returns what it last gave."""
    deadline = time.monotonic() + seconds
    while True:
        result = check()
        if result or time.monotonic() > deadline:
            return result
        time.sleep(0.05)


def start_x_server():
    """An X server on a display number it picks itself, so that it never
    takes one that is in use; returns it and its display name, or None and
    why not."""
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
        stop(server)
        raise RuntimeError("Xvfb did not start")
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


def start_window(kind, program, scratch, env, launcher=()):
    """Starts PROGRAM, "xterm" in xterm (through LAUNCHER, the target's
    emulator, where one is given) or "wine-console" in Wine's console
    window, in a window titled BEFORE; returns the process, the file that
    will hold the program's exit status, and the window's class."""
    status = os.path.join(scratch, "status")
    if kind == "xterm":
        script = f"{shlex.join([*launcher, program])}; echo $? > {shlex.quote(status)}"
        command = ["xterm", "-T", BEFORE, "-hold", "-e", "sh", "-c", script]
        window_class = "xterm"
    else:
        batch = os.path.join(scratch, "run.bat")
        with open(batch, "w", newline="\r\n") as f:
            f.write(f'@title {BEFORE}\n@"{windows_path(program)}"\n'
                    f'@echo %errorlevel%> "{windows_path(status)}"\n')
        # A desktop of its own: the prefix's default one may belong to a
        # desktop process that making the prefix, or another test, started
        # without an X display, and its windows are never shown. Wine makes
        # the one named "root" on the X server's own root window, so the
        # console's window stays a window of the X server's, not one inside
        # a virtual desktop's.
        command = ["wine", "explorer", "/desktop=root", "wineconsole", "cmd", "/k",
                   windows_path(batch)]
        window_class = "conhost.exe"
    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return process, status, window_class


def shown_windows(window_class, env):
    """The ids of the shown windows of WINDOW_CLASS. Wine also makes a 1x1
    input-method window of the console's class that never is shown."""
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", window_class],
                          env=env, capture_output=True, text=True, timeout=30).stdout.split()

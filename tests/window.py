#!/usr/bin/env python3
"""Checks the caption as a person sees it: the title of a real window, on an
X server of the test's own.

    window.py xterm PROGRAM SCREENSHOT [LAUNCHER...]
    window.py wine-console PROGRAM SCREENSHOT

xterm runs the Linux program, through LAUNCHER (the target's emulator) where
one is given; Wine's console window (wineconsole, in the WINEPREFIX of the
environment) runs the Windows one. Each window is titled "before" first, so
a program that sets no caption leaves that. The program must exit 0, and the
window's WM_NAME and _NET_WM_NAME must then be exactly the caption main.cpp
gives. A PNG of the window goes to SCREENSHOT. Only the
processes the test started are stopped, by their ids. Exits 77 (skipped)
where a tool is missing.
"""

import os
import shutil
import subprocess
import sys

from pylib import facts
from testlib.checklist import SKIP, answer, expecting, scratch

# The caption the program sets, as its build read it.
CAPTION = facts.load().caption
from pylib.x_window import WAIT_SECONDS, shown_windows, start_window, start_x_server, stop, wait_for
from pylib.xwd_png import xwd_to_png

TOOLS = {"xterm": ["Xvfb", "xdotool", "xprop", "xwd", "xterm"],
         "wine-console": ["Xvfb", "xdotool", "xprop", "xwd", "wine"]}


def run(command, env):
    return subprocess.run(command, env=env, capture_output=True, text=True, timeout=30).stdout


def titles(window, env):
    """WM_NAME and _NET_WM_NAME, as xprop prints them."""
    return [run(["xprop", "-id", window, "-notype", name], env).strip()
            for name in ("WM_NAME", "_NET_WM_NAME")]


def whole_line(path):
    """What PATH holds once it ends in a line end, or "" until then."""
    try:
        with open(path) as f:
            text = f.read()
    except FileNotFoundError:
        return ""
    return text if text.endswith("\n") else ""


def check(kind, program, screenshot, launcher):
    missing = [tool for tool in TOOLS[kind] if shutil.which(tool) is None]
    if missing:
        print(f"not installed: {' '.join(missing)}")
        return SKIP
    failures = []
    expect = expecting(failures)
    server, display = start_x_server()
    env = dict(os.environ, DISPLAY=display)
    window_process = None
    try:
        with scratch() as folder:
            window_process, status, window_class = start_window(kind, program, folder, env,
                                                                launcher)
            # The shell, or cmd, makes the file before it writes the status
            # into it, so the status is there once the file holds a line.
            if not wait_for(lambda: whole_line(status)):
                return answer([f"the program did not finish within {WAIT_SECONDS} s"])
            expect("the program's exit status", whole_line(status).strip(), "0")
        found = wait_for(lambda: shown_windows(window_class, env))
        if len(found) != 1:
            return answer([f"expected one shown {window_class} window, found {found}"])
        window = found[0]
        wanted = [f'WM_NAME = "{CAPTION}"', f'_NET_WM_NAME = "{CAPTION}"']
        # The window's title may follow the program's end by a moment.
        wait_for(lambda: titles(window, env) == wanted, seconds=5)
        expect("the window's titles", titles(window, env), wanted)
        dump = subprocess.run(["xwd", "-silent", "-id", window], env=env, capture_output=True,
                              check=True).stdout
        with open(screenshot, "wb") as f:
            f.write(xwd_to_png(dump))
    finally:
        if window_process is not None:
            stop(window_process)
        stop(server)
    return answer(failures)


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in TOOLS:
        sys.exit(__doc__)
    return check(*sys.argv[1:4], sys.argv[4:])


if __name__ == "__main__":
    sys.exit(main())

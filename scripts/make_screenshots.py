"""Makes the README's pictures: of the caption, the Linux build in xterm and
the Windows build in Wine's console window, each in a window manager's
frame, whose title bar shows the caption; and of the installer's welcome
and finish pages.

    python3 -m scripts.make_screenshots [caption] [installer]

Without arguments it makes both. Run it from the top of a checkout after
`cmake --build --preset default` and `cmake --build --preset windows-x86`.
It needs Debian's xvfb, twm, xfonts-base, xterm, x11-utils, xdotool,
x11-apps, wine and nsis. It writes doc/caption-xterm.png and
doc/caption-wine-console.png, and keeps its Wine prefix in build/screenshots.
Both programs start in C:\\countloop, a folder of that prefix, so that the
prompt in the picture names no folder of the machine that made it.

The pages' pictures, doc/installer-welcome.png and doc/installer-finish.png,
are those the pages.click-through test makes in the windows-x86 build, with
the pages' texts in them, which the test then holds the pictures in doc/ to:
this runs the test, takes its pictures, and runs it again to see them agree.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from pylib import x_window
from pylib.wine import prefix_environment
from pylib.xwd_png import xwd_to_png

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


PICTURES = {
    "xterm": ("build/default/countloop", "doc/caption-xterm.png"),
    "wine-console": ("build/windows-x86/countloop.exe", "doc/caption-wine-console.png"),
}
TOOLS = ["Xvfb", "twm", "xterm", "xdotool", "xwd", "wine"]


# New windows go where their programs ask, instead of where the user would
# drag an outline to.
TWMRC = 'RandomPlacement\nUsePPosition "on"\n'


def frame(window, env):
    """The window manager's frame around WINDOW: its ancestor just below the
    root; None until the window manager has put it in one."""
    ancestors = []
    while True:
        tree = subprocess.run(["xwininfo", "-tree", "-id", window], env=env, capture_output=True,
                              text=True).stdout
        root = re.search(r"Root window id: (0x[0-9a-f]+)", tree).group(1)
        parent = re.search(r"Parent window id: (0x[0-9a-f]+)", tree).group(1)
        if parent == root:
            return ancestors[-1] if ancestors else None
        ancestors.append(parent)
        window = parent


def framed_dump(window, env):
    """The window in its frame, once two dumps in a row agree, so that the
    terminal has drawn everything."""
    framed = x_window.wait_for(lambda: frame(window, env))
    if framed is None:
        sys.exit("the window manager put no frame around the window")
    previous = None
    for _ in range(100):
        dump = subprocess.run(["xwd", "-silent", "-id", framed], env=env,
                              capture_output=True, check=True).stdout
        if dump == previous:
            return dump
        previous = dump
        time.sleep(0.2)
    return previous


def picture(kind, program, env):
    with tempfile.TemporaryDirectory() as scratch:
        process, status, window_class = x_window.start_window(kind, program, scratch, env)
        try:
            if not x_window.wait_for(lambda: os.path.exists(status)):
                sys.exit(f"{program} did not finish")
            found = x_window.wait_for(lambda: x_window.shown_windows(window_class, env))
            return xwd_to_png(framed_dump(found[0], env))
        finally:
            x_window.stop(process)


INSTALLER_PICTURES = ["installer-welcome.png", "installer-finish.png"]


def installer_pictures():
    """The installer's pages, from the pages.click-through test."""
    def test():
        return subprocess.run(["ctest", "--preset", "windows-x86", "-R", "^pages.click-through$",
                               "--output-on-failure"], cwd=ROOT, capture_output=True, text=True)
    test()
    made = os.path.join(ROOT, "build", "windows-x86", "tests", "pages", "click-through")
    for name in INSTALLER_PICTURES:
        if not os.path.exists(os.path.join(made, name)):
            sys.exit(f"make_screenshots.py: pages.click-through made no {name}")
        shutil.copyfile(os.path.join(made, name), os.path.join(ROOT, "doc", name))
        print(f"doc/{name}: {os.path.getsize(os.path.join(made, name)):,} bytes")
    again = test()
    if again.returncode != 0:
        sys.exit(f"make_screenshots.py: pages.click-through fails with these pictures:\n"
                 + again.stdout[-3000:])


def main():
    groups = sys.argv[1:] or ["caption", "installer"]
    if any(group not in ("caption", "installer") for group in groups):
        sys.exit(__doc__)
    if "installer" in groups:
        installer_pictures()
    if "caption" not in groups:
        return
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        sys.exit(f"make_screenshots.py: not installed: {' '.join(missing)}")
    prefix = os.path.join(ROOT, "build", "screenshots", "wine-prefix")
    os.makedirs(prefix, exist_ok=True)
    server, display = x_window.start_x_server()
    env = prefix_environment(prefix, dict(os.environ, DISPLAY=display))
    subprocess.run(["wineboot", "--init"], env=env, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    neutral = os.path.join(prefix, "drive_c", "countloop")
    os.makedirs(neutral, exist_ok=True)
    os.chdir(neutral)
    twmrc = os.path.join(ROOT, "build", "screenshots", "twmrc")
    with open(twmrc, "w") as f:
        f.write(TWMRC)
    # In a UTF-8 locale twm wants fonts for a whole font set, which a
    # plain X font install lacks.
    manager = subprocess.Popen(["twm", "-f", twmrc], env=dict(env, LC_ALL="C"),
                               stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for kind, (program, image) in PICTURES.items():
            png = picture(kind, os.path.join(ROOT, program), env)
            with open(os.path.join(ROOT, image), "wb") as f:
                f.write(png)
            print(f"{image}: {len(png):,} bytes")
    finally:
        x_window.stop(manager)
        x_window.stop(server)
        subprocess.run(["wineserver", "--kill"], env=env)


if __name__ == "__main__":
    main()

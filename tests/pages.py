#!/usr/bin/env python3
"""Clicks through the installer's and the uninstaller's pages as a person
would, under Wine on an X server of the test's own, and reads each page's
window and control texts back through a test-only driver (ui_driver.cpp).

    pages.py click-through|refused-folders CPACK BUILD_DIR DRIVER SCREENSHOTS

click-through: the welcome page says what countloop is, that it goes for
this user alone with no administrator rights, and onto PATH; Next; the
folder page refuses a folder on no drive, saying why, and stays; Back and
Next again; the default folder; Install, whose details speak only of
countloop's files, PATH and Apps; the finish page says how to run it and
offers README.txt; Finish, and countloop is installed. Then the
uninstaller's page says what it removes and what stays; Uninstall, its
details, Finish, and nothing is left. Last, Cancel on a new installer's
welcome page, confirmed, installs nothing.

refused-folders: each of installer.py's refused /D= folders, typed into the
folder page, gets the reason that a run with that /D= shows, and the page
stays; nothing is installed.

A PNG of the screen at each page goes to SCREENSHOTS, for a person to look
at. The welcome and finish pages also go there as pictures of their window
alone, installer-welcome.png and installer-finish.png, which carry the
page's texts; README.md shows them from doc/, and click-through fails where
the texts of the pictures there are not the pages' own: then
`python3 -m scripts.make_screenshots` makes them again. Exits 77 (skipped)
where a tool is missing.
"""

import os
import re
import shutil
import subprocess
import sys
import time
from dataclasses import dataclass, field

from pylib import x_window
from pylib.xwd_png import png_words, xwd_to_png
from testlib import release
from testlib.checklist import SKIP, SOURCE_DIR, answer, expecting, last_lines, scratch
from testlib.installer_rows import FAILED_INSTALLS
from testlib.release import UNINSTALL_KEY
from testlib.wine_prefix import WineFailed, fresh_prefix, leftovers

TOOLS = ["Xvfb", "xwd", "xwininfo", "wine", "makensis"]
TITLE = f"countloop {release.FACTS.version} Setup"
UNINSTALL_TITLE = f"countloop {release.FACTS.version} Uninstall"
# NSIS's controls: its buttons, the frame of the page inside, and the
# folder page's edit box and the details' list.
NEXT, CANCEL, BACK = 1, 2, 3
PAGE_AREA = 1018
FOLDER_EDIT = 1019
DETAILS = 1016
# The buttons of a message box.
OK, YES = 1, 6
# installer.py's refused /D= rows that are no folder refused by its rules:
# a run with them is refused for its command line, or later, as it
# installs, where the folder or the staging folder beside it cannot be made.
NOT_TYPED = {"quoted-d", "lower-case-d", "folder-cannot-be-made", "name-too-long"}
# Words a page must not show: the helper's name and the staging folder's.
INTERNALS = ["user-path", "~setup", "Extract:", "Output folder:", ".tmp"]


@dataclass
class Control:
    handle: str
    kind: str
    id: int
    shown: bool
    enabled: bool
    checked: bool
    text: str


@dataclass
class Window:
    handle: str
    kind: str
    title: str
    controls: list = field(default_factory=list)

    def control(self, id):
        return next((c for c in self.controls if c.id == id), None)

    def texts(self):
        """The shown controls' texts, one string."""
        return " ".join(c.text for c in self.controls if c.shown and c.text)

    def is_page(self):
        return self.control(PAGE_AREA) is not None


class Screen:
    """The X server's screen and the Wine prefix's windows on it."""

    def __init__(self, wine, driver, screenshots):
        self.wine, self.driver, self.screenshots = wine, driver, screenshots

    def windows(self):
        said = self.wine.run("wine", self.driver, "windows", check=False).stdout.decode()
        found = []
        for line in said.splitlines():
            cells = line.split("\t")
            if cells[0] == "window" and len(cells) == 4:
                found.append(Window(*cells[1:]))
            elif cells[0] == "control" and len(cells) == 8 and found:
                found[-1].controls.append(Control(cells[1], cells[2], int(cells[3]),
                                                  cells[4] == "1", cells[5] == "1",
                                                  cells[6] == "1", cells[7]))
        return found

    def wait(self, check):
        """The first window CHECK accepts, once there is one; None if none
        comes within x_window's time."""
        return x_window.wait_for(lambda: next((w for w in self.windows() if check(w)), None))

    def page(self, title, words):
        """The installer's (or uninstaller's) window once its page shows WORDS."""
        return self.wait(lambda w: w.title.strip() == title and w.is_page() and words in w.texts())

    def message(self, title):
        return self.wait(lambda w: w.title.strip() == title and not w.is_page())

    def control(self, window, id):
        control = window.control(id)
        if control is None:
            raise Lost(f"no control {id} on the page saying {window.texts()[:300]!r}")
        return control

    def click(self, window, id):
        self.wine.run("wine", self.driver, "click", self.control(window, id).handle)

    def type(self, window, id, text):
        self.wine.run("wine", self.driver, "type", self.control(window, id).handle, text)

    def details(self, window):
        lists = [c for c in window.controls if c.kind == "SysListView32"]
        if not lists:
            return []
        said = self.wine.run("wine", self.driver, "items", lists[0].handle, check=False)
        return said.stdout.decode().splitlines()

    def drawn(self, *window):
        """xwd's dump of WINDOW (xwd's options), once two dumps a moment
        apart agree, so that a window just shown is drawn."""
        def dump():
            return subprocess.run(["xwd", *window, "-silent"], env=self.wine.env,
                                  capture_output=True, check=True).stdout
        now = dump()
        for _ in range(50):
            time.sleep(0.1)
            before, now = now, dump()
            if now == before:
                break
        return now

    def shoot(self, name):
        """The screen, as NAME.png."""
        with open(os.path.join(self.screenshots, name + ".png"), "wb") as f:
            f.write(xwd_to_png(self.drawn("-root")))

    def picture(self, window, name):
        """WINDOW's X window alone, as NAME.png, with its title and texts in
        the picture's Description; returns those."""
        words = f"{window.title.strip()}\n{window.texts()}"
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=self.wine.env,
                              capture_output=True, text=True).stdout
        # Wine's X windows are named as their Windows ones, the hidden too.
        found = [match.group(1) for match in
                 re.finditer(r"^\s*(0x[0-9a-f]+) \"(.*)\": ", tree, re.MULTILINE)
                 if match.group(2) == window.title
                 and "IsViewable" in subprocess.run(["xwininfo", "-id", match.group(1)],
                                                    env=self.wine.env, capture_output=True,
                                                    text=True).stdout]
        if len(found) != 1:
            raise Lost(f"{len(found)} X windows shown named {window.title!r}, not one")
        with open(os.path.join(self.screenshots, name + ".png"), "wb") as f:
            f.write(xwd_to_png(self.drawn("-id", found[0]), {"Description": words}))
        return words

    def start(self, program, *arguments):
        return subprocess.Popen(["wine", program, *arguments], env=self.wine.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)


class Lost(Exception):
    """A page that should have come did not: what follows cannot be clicked."""


def expect_page(screen, title, words, shot):
    window = screen.page(title, words)
    if window is None:
        shown = [(w.title, w.texts()[:200]) for w in screen.windows()]
        raise Lost(f"no page saying {words!r}; shown: {shown}")
    screen.shoot(shot)
    return window


def expect_readme_picture(screen, expect, window, name):
    """NAME.png of WINDOW's page in the screenshots, and the one README.md
    shows from doc/, whose texts must be the page's."""
    words = screen.picture(window, name)
    tracked = os.path.join(SOURCE_DIR, "doc", name + ".png")
    shown = None
    if os.path.exists(tracked):
        with open(tracked, "rb") as f:
            shown = (png_words(f.read()) or {}).get("Description")
    expect(f"the page doc/{name}.png shows (python3 -m scripts.make_screenshots makes it again)",
           shown, words)


def expect_clean_details(expect, what, lines, wanted):
    expect(f"the {what} details that name the installer's internals",
           [line for line in lines if any(word in line for word in INTERNALS)], [])
    expect(f"the {what} details' lines that were wanted and are missing",
           [line for line in wanted if not any(line in said for said in lines)], [])


def click_through(screen, expect, prefix):
    wine = screen.wine
    folder = wine.run("wine", "cmd", "/c", "echo %LOCALAPPDATA%").stdout.decode().strip() \
        + "\\Programs\\countloop"
    setup = screen.start(INSTALLER[0])
    welcome = expect_page(screen, TITLE, "Install countloop", "install-1-welcome")
    for words in ("console program", "for you alone", "no administrator rights", "PATH"):
        expect(f"the welcome page says {words!r}", words in welcome.texts(), True)
    expect("Back on the welcome page", welcome.control(BACK).shown, False)
    expect_readme_picture(screen, expect, welcome, "installer-welcome")
    screen.click(welcome, NEXT)

    page = expect_page(screen, TITLE, "will be installed into", "install-2-folder")
    expect("the folder page's folder", page.control(FOLDER_EDIT).text, folder)
    screen.type(page, FOLDER_EDIT, r"Q:\countloop")
    screen.click(page, NEXT)
    refusal = screen.message(TITLE)
    if refusal is None:
        screen.shoot("install-3-no-refusal")
        raise Lost("no message for a folder on no drive; the page: "
                   + str(screen.page(TITLE, "will be installed into")))
    screen.shoot("install-3-folder-refused")
    expect("the refusal's words", refusal.texts().replace("OK", "").strip(),
           "No such drive or share: Q:\\")
    screen.click(refusal, OK)
    page = expect_page(screen, TITLE, "will be installed into", "install-3-folder-refused-after")
    expect("the folder page after the refusal, still", page.control(FOLDER_EDIT).text,
           r"Q:\countloop")
    screen.click(page, BACK)
    welcome = expect_page(screen, TITLE, "Install countloop", "install-4-back-to-welcome")
    screen.click(welcome, NEXT)
    page = expect_page(screen, TITLE, "will be installed into", "install-5-folder-again")
    screen.type(page, FOLDER_EDIT, folder)
    screen.click(page, NEXT)

    done = expect_page(screen, TITLE, "Completed", "install-6-progress")
    expect("Back once installed", done.control(BACK).enabled, False)
    expect_clean_details(expect, "install's", screen.details(done),
                         [f"Copying countloop's files into {folder}",
                          f"Adding {folder} to your PATH", "Adding countloop to Apps"])
    screen.click(done, NEXT)
    finish = expect_page(screen, TITLE, "is installed", "install-7-finish")
    for words in ("new cmd window", "countloop", "Open README.txt"):
        expect(f"the finish page says {words!r}", words in finish.texts(), True)
    expect_readme_picture(screen, expect, finish, "installer-finish")
    screen.click(finish, NEXT)
    expect("the installer's exit status", setup.wait(timeout=60), 0)
    wine.settle()
    entry = wine.values(UNINSTALL_KEY) or {}
    expect("the Apps entry's folder", entry.get("InstallLocation", (None, None))[1], folder)
    path = wine.values(r"HKCU\Environment") or {}
    expect("the user's PATH", folder in path.get("Path", ("", ""))[1], True)

    uninstaller = screen.start(wine.unix_path(folder + "\\uninstall.exe"))
    confirm = expect_page(screen, UNINSTALL_TITLE, "This removes countloop",
                          "uninstall-1-confirm")
    for words in ("the files it installed", "PATH", "Apps", "Files you added", "stay"):
        expect(f"the uninstaller's page says {words!r}", words in confirm.texts(), True)
    screen.click(confirm, NEXT)
    done = expect_page(screen, UNINSTALL_TITLE, "Uninstallation Complete", "uninstall-2-progress")
    expect_clean_details(expect, "uninstall's", screen.details(done),
                         [f"Removing countloop's files from {folder}",
                          f"Taking {folder} off your PATH",
                          "Removing countloop from Apps"])
    screen.click(done, NEXT)
    finish = expect_page(screen, UNINSTALL_TITLE, "is uninstalled", "uninstall-3-finish")
    screen.click(finish, NEXT)
    uninstaller.wait(timeout=60)
    wine.settle()
    expect("the Apps entry after the uninstall", wine.values(UNINSTALL_KEY), None)
    expect("what is left named countloop", leftovers(prefix), [])

    setup = screen.start(INSTALLER[0])
    welcome = expect_page(screen, TITLE, "Install countloop", "cancel-1-welcome")
    screen.click(welcome, CANCEL)
    sure = screen.message(TITLE)
    if sure is None:
        raise Lost("Cancel asked nothing")
    screen.shoot("cancel-2-are-you-sure")
    expect("Cancel asks", "Are you sure" in sure.texts(), True)
    screen.click(sure, YES)
    expect("the cancelled installer's exit status", setup.wait(timeout=60), 1)
    wine.settle()
    expect("what a cancelled install leaves named countloop", leftovers(prefix), [])


def reason_for(screen, argument):
    """What a run with ARGUMENT, a /D=, shows before any page."""
    setup = screen.start(INSTALLER[0], argument)
    shown = screen.wait(lambda w: w.title.strip() == TITLE)
    said = None
    if shown is not None and not shown.is_page():
        said = shown.texts().replace("OK", "").strip()
        screen.click(shown, OK)
    elif shown is not None:
        screen.click(shown, CANCEL)
        sure = screen.message(TITLE)
        if sure is not None:
            screen.click(sure, YES)
    setup.wait(timeout=60)
    return said


def refused_folders(screen, expect, prefix):
    rows = {name: arguments[0][len("/D="):] for name, (arguments, _) in FAILED_INSTALLS.items()
            if isinstance(arguments, list) and len(arguments) == 1
            and arguments[0].startswith("/D=") and name not in NOT_TYPED}
    reasons = {name: reason_for(screen, "/D=" + typed) for name, typed in rows.items()}
    setup = screen.start(INSTALLER[0])
    welcome = expect_page(screen, TITLE, "Install countloop", "refused-0-welcome")
    screen.click(welcome, NEXT)
    for name, typed in rows.items():
        page = expect_page(screen, TITLE, "will be installed into", "refused-0-folder")
        screen.type(page, FOLDER_EDIT, typed)
        screen.click(page, NEXT)
        refusal = screen.message(TITLE)
        if refusal is None:
            raise Lost(f"{name}: no refusal for {typed}")
        screen.shoot(f"refused-{name}")
        expect(f"{name}: the page's reason for {typed}", refusal.texts().replace("OK", "").strip(),
               reasons[name])
        screen.click(refusal, OK)
    page = expect_page(screen, TITLE, "will be installed into", "refused-0-folder")
    screen.click(page, CANCEL)
    sure = screen.message(TITLE)
    if sure is not None:
        screen.click(sure, YES)
    setup.wait(timeout=60)
    wine = screen.wine
    wine.settle()
    expect("the Apps entry", wine.values(UNINSTALL_KEY), None)
    expect("what is left named countloop", leftovers(prefix), [])


WALKS = {"click-through": click_through, "refused-folders": refused_folders}
# The installer made for the test, which main() fills in.
INSTALLER = []


def main():
    if len(sys.argv) != 6 or sys.argv[1] not in WALKS:
        sys.exit(__doc__)
    walk, cpack, build_dir, driver, screenshots = sys.argv[1:]
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        print(f"not installed: {' '.join(missing)}")
        return SKIP
    failures = []
    expect = expecting(failures)
    screenshots = os.path.join(os.path.abspath(screenshots), walk)
    shutil.rmtree(screenshots, ignore_errors=True)
    os.makedirs(screenshots)
    server, display = x_window.start_x_server()
    os.environ["DISPLAY"] = display
    try:
        with scratch() as work:
            made = release.make(cpack, build_dir, os.path.join(work, "release"), url="")
            if made.returncode != 0:
                return answer([f"cpack exited {made.returncode}:\n"
                               + last_lines(made.stdout + made.stderr)])
            INSTALLER.append(os.path.join(work, "release", release.FACTS.installer))
            prefix = os.path.join(work, "prefix")
            with fresh_prefix(prefix) as wine:
                try:
                    WALKS[walk](Screen(wine, driver, screenshots), expect, prefix)
                except (Lost, WineFailed, subprocess.TimeoutExpired) as lost:
                    failures.append(str(lost))
    finally:
        x_window.stop(server)
    print(f"screenshots: {screenshots}")
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

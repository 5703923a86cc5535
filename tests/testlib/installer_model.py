"""Sequences of what a user does with the installer, made at random from a
seed, and a model of what the machine must hold after each step: which
folder and version the Apps & Features entry names, the files in each
folder and whose they are, and the user's PATH. installer.py runs each
sequence in a prefix of its own and compares the prefix with the model
after every step.

The steps: an install of either of two versions, with no /D= or with /D=
naming one of three folders in one of several spellings, which upgrades,
downgrades or moves an earlier install; the same onto a disk too small for
it; two installs started together; the uninstall through the entry's
QuietUninstallString; an uninstaller copied elsewhere and pointed at the
install with _?=; the user adding a file to a folder, or changing one of
the install's; and an install or uninstall while countloop runs.
"""

import copy
import random
from dataclasses import dataclass, field
from typing import Dict, List, Optional, Tuple

# The folders a sequence installs into; "default" is the installer's own.
FOLDERS = ("default", "tools", "other")
FIXED = {"tools": r"C:\Tools\countloop", "other": r"C:\other\countloop"}
# The user's PATH before the first step, which only countloop's folder
# joins.
PATH = "C:\\A"
# The installers a sequence runs, by index: the build's version, and the
# second one that installer.py makes from it.
VERSIONS = ("first", "second")
# The installed file the user writes notes into.
EDITED = "README.txt"
# Exit statuses: done, refused or failed with nothing changed, in use.
DONE, REFUSED, IN_USE = 0, 2, 3


def spellings(folder):
    """Ways of writing FOLDER that name it, each with the full name the
    installer gives it: a folder new to it is named as asked."""
    return [(folder, folder), (folder.upper(), folder.upper()), (folder + "\\", folder),
            (folder + "\\\\", folder),
            (folder.replace("\\countloop", "\\x\\..\\countloop"), folder),
            (folder + ".", folder)]


@dataclass
class Step:
    action: str
    # The folder's key; for an install, None for no /D=.
    folder: Optional[str] = None
    # Which of spellings() /D= uses.
    spelling: int = 0
    # Which of VERSIONS an install installs.
    version: int = 0
    # Whether countloop runs from the install while the step runs.
    running: bool = False
    # Whether the install's files cannot all be written, as on a full disk.
    full_disk: bool = False
    # A file the user adds or changes, and what the user writes into it.
    name: str = ""
    text: str = ""
    # The two installs that start together.
    together: Tuple["Step", ...] = ()

    def __str__(self):
        said = self.action
        if self.action == "install":
            said += (f" {VERSIONS[self.version]} /D="
                     + (f"{self.folder}#{self.spelling}" if self.folder else "(none)"))
        elif self.action == "together":
            said += " " + " and ".join(f"({install})" for install in self.together)
        elif self.folder:
            said += " into " + self.folder
        if self.name:
            said += " " + self.name
        return (said + (" onto a full disk" if self.full_disk else "")
                + (" while countloop runs" if self.running else ""))


@dataclass
class Model:
    """What the machine must hold: the installed folder's key or None, and
    its version; for each folder the files in it that are not the install's
    (name: bytes), and which of the install's the user changed."""
    installed: Optional[str] = None
    version: int = 0
    users: Dict[str, Dict[str, bytes]] = field(default_factory=lambda: {k: {} for k in FOLDERS})
    changed: Dict[str, bytes] = field(default_factory=dict)
    # The installed folder as the entry and PATH name it.
    name: str = ""

    def possible(self, step):
        """Whether a user could take STEP now: some need an install."""
        return (self.installed is not None
                or step.action not in ("uninstall", "uninstall-copy", "edit-file")
                and not step.running)

    def apply(self, step, folders):
        """Changes the model as STEP must change the machine, given the
        folders' names; the exit status the step must have (None for the
        user's own steps). Two installs together are taken in the order
        given."""
        if step.action == "together":
            return [self.apply(install, folders) for install in step.together]
        if step.action == "install":
            return self.install(step, folders)
        if step.action == "uninstall":
            if step.running:
                return IN_USE
            self.leave()
            self.installed = None
            return DONE
        if step.action == "uninstall-copy":
            return REFUSED
        if step.action == "add-file":
            self.users[step.folder][step.name] = step.text.encode()
            return None
        if step.action == "edit-file":
            self.changed[step.name] = step.text.encode()
            return None
        raise ValueError(step.action)

    def install(self, step, folders):
        target = step.folder or self.installed or "default"
        # A folder with anything in it is the user's, unless it is the
        # install's; a file of the install's that the user changed is never
        # written over.
        if target != self.installed and self.users[target]:
            return REFUSED
        if step.running:
            return IN_USE
        if target == self.installed and self.changed or step.full_disk:
            return REFUSED
        # A reinstall keeps the name the first install recorded.
        if target != self.installed:
            self.leave()
            self.name = (spellings(folders[target])[step.spelling][1] if step.folder
                         else folders[target])
        self.installed, self.version = target, step.version
        return DONE

    def leave(self):
        """The install's folder as its files go: what the user changed
        stays, the user's now."""
        if self.installed is not None:
            self.users[self.installed].update(self.changed)
        self.changed = {}

    def orders(self, step, folders):
        """For two installs together, each order they may take: the model
        after both, and their exit statuses, in STEP's order."""
        found = []
        for order in (step.together, step.together[::-1]):
            after = copy.deepcopy(self)
            statuses = after.apply(Step("together", together=order), folders)
            if order is not step.together:
                statuses.reverse()
            found.append((after, statuses))
        return found

    def files(self, key, ours):
        """The files FOLDERS' KEY must hold, as {name: bytes or a hash},
        given the version's own files OURS, {name: hash}."""
        held = {}
        if self.installed == key:
            held.update(ours[self.version])
            held.update(self.changed)
        held.update(self.users[key])
        return held

    def path(self):
        """The user's PATH value."""
        if self.installed is None:
            return ("REG_EXPAND_SZ", PATH)
        return ("REG_EXPAND_SZ", PATH + ";" + self.name)


def an_install(rng, full_disk=False):
    return Step("install", rng.choice((None,) + FOLDERS), rng.randrange(len(spellings("x"))),
                rng.randrange(len(VERSIONS)), full_disk=full_disk)


def sequence(seed, length):
    """LENGTH steps made from SEED, each one a user could take after the
    steps before it."""
    rng = random.Random(seed)
    model = Model()
    steps: List[Step] = []
    while len(steps) < length:
        choices = ["install"] * 4 + ["add-file"] * 2 + ["together", "full-disk"]
        if model.installed:
            choices += ["uninstall"] * 2 + ["uninstall-copy"] + ["running"] * 2 + ["edit-file"] * 2
        action = rng.choice(choices)
        number = len(steps) + 1
        if action == "install":
            step = an_install(rng)
        elif action == "full-disk":
            step = an_install(rng, full_disk=True)
        elif action == "together":
            step = Step("together", together=(an_install(rng), an_install(rng)))
        elif action == "running":
            step = rng.choice([an_install(rng), Step("uninstall")])
            step.running = True
        elif action == "add-file":
            step = Step("add-file", rng.choice(FOLDERS), name=f"notes-{number}.txt",
                        text=f"notes of the user's, at step {number}\r\n")
        elif action == "edit-file":
            step = Step("edit-file", name=EDITED, text=f"{EDITED}, changed at step {number}\r\n")
        else:
            step = Step(action)
        model.apply(step, dict(FIXED, default="C:\\default\\countloop"))
        steps.append(step)
    return steps


def every_step():
    """A sequence that takes each kind of step, whatever the seeds do:
    upgrades and downgrades in place and by a move, with and without /D=,
    both onto a full disk; an install over a file the user changed; an
    uninstall while countloop runs and one that keeps the changed file; two
    installs together whose order shows in what they leave."""
    notes = Step("add-file", "default", name="notes.txt", text="the user's notes\r\n")
    changed = Step("edit-file", name=EDITED, text=f"{EDITED}, with the user's notes\r\n")
    return [Step("install"), notes, Step("install", version=1),
            Step("install", "default", 1, version=0), Step("install", "tools", version=1),
            Step("install", version=0, full_disk=True), Step("install", "other", version=1,
                                                              full_disk=True),
            Step("install", version=0), changed, Step("install", version=1),
            Step("uninstall", running=True),
            Step("uninstall"), Step("together", together=(Step("install", "other", version=1),
                                                          Step("install"))),
            Step("uninstall")]

"""Sequences of what a user does with the installer, made at random from a
seed, and a model of what the machine must hold after each step: which
folder the Apps & Features entry names, the files in each folder and whose
they are, and the user's PATH. installer.py runs each sequence in a
prefix of its own and compares the prefix with the model after every step.

The steps: an install with no /D= or with /D= naming one of three folders
in one of several spellings; the real uninstall; an uninstaller copied
elsewhere and pointed at the install with _?=; the user adding a file to
the install's folder or to another folder; and an install or uninstall
while countloop runs.
"""

import random
from dataclasses import dataclass, field
from typing import Dict, List, Optional

# The folders a sequence installs into; "default" is the installer's own.
FOLDERS = ("default", "tools", "other")
FIXED = {"tools": r"C:\Tools\countloop", "other": r"C:\other\countloop"}
# The user's PATH before the first step, which only countloop's folder
# joins.
PATH = "C:\\A"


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
    # Whether countloop runs from the install while the step runs.
    running: bool = False
    # A file the user adds.
    name: str = ""

    def __str__(self):
        said = self.action
        if self.action == "install":
            said += " /D=" + (f"{self.folder}#{self.spelling}" if self.folder else "(none)")
        elif self.folder:
            said += " into " + self.folder
        if self.name:
            said += " " + self.name
        return said + (" while countloop runs" if self.running else "")


@dataclass
class Model:
    """What the machine must hold: the installed folder's key or None, and
    for each folder the user's files in it (name: bytes) and whether
    countloop's files are there."""
    installed: Optional[str] = None
    users: Dict[str, Dict[str, bytes]] = field(default_factory=lambda: {k: {} for k in FOLDERS})
    # The installed folder as the entry and PATH name it.
    name: str = ""

    def apply(self, step, folders):
        """Changes the model as STEP must change the machine, given the
        folders' names; the exit status the step must have (None where it
        cannot be seen)."""
        if step.action == "install":
            target = step.folder or self.installed or "default"
            if target != self.installed and self.users[target]:
                return 2
            if step.running:
                return 3
            # A reinstall keeps the name the first install recorded.
            if target != self.installed:
                self.name = (spellings(folders[target])[step.spelling][1] if step.folder
                             else folders[target])
            self.installed = target
            return 0
        if step.action == "uninstall":
            if step.running:
                return 3
            self.installed = None
            # The real uninstaller returns before it has done its work.
            return None
        if step.action == "uninstall-copy":
            return 2
        if step.action == "add-file":
            self.users[step.folder][step.name] = f"{step.name} of the user's\r\n".encode()
            return None
        raise ValueError(step.action)

    def path(self):
        """The user's PATH value."""
        if self.installed is None:
            return ("REG_EXPAND_SZ", PATH)
        return ("REG_EXPAND_SZ", PATH + ";" + self.name)


def sequence(seed, length):
    """LENGTH steps made from SEED, each one a user could take after the
    steps before it."""
    rng = random.Random(seed)
    model = Model()
    steps: List[Step] = []
    added = 0
    while len(steps) < length:
        choices = ["install"] * 3 + ["add-file"] * 2
        if model.installed:
            choices += ["uninstall"] * 2 + ["uninstall-copy"] + ["running"] * 2
        action = rng.choice(choices)
        if action == "install":
            step = Step("install", rng.choice((None,) + FOLDERS), rng.randrange(len(spellings("x"))))
        elif action == "running":
            step = Step(rng.choice(["install", "uninstall"]), running=True)
        elif action == "add-file":
            added += 1
            step = Step("add-file", rng.choice(FOLDERS), name=f"notes-{added}.txt")
        else:
            step = Step(action)
        model.apply(step, dict(FIXED, default="C:\\default\\countloop"))
        steps.append(step)
    return steps

"""A Wine prefix of a check's own, made fresh for it and removed when the
check is done with it, pass or fail, and what the checks read in one: the
registry, Windows paths as Unix ones, and what is left named countloop.

    with fresh_prefix(path) as wine:
        wine.run("wine", program, "/S")

A check that needs many fresh prefixes makes one with template_prefix(),
which it removes when done, and copies it for each, rather than starting
Wine in a new one each time:

    template = template_prefix(path)
    with fresh_prefix(other_path, template) as wine:
        ...

With COUNTLOOP_KEEP_SCRATCH=1 in the environment, prefixes and the checks'
other scratch stay, for a look afterwards. Each prefix's log, which holds
every command run in it and what it said, stays beside it either way.
"""

import contextlib
import os
import re
import shutil
import subprocess
import tempfile

from testlib.checklist import remove_scratch
from pylib.wine import prefix_environment, remove_server_folder


class WineFailed(Exception):
    """A command the check needed, such as making the prefix, failed; what
    follows it could show nothing."""


class Wine:
    def __init__(self, prefix, log):
        self.prefix = prefix
        self.log = log
        self.env = prefix_environment(prefix)

    def run(self, *command, check=True, cwd=None, timeout=600, preexec_fn=None, env=None):
        # Into files rather than pipes: a process that Wine starts for the
        # command, such as its desktop's, may hold a pipe's end long after
        # the command has ended.
        beside = os.path.dirname(self.prefix)
        with tempfile.TemporaryFile(dir=beside) as stdout, \
                tempfile.TemporaryFile(dir=beside) as stderr:
            try:
                result = subprocess.run(command, env=dict(self.env, **(env or {})),
                                        stdin=subprocess.DEVNULL,
                                        stdout=stdout, stderr=stderr, timeout=timeout, cwd=cwd,
                                        preexec_fn=preexec_fn)
            except subprocess.TimeoutExpired:
                raise WineFailed(f"{' '.join(command)} did not end within {timeout} s") from None
            stdout.seek(0)
            stderr.seek(0)
            result.stdout, result.stderr = stdout.read(), stderr.read()
        self.log.write(b"$ " + " ".join(command).encode() + b"\n" + result.stdout + result.stderr)
        if check and result.returncode != 0:
            raise WineFailed(f"{' '.join(command)} exited {result.returncode}")
        return result

    def settle(self):
        """Waits until every process in the prefix has ended: an uninstaller
        runs the work in a copy of itself and ends at once."""
        self.run("wineserver", "--wait")

    def values(self, key):
        """A registry key's values as {name: (type, data)}; None if no key."""
        result = self.run("wine", "reg", "query", key, check=False)
        if result.returncode != 0:
            return None
        text = result.stdout.decode(errors="replace").replace("\r", "")
        return {name: (kind, data) for name, kind, data in
                re.findall(r"^    (\S+)    (REG_\w+)    (.*)$", text, re.MULTILINE)}

    def windows_path(self, unix_path):
        return self.run("winepath", "-w", unix_path).stdout.decode().strip()

    def unix_path(self, windows_path):
        return self.run("winepath", "-u", windows_path).stdout.decode().strip()


# Windows' own programs and libraries in a prefix, which Wine only reads:
# copies of a template link to its files instead of copying them.
READ_ONLY = (".dll", ".exe", ".drv", ".sys", ".acm", ".ocx", ".cpl", ".tlb", ".ax", ".ds", ".msstyles")


def copy_prefix(template, prefix):
    def link_or_copy(source, target):
        if source.lower().endswith(READ_ONLY):
            os.link(source, target)
        else:
            shutil.copy2(source, target)
    shutil.copytree(template, prefix, symlinks=True, copy_function=link_or_copy)


# The drive of a prefix that is the check's folder, which holds the prefix.
CHECK_DRIVE = "S:"


def check_drive(prefix):
    """Makes the folder that holds PREFIX, the check's own, CHECK_DRIVE of
    the prefix. Windows takes no path of 260 characters or more, and Wine
    starts in no working folder of 257, which the check's files have
    through Z: deep in a build tree; Wine names them through the drive
    nearest them, so winepath gives the short names of CHECK_DRIVE."""
    link = os.path.join(prefix, "dosdevices", CHECK_DRIVE.lower())
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.path.dirname(prefix), link)


def template_prefix(prefix):
    """A prefix made at PREFIX, with Wine stopped in it so that its
    registry is on disk, for fresh_prefix() to copy; its path. Its maker
    removes it."""
    with fresh_prefix(prefix, kept=True) as wine:
        return wine.prefix


@contextlib.contextmanager
def fresh_prefix(prefix, template=None, kept=False):
    """A Wine for a new prefix at PREFIX, made by Wine or copied from
    TEMPLATE, whose server is stopped and which is removed afterwards,
    unless KEPT."""
    # Wine takes only an absolute prefix.
    prefix = os.path.abspath(prefix)
    shutil.rmtree(prefix, ignore_errors=True)
    if template is None:
        os.makedirs(prefix)
    with open(prefix + ".log", "wb") as log:
        wine = Wine(prefix, log)
        try:
            if template is None:
                wine.run("wineboot", "--init")
            else:
                copy_prefix(template, prefix)
            check_drive(prefix)
            yield wine
        finally:
            wine.run("wineserver", "--kill", check=False)
            remove_server_folder(prefix)
            if not kept:
                remove_scratch(prefix)


def leftovers(prefix):
    """Every file, folder and registry line in the prefix that names
    countloop, but for the user's PATH."""
    found = [os.path.join(folder, name) for folder, folders, files in os.walk(prefix)
             for name in folders + files if "countloop" in name.lower()]
    for hive in ("system.reg", "user.reg"):
        with open(os.path.join(prefix, hive), errors="replace") as f:
            # The user's PATH is held to what it was before, byte for byte,
            # on its own.
            found += [f"{hive}: {line.strip()}" for line in f
                      if "countloop" in line.lower() and not line.startswith('"Path"=')]
    return found

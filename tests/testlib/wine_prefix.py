"""A Wine prefix of a check's own, made fresh for it and removed when the
check is done with it, pass or fail, and what the checks read in one: the
registry, Windows paths as Unix ones, and what is left named countloop.

    with fresh_prefix(path) as wine:
        wine.run("wine", program, "/S")

With COUNTLOOP_KEEP_SCRATCH=1 in the environment, prefixes and the checks'
other scratch stay, for a look afterwards. Each prefix's log, which holds
every command run in it and what it said, stays beside it either way.
"""

import contextlib
import os
import re
import shutil
import subprocess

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

    def run(self, *command, check=True, cwd=None):
        result = subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=600, cwd=cwd)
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

    def unix_path(self, windows_path):
        return self.run("winepath", "-u", windows_path).stdout.decode().strip()


@contextlib.contextmanager
def fresh_prefix(prefix):
    """A Wine for a new prefix at PREFIX, whose server is stopped and which
    is removed afterwards."""
    # Wine takes only an absolute prefix.
    prefix = os.path.abspath(prefix)
    shutil.rmtree(prefix, ignore_errors=True)
    os.makedirs(prefix)
    with open(prefix + ".log", "wb") as log:
        wine = Wine(prefix, log)
        try:
            wine.run("wineboot", "--init")
            yield wine
        finally:
            wine.run("wineserver", "--kill", check=False)
            remove_server_folder(prefix)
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

"""The Windows release as the checks make it and find their way in it: cpack
run into a folder of the check's own, the packages' names and the winget
manifests' folder from the build's facts, the source date cpack states,
hashes, and the release URL the checks give."""

import hashlib
import os
import re
import subprocess

from pylib import facts

FACTS = facts.load()

# Where the checks say the release is published; nothing is fetched from it.
# Scoop looks for new releases in the folder above, a folder a version.
URL = f"https://downloads.example.org/countloop/{FACTS.version}/"

# The Apps & Features entry the installer writes for the user.
UNINSTALL_KEY = FACTS.uninstall_key


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def make(cpack, build_dir, into, url=URL, env=None, generators="ZIP;NSIS"):
    """The zip and the installer (or the packages of GENERATORS), made into
    INTO with release URL URL (none if empty); cpack's run, which has stdout
    and stderr as text."""
    return subprocess.run([cpack, "-G", generators, "--config",
                           os.path.join(build_dir, "CPackConfig.cmake"), "-B", into,
                           "-D", f"CPACK_COUNTLOOP_RELEASE_URL={url}"],
                          env=env, capture_output=True, text=True)


def source_date(said):
    """The source date that cpack, saying SAID, gave every file time and the
    signing time, as "YYYY-MM-DD HH:MM:SS" in UTC."""
    return re.search(r"every file time is (\S+ \S+) UTC", said).group(1)


def winget_folder(folder):
    """The winget manifests' folder in FOLDER, where cpack made the release."""
    return os.path.join(folder, FACTS.manifests_folder)

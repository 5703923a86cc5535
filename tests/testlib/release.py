"""The Windows release as the checks make it and find their way in it: cpack
run into a folder of the check's own, the packages' names, the winget
manifests' folder, the source date cpack states, hashes, and the release
URL the checks give, and the Apps & Features entry the installer writes."""

import hashlib
import os
import re
import subprocess

# Where the checks say the release is published; nothing is fetched from it.
URL = "https://downloads.example.org/countloop/1.0.0/"

# The Apps & Features entry the installer writes for the user.
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\countloop"


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def make(cpack, build_dir, into, url=URL, env=None):
    """The zip and the installer, made into INTO with release URL URL (none
    if empty); cpack's run, which has stdout and stderr as text."""
    return subprocess.run([cpack, "-G", "ZIP;NSIS", "--config",
                           os.path.join(build_dir, "CPackConfig.cmake"), "-B", into,
                           "-D", f"CPACK_COUNTLOOP_RELEASE_URL={url}"],
                          env=env, capture_output=True, text=True)


def version(folder):
    """The version of the release in FOLDER, from its zip's name."""
    return re.search(r"countloop-([\d.]+)-win32\.zip", " ".join(os.listdir(folder))).group(1)


def source_date(said):
    """The source date that cpack, saying SAID, gave every file time and the
    signing time, as "YYYY-MM-DD HH:MM:SS" in UTC."""
    return re.search(r"every file time is (\S+ \S+) UTC", said).group(1)


def zip_folder(version):
    """The one folder the zip holds."""
    return f"countloop-{version}-win32"


def zip_name(version):
    return zip_folder(version) + ".zip"


def installer_name(version):
    return f"countloop-{version}-win32-setup.exe"


def winget_folder(folder, version):
    return os.path.join(folder, "manifests", "c", "countloop", "countloop", version)

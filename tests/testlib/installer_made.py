"""The release the installer's rows run: the build's installer, a second
version's that makensis makes from cpack's script for upgrades and
downgrades, and the same with the stopping helper in it; the names, hashes
and sizes of what each installs, and what their resources must say."""

import glob
import os
import re
import shutil
import subprocess

from pylib.c_locale import c_locale
from testlib import release
from testlib.checklist import last_lines
from testlib.release import sha256

# What an install must put in its folder: the zip's files, which main() reads
# from the zip it makes beside the installer, and the uninstaller.
INSTALLED = ["uninstall.exe"]

# The zip's files, by name, and their hashes, which main() fills in, for
# each of VERSIONS.
OURS = []

# And their sizes, in bytes.
SIZES = {}

# The version of the installer that main() makes from the build's, its
# README.txt and NEWS.txt changed, for upgrades and downgrades.
SECOND_VERSION = "2.0.0"

# The versions' installers, in installer_model.VERSIONS' order: (version,
# path), which main() fills in.
INSTALLERS = []

# The second version's installer with a helper that stops before the change
# that COUNTLOOP_HELPER_STOP_AT counts to (tests/stopping_stores.h), which
# main() makes.
STOPPING = []

# countloop's icon, which the build draws (main() finds it), and what the
# installer's and the uninstaller's version resources must say.
ICON = []

SETUP_STRINGS = {"ProductName": "countloop", "CompanyName": release.FACTS.publisher,
                 "FileDescription": f"countloop {release.FACTS.version} setup and uninstall",
                 "LegalCopyright": release.FACTS.copyright}


def installed_hashes(version, uninstaller):
    """The hashes of the files an install of VERSIONS' VERSION writes, given
    its uninstall.exe's: what its entry's record must hold, whatever the
    user has made of the files since."""
    return dict(OURS[version], **{"uninstall.exe": uninstaller})


def make_second_version(packages, makensis, helper=None):
    """The installer again, from the script cpack made in PACKAGES, by
    MAKENSIS as cpack runs it (cmake/Packaging.cmake), as
    SECOND_VERSION, with a line added to its README.txt and NEWS.txt;
    its path, with its files' hashes in OURS, and what went wrong, if
    anything. With HELPER, the same once more with that helper in it."""
    scripts = glob.glob(os.path.join(packages, "_CPack_Packages", "*", "NSIS", "project.nsi"))
    if len(scripts) != 1:
        return None, f"not one script of cpack's for makensis: {scripts}"
    with open(scripts[0]) as f:
        script = f.read()
    staged = re.search(r'^\s*!define STAGED "(.*)"$', script, re.MULTILINE).group(1)
    made = re.search(r'^OutFile "(.*)"$', script, re.MULTILINE).group(1)
    folder = os.path.join(packages, SECOND_VERSION)
    if helper is None:
        shutil.copytree(staged, os.path.join(folder, "program"))
        for name in ("README.txt", "NEWS.txt"):
            with open(os.path.join(folder, "program", name), "ab") as f:
                f.write(f"\r\ncountloop {SECOND_VERSION}, for the installer's test.\r\n".encode())
        OURS.append({name: sha256(os.path.join(folder, "program", name))
                     for name in os.listdir(os.path.join(folder, "program"))})
    else:
        folder = os.path.join(packages, "stopping")
    # The script writes where cpack's run did.
    built = subprocess.run([makensis, "-V2", f"-DVERSION={SECOND_VERSION}",
                            f"-DSTAGED={os.path.join(packages, SECOND_VERSION, 'program')}",
                            *([f"-DUSER_PATH={helper}"] if helper else []), scripts[0]],
                           capture_output=True, text=True, env=c_locale())
    if built.returncode != 0:
        return None, (f"makensis for {SECOND_VERSION} exited {built.returncode}:\n"
                      f"{last_lines(built.stdout + built.stderr)}")
    installer = os.path.join(folder, os.path.basename(made))
    os.makedirs(folder, exist_ok=True)
    shutil.move(made, installer)
    return installer, None

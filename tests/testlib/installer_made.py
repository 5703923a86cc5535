"""The release the installer's rows run: the build's installer, a second
version's that makensis makes from cpack's script for upgrades and
downgrades, and the same with the stopping helper in it; the names, hashes
and sizes of what each installs, and what their resources must say."""

import glob
import hashlib
import json
import os
import re
import shutil
import subprocess
import zipfile

from pylib.c_locale import c_locale
from testlib import release
from testlib.checklist import last_lines
from testlib.release import sha256

# Where installer.prepare writes what it made, in its folder, for the rows.
MADE = "made.json"
# The version of the installer that make() makes from the build's, its
# README.txt and NEWS.txt changed, for upgrades and downgrades.
SECOND_VERSION = "2.0.0"
# What make() finds, and load() reads back in another process, each filled
# in place. The install folder's own record of its install, which its entry
# mirrors. What an install must put in its folder: the zip's files, the
# uninstaller and the record.
RECORD = "countloop.record"
INSTALLED = [RECORD, "uninstall.exe"]
# The zip's files, by name, and their hashes, for each of installer_model.VERSIONS.
OURS = []
# And the build's version's sizes, in bytes.
SIZES = {}
# The versions' installers, in installer_model.VERSIONS' order: (version,
# path).
INSTALLERS = []
# The second version's installer with a helper that stops before the change
# that COUNTLOOP_HELPER_STOP_AT counts to (tests/stopping_stores.h).
STOPPING = []
# countloop's icon, which the build draws, and what the installer's and the
# uninstaller's version resources must say.
ICON = []
SETUP_STRINGS = {"ProductName": "countloop", "CompanyName": release.FACTS.publisher,
                 "FileDescription": f"countloop {release.FACTS.version} setup and uninstall",
                 "LegalCopyright": release.FACTS.copyright}
# The test's own programs beside the build's, by name, and the names of the
# finishing step's lock and event, from cpack's script.
TOOLS = {}
# Each of the above that make() fills, by its name in MADE.
FILLED = {"installed": INSTALLED, "ours": OURS, "sizes": SIZES, "installers": INSTALLERS,
          "stopping": STOPPING, "icon": ICON, "tools": TOOLS}


def make(cpack, build_dir, folder):
    """The release into FOLDER, made afresh, and the above filled in, for
    the build in BUILD_DIR: cpack's zip and installer, the second version's
    and the stopping one's; what went wrong, if anything."""
    shutil.rmtree(folder, ignore_errors=True)
    made = release.make(cpack, build_dir, folder, url="")
    if made.returncode != 0:
        return [f"cpack exited {made.returncode}:\n{last_lines(made.stdout + made.stderr)}"]
    OURS.append({})
    with zipfile.ZipFile(os.path.join(folder, release.FACTS.zip)) as archive:
        for name in archive.namelist():
            if not name.endswith("/"):
                INSTALLED.append(name.split("/", 1)[1])
                OURS[0][name.split("/", 1)[1]] = hashlib.sha256(archive.read(name)).hexdigest()
                SIZES[name.split("/", 1)[1]] = archive.getinfo(name).file_size
    INSTALLED.sort()
    INSTALLERS.append((release.FACTS.version, os.path.join(folder, release.FACTS.installer)))
    makensis = os.path.join(build_dir, "makensis-in-folder")
    second, failure = make_second_version(folder, makensis)
    if failure:
        return [failure]
    INSTALLERS.append((SECOND_VERSION, second))
    stopping, failure = make_second_version(
        folder, makensis, os.path.join(build_dir, "tests", "user-path-stopping.exe"))
    if failure:
        return [failure]
    STOPPING.append(stopping)
    ICON.append(os.path.join(build_dir, "countloop.ico"))
    TOOLS.update(lock_probe=os.path.join(build_dir, "tests", "lock_probe.exe"),
                 helper=os.path.join(build_dir, "user-path.exe"))
    for script in glob.glob(os.path.join(folder, "_CPack_Packages", "*", "NSIS", "project.nsi")):
        with open(script) as f:
            TOOLS.update(re.findall(r'^!define (LOCK|FINISHING\w*) "([^"]+)"', f.read(), re.M))
    return []


def save(path):
    with open(path, "w") as f:
        json.dump(FILLED, f, indent=1)


def load(path):
    """Fills the above in from what make() found and save() wrote at PATH;
    whether there was one."""
    if not os.path.exists(path):
        return False
    with open(path) as f:
        found = json.load(f)
    for name, value in FILLED.items():
        if isinstance(value, dict):
            value.update(found[name])
        else:
            value[:] = [tuple(item) if isinstance(item, list) else item for item in found[name]]
    return True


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

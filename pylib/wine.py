"""Wine as the tests, the documents' check and the pictures' script run it:
a win32 prefix of their own, quiet, with its menu builder off, and the
server's folder that a stopped prefix leaves in the system's temporary one.

    python3 -m pylib.wine

prints the settings, NAME=VALUE a line, for the Wine session that CTest
runs the Windows tests in (tests/WineSession.cmake).
"""

import glob
import os
import shutil
import tempfile

SETTINGS = {
    "WINEARCH": "win32",
    # Wine's own messages would land in the stderr the tests compare.
    "WINEDEBUG": "-all",
    # No offers to install Mono or Gecko. And no menu builder: Wine starts it
    # each time a prefix starts up, not only when the prefix is made, and it
    # writes menus and file associations into the user's home folder, so
    # every run needs it off. One entry for the three, since CMake's test
    # environment would split a list at ";".
    "WINEDLLOVERRIDES": "mscoree,mshtml,winemenubuilder.exe=",
    # The system's messages that the tests compare, such as a write error's,
    # are Wine's English ones, whatever the user's locale; UTF-8 as before.
    "LC_ALL": "C.UTF-8",
}


def prefix_environment(prefix, env=os.environ):
    """ENV with Wine in a win32 PREFIX of the tests' own, as the CMake
    session sets it up for every test."""
    return dict(env, WINEPREFIX=prefix, **SETTINGS)


def remove_server_folder(prefix):
    """Wine's server keeps its socket in a folder of the system's temporary
    one, named for the prefix's device and inode, which it leaves behind
    when it stops; a stopped prefix's is removed, with its parent once that
    is empty, so that the tests leave nothing outside the build tree."""
    try:
        status = os.stat(prefix)
    except FileNotFoundError:
        return
    name = f"server-{status.st_dev:x}-{status.st_ino:x}"
    for folder in glob.glob(os.path.join(tempfile.gettempdir(), "wine-*", name)):
        shutil.rmtree(folder, ignore_errors=True)
        try:
            os.rmdir(os.path.dirname(folder))
        except OSError:
            pass  # another prefix's server is still in it


if __name__ == "__main__":
    for name, value in SETTINGS.items():
        print(f"{name}={value}")

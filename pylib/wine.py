"""Wine as the tests, the documents' check and the pictures' script run it:
a win32 prefix of their own, quiet, with its menu builder off, and the
server's folder that a stopped prefix leaves in the system's temporary one."""

import glob
import os
import shutil
import tempfile


def prefix_environment(prefix, env=os.environ):
    """ENV with Wine in a win32 PREFIX of the tests' own, as the CMake
    session sets it up for every test, and with its menu builder off."""
    return without_menus(dict(env, WINEPREFIX=prefix, WINEARCH="win32", WINEDEBUG="-all",
                              WINEDLLOVERRIDES="mscoree,mshtml="))


def without_menus(env):
    """Wine's menu builder, which any start of a prefix runs unless kept
    from it, writes menus and file associations into the user's home
    folder; tests leave it alone, on every start. The override list is split
    at ";", which CMake's test environment would split too, so it is added
    here."""
    overrides = [env.get("WINEDLLOVERRIDES", ""), "winemenubuilder.exe=d"]
    return dict(env, WINEDLLOVERRIDES=";".join(part for part in overrides if part))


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

"""A folder of a Wine prefix that is a drive of its own, of a size the
check gives, as a machine's nearly full disk is, or one in a folder that
cannot be written: a tmpfs, or a read-only view of the folder, mounted in a mount
namespace that only the check's Wine runs in, so that it needs no
privilege, touches nothing outside the prefix and goes when the check ends.

    with small_drive(wine, r"C:\\small", 2 * 1024 * 1024) as inside:
        inside.run("wine", installer, "/S", r"/D=C:\\small\\countloop")

Inside, Unix paths are the namespace's, as /proc shows them from outside,
so that the check reads what Wine wrote there.
"""

import contextlib
import os
import subprocess

from testlib.wine_prefix import Wine


class NoNamespace(Exception):
    """No mount namespace can be made here, as where user namespaces are
    turned off."""


class Inside(Wine):
    """WINE, its commands run in the namespace that process HOLDER holds."""

    def __init__(self, wine, holder):
        super().__init__(wine.prefix, wine.log)
        self.enter = ["nsenter", f"--target={holder}", "--user", "--mount",
                      "--preserve-credentials"]
        self.root = f"/proc/{holder}/root"
        # Read from outside through the namespace; Wine is still given the
        # prefix's own path.
        self.prefix = self.root + wine.prefix

    def run(self, *command, **options):
        return super().run(*self.enter, *command, **options)

    def unix_path(self, windows_path):
        return self.root + super().unix_path(windows_path)


@contextlib.contextmanager
def small_drive(wine, folder, size):
    """WINE as it runs where FOLDER, on drive C:, is a drive of SIZE bytes."""
    os.makedirs(wine.unix_path(folder))
    with mounted(wine, folder, f'mount -t tmpfs -o size={size} tmpfs "$0"') as inside:
        yield inside


@contextlib.contextmanager
def read_only_parent(wine, folder):
    """WINE as it runs where the folder that holds FOLDER, on drive C:, cannot
    be written, as on a share mounted read-only, and FOLDER itself can: a
    read-only folder as a user has one, though the check runs as root."""
    with mounted(wine, folder, 'parent=$(dirname "$0") && mount --bind "$parent" "$parent" && '
                 'mount -o remount,bind,ro "$parent" && mount --bind "$0" "$0" && '
                 'mount -o remount,bind,rw "$0"') as inside:
        yield inside


@contextlib.contextmanager
def mounted(wine, folder, mount):
    """WINE as it runs where MOUNT, a shell command given FOLDER's Unix path
    as $0, has mounted something on FOLDER."""
    there = wine.unix_path(folder)
    # A Wine server started outside would not see the mount.
    wine.run("wineserver", "--kill", check=False)
    # It holds the namespace until its standard input closes.
    try:
        holder = subprocess.Popen(["unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
                                   f'{mount} && echo mounted && exec cat', there],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
    except FileNotFoundError as missing:
        raise NoNamespace(str(missing)) from None
    try:
        if holder.stdout.readline() != b"mounted\n":
            raise NoNamespace(holder.stderr.read().decode(errors="replace").strip())
        inside = Inside(wine, holder.pid)
        try:
            yield inside
        finally:
            inside.run("wineserver", "--kill", check=False)
    finally:
        holder.stdin.close()
        holder.wait(timeout=60)
        holder.stdout.close()
        holder.stderr.close()

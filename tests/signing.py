#!/usr/bin/env python3
"""Signs a test release with a throwaway certificate authority, and a
code-signing certificate and a timestamp authority from it, made here by
openssl, and checks it: osslsigncode verifies the zip's countloop.exe, the
installer, every program packed in the installer (unpacked by 7-Zip: the
helper and the NSIS plugins it runs from $PLUGINSDIR, countloop.exe and the
uninstaller), every program that a silent install under Wine writes, and
those packed in the uninstaller it writes, each signed at the source date
and timestamped; the signed installer
installs and uninstalls; the manifests hash the signed files; the password
is in no output and no file made; and scripts/check-signed-release.sh
rebuilds the same bytes from the published signatures, and names each
package changed in turn, with its first byte that differs, and one missing.

    signing.py CPACK BUILD_DIR SOURCE_DIR PREFIX

Exits 77 (skipped) where openssl, osslsigncode, makensis or 7zz is missing.
"""

import json
import os
import re
import secrets
import shutil
import subprocess
import sys
import zipfile

from testlib import release
from testlib.checklist import SKIP, answer, expecting, last_lines, scratch
from testlib.release import UNINSTALL_KEY, sha256
from testlib.throwaway_keys import DAY, Authority, now, signature
from testlib.wine_prefix import fresh_prefix, leftovers


def programs_in(folder):
    """The Windows programs and libraries below FOLDER, by their first bytes,
    as paths from there, sorted."""
    found = []
    for parent, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(parent, name)
            with open(path, "rb") as f:
                if f.read(2) == b"MZ":
                    found.append(os.path.relpath(path, folder).replace(os.sep, "/"))
    return sorted(found)


def unlike(folder, names, authority, wanted):
    """The signatures of NAMES in FOLDER that are not as WANTED, by name."""
    found = {name: signature(os.path.join(folder, name), authority) for name in names}
    return {name: said for name, said in found.items() if said != wanted}


def expect_packed_signed(expect, what, program, into, authority, wanted):
    """The programs that PROGRAM, an installer or uninstaller that NSIS
    made, writes into $PLUGINSDIR and runs from there, and those it
    installs, unpacked by 7-Zip INTO a folder, each signed as WANTED."""
    unpacking = subprocess.run(["7zz", "x", "-y", f"-o{into}", program], capture_output=True,
                               text=True)
    expect(f"7-Zip's exit status on {what}", unpacking.returncode, 0)
    packed = programs_in(into)
    expect(f"the programs that must be among those packed in {what}",
           [name for name in ("$PLUGINSDIR/user-path.exe", "$PLUGINSDIR/System.dll")
            if name not in packed], [])
    expect(f"the programs packed in {what} whose signature is not {wanted}",
           unlike(into, packed, authority, wanted), {})


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    cpack, build_dir, source_dir, prefix = sys.argv[1:]
    missing = [tool for tool in ("openssl", "osslsigncode", "makensis", "7zz")
               if shutil.which(tool) is None]
    if missing:
        print(f"not installed: {' '.join(missing)}")
        return SKIP
    failures = []

    expect = expecting(failures)

    password = "test-" + secrets.token_hex(8)
    with scratch() as work:
        # Valid long before any source date, and for a while yet.
        start, end = now() - 3650 * DAY, now() + 30 * DAY
        keys = Authority(os.path.join(work, "keys"), start, end)
        signing = keys.signer("signer", password, start, end)
        authority = keys.pem
        published = os.path.join(work, "release")
        with keys.timestamp_server(start, end) as timestamp_url:
            made = release.make(cpack, build_dir, published, env=dict(
                os.environ, **signing, COUNTLOOP_SIGN_TIMESTAMP_URL=timestamp_url))
        if made.returncode != 0:
            return answer([f"cpack exited {made.returncode}:\n"
                           + last_lines(made.stdout + made.stderr)])
        source_date = release.source_date(made.stdout)
        # Signed at the source date, so that signing again gives the same
        # signature, and timestamped by the authority it was given.
        wanted = {"verifies": True, "signing time": source_date, "timestamped": True}
        expect("the password in cpack's output", password in made.stdout + made.stderr, False)
        for folder, _, names in os.walk(published):
            for name in names:
                with open(os.path.join(folder, name), "rb") as f:
                    if password.encode() in f.read():
                        failures.append(f"the password is in {os.path.join(folder, name)}")

        zip_path = os.path.join(published, release.FACTS.zip)
        installer = os.path.join(published, release.FACTS.installer)
        expect("the signatures published", sorted(name for name in os.listdir(published)
                                                  if name.endswith(".sig")),
               sorted(["countloop.exe.sig", "uninstall.exe.sig", "user-path.exe.sig",
                       "System.dll.sig", "nsExec.dll.sig", "nsDialogs.dll.sig",
                       os.path.basename(installer) + ".sig"]))
        unpacked = os.path.join(work, "unpacked")
        with zipfile.ZipFile(zip_path) as archive:
            archive.extractall(unpacked)
        zipped_program = os.path.join(unpacked, release.FACTS.zip_folder, "countloop.exe")
        expect("the zip's countloop.exe's signature", signature(zipped_program, authority), wanted)
        expect("the installer's signature", signature(installer, authority), wanted)
        expect_packed_signed(expect, "the installer", installer, os.path.join(work, "packed"),
                             authority, wanted)

        # What the published manifests promise is what was signed.
        installer_yaml = os.path.join(release.winget_folder(published),
                                      "countloop.countloop.installer.yaml")
        with open(installer_yaml) as f:
            expect("the winget manifest's hash", re.search(r"InstallerSha256: (\w+)", f.read())
                   .group(1), sha256(installer).upper())
        with open(os.path.join(published, "countloop.json")) as f:
            expect("the Scoop manifest's hash", json.load(f)["hash"], sha256(zip_path))

        with fresh_prefix(prefix) as wine:
            expect("the signed installer's exit status",
                   wine.run("wine", installer, "/S", check=False).returncode, 0)
            folder = wine.unix_path((wine.values(UNINSTALL_KEY) or {})
                                    .get("InstallLocation", ("", "C:\\nowhere"))[1])
            installed = programs_in(folder)
            expect("the programs it installed", installed, ["countloop.exe", "uninstall.exe"])
            expect(f"the programs it installed whose signature is not {wanted}",
                   unlike(folder, installed, authority, wanted), {})
            expect_packed_signed(expect, "the uninstaller", os.path.join(folder, "uninstall.exe"),
                                 os.path.join(work, "packed-uninstaller"), authority, wanted)
            with open(os.path.join(folder, "countloop.exe"), "rb") as f, \
                    open(zipped_program, "rb") as g:
                expect("the installed countloop.exe is the zip's", f.read() == g.read(), True)
            expect("the signed uninstaller's exit status",
                   wine.run("wine", os.path.join(folder, "uninstall.exe"), "/S",
                            check=False).returncode, 0)
            wine.settle()
            expect("what is left named countloop", leftovers(prefix), [])

        # The check on the release as published, and on copies of it with one
        # package's middle byte changed, each in turn, or the last missing.
        packages = [os.path.basename(zip_path), os.path.basename(installer)]
        for changed in [None, *packages, "missing"]:
            folder = published
            if changed:
                folder = os.path.join(work, f"published, {changed} changed")
                shutil.copytree(published, folder)
            lines, status = [], 0
            for name in packages:
                path = os.path.join(folder, name)
                if changed == name:
                    middle = os.path.getsize(path) // 2
                    with open(path, "r+b") as f:
                        f.seek(middle)
                        byte = f.read(1)
                        f.seek(middle)
                        f.write(bytes([byte[0] ^ 0xff]))
                    lines.append(f"differs: {name}, first at byte {middle + 1}")
                    status = 1
                elif changed == "missing" and name == packages[-1]:
                    os.remove(path)
                    status = 2
                else:
                    lines.append(f"same: {name}")
            check = subprocess.run(["bash", os.path.join(source_dir, "scripts",
                                                         "check-signed-release.sh"), folder,
                                    build_dir],
                                   env=dict(os.environ, COUNTLOOP_SIGN_CAFILE=authority,
                                            TMPDIR=work), capture_output=True, text=True)
            expect(f"check-signed-release.sh, {changed or 'nothing'} changed",
                   (check.returncode, check.stdout),
                   (status, "".join(f"{line}\n" for line in lines)))
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Signs a test release with a throwaway certificate authority and
code-signing certificate, made here by openssl, and checks it: osslsigncode
verifies the zip's countloop.exe, the installer, and the uninstaller and
program that a silent install under Wine writes; the signed installer
installs and uninstalls; the manifests hash the signed files; the password
is in no output and no file made; and scripts/check-signed-release.sh
rebuilds the same bytes from the published signatures.

    check_signing.py CPACK BUILD_DIR SOURCE_DIR PREFIX

Exits 77 (skipped) where openssl, osslsigncode or makensis is missing.
"""

import json
import os
import re
import secrets
import shutil
import subprocess
import sys
import tempfile
import zipfile

from check_installer import UNINSTALL_KEY
from check_manifests import URL, sha256
from checklist import SKIP, answer, expecting
from wine_prefix import fresh_prefix, leftovers


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def make_certificates(folder, password):
    """A certificate authority, and a code-signing certificate from it in a
    PKCS#12 file whose password is in a file of its own."""
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
            "-days", "30", "-subj", "/CN=countloop test authority",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign", cwd=folder)
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "signer.key", "-out", "signer.csr",
            "-subj", "/CN=countloop test signer", cwd=folder)
    with open(os.path.join(folder, "signer.ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=codeSigning\n")
    openssl("x509", "-req", "-in", "signer.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "signer.pem", "-days", "30", "-extfile", "signer.ext",
            cwd=folder)
    with open(os.path.join(folder, "password"), "w") as f:
        f.write(password)
    openssl("pkcs12", "-export", "-in", "signer.pem", "-inkey", "signer.key", "-certfile", "ca.pem",
            "-out", "signer.p12", "-passout", "file:password", cwd=folder)
    return {"COUNTLOOP_SIGN_PKCS12": os.path.join(folder, "signer.p12"),
            "COUNTLOOP_SIGN_PASSWORD_FILE": os.path.join(folder, "password")}


def verified(path, authority):
    result = subprocess.run(["osslsigncode", "verify", "-in", path, "-CAfile", authority],
                            capture_output=True, text=True)
    return result.returncode == 0 and "Signature verification: ok" in result.stdout


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    cpack, build_dir, source_dir, prefix = sys.argv[1:]
    missing = [tool for tool in ("openssl", "osslsigncode", "makensis")
               if shutil.which(tool) is None]
    if missing:
        print(f"not installed: {' '.join(missing)}")
        return SKIP
    failures = []

    expect = expecting(failures)

    password = "test-" + secrets.token_hex(8)
    with tempfile.TemporaryDirectory() as scratch:
        keys = os.path.join(scratch, "keys")
        os.makedirs(keys)
        signing = make_certificates(keys, password)
        authority = os.path.join(keys, "ca.pem")
        release = os.path.join(scratch, "release")
        made = subprocess.run([cpack, "-G", "ZIP;NSIS", "--config",
                               os.path.join(build_dir, "CPackConfig.cmake"), "-B", release,
                               "-D", f"CPACK_COUNTLOOP_RELEASE_URL={URL}"],
                              env=dict(os.environ, **signing), capture_output=True, text=True)
        if made.returncode != 0:
            print(made.stdout + made.stderr, file=sys.stderr)
            return 1
        expect("the password in cpack's output", password in made.stdout + made.stderr, False)
        for folder, _, names in os.walk(release):
            for name in names:
                with open(os.path.join(folder, name), "rb") as f:
                    if password.encode() in f.read():
                        failures.append(f"the password is in {os.path.join(folder, name)}")

        version = re.search(r"countloop-([\d.]+)-win32\.zip", " ".join(os.listdir(release))).group(1)
        zip_path = os.path.join(release, f"countloop-{version}-win32.zip")
        installer = os.path.join(release, f"countloop-{version}-win32-setup.exe")
        expect("the signatures published", sorted(name for name in os.listdir(release)
                                                  if name.endswith(".sig")),
               sorted(["countloop.exe.sig", "uninstall.exe.sig",
                       os.path.basename(installer) + ".sig"]))
        unpacked = os.path.join(scratch, "unpacked")
        with zipfile.ZipFile(zip_path) as archive:
            archive.extractall(unpacked)
        zipped_program = os.path.join(unpacked, f"countloop-{version}-win32", "countloop.exe")
        expect("the zip's countloop.exe verifies", verified(zipped_program, authority), True)
        expect("the installer verifies", verified(installer, authority), True)

        # What the published manifests promise is what was signed.
        installer_yaml = os.path.join(release, "manifests", "c", "countloop", "countloop", version,
                                      "countloop.countloop.installer.yaml")
        with open(installer_yaml) as f:
            expect("the winget manifest's hash", re.search(r"InstallerSha256: (\w+)", f.read())
                   .group(1), sha256(installer).upper())
        with open(os.path.join(release, "countloop.json")) as f:
            expect("the Scoop manifest's hash", json.load(f)["hash"], sha256(zip_path))

        with fresh_prefix(prefix) as wine:
            expect("the signed installer's exit status",
                   wine.run("wine", installer, "/S", check=False).returncode, 0)
            folder = wine.unix_path((wine.values(UNINSTALL_KEY) or {})
                                    .get("InstallLocation", ("", "C:\\nowhere"))[1])
            expect("the uninstaller it wrote verifies",
                   verified(os.path.join(folder, "uninstall.exe"), authority), True)
            with open(os.path.join(folder, "countloop.exe"), "rb") as f, \
                    open(zipped_program, "rb") as g:
                expect("the installed countloop.exe is the zip's", f.read() == g.read(), True)
            expect("the signed uninstaller's exit status",
                   wine.run("wine", os.path.join(folder, "uninstall.exe"), "/S",
                            check=False).returncode, 0)
            wine.settle()
            expect("what is left named countloop", leftovers(prefix), [])

        check = subprocess.run(["bash", os.path.join(source_dir, "scripts",
                                                     "check-signed-release.sh"), release,
                                build_dir], env=dict(os.environ, COUNTLOOP_SIGN_CAFILE=authority),
                               capture_output=True, text=True)
        expect("check-signed-release.sh", (check.returncode, check.stdout),
               (0, f"same: {os.path.basename(zip_path)}\nsame: {os.path.basename(installer)}\n"))
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

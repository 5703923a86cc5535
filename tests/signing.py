#!/usr/bin/env python3
"""Signs a test release with a throwaway certificate authority, and a
code-signing certificate and a timestamp authority from it, made here by
openssl, and checks it: osslsigncode verifies the zip's countloop.exe, the
installer, every program packed in the installer (unpacked by 7-Zip: the
helper and the NSIS plugins it runs from $PLUGINSDIR, countloop.exe and the
uninstaller), and every program that a silent install under Wine writes,
each signed at the source date and timestamped; the signed installer
installs and uninstalls; the manifests hash the signed files; the password
is in no output and no file made; and scripts/check-signed-release.sh
rebuilds the same bytes from the published signatures, and names each
package changed in turn, with its first byte that differs, and one missing.

    signing.py CPACK BUILD_DIR SOURCE_DIR PREFIX

Exits 77 (skipped) where openssl, osslsigncode, makensis or 7zz is missing.
"""

import contextlib
import datetime
import http.server
import json
import os
import re
import secrets
import shutil
import subprocess
import sys
import threading
import zipfile

from testlib import release
from testlib.checklist import SKIP, answer, expecting, last_lines, scratch
from testlib.release import UNINSTALL_KEY, sha256
from testlib.wine_prefix import fresh_prefix, leftovers


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def issue(folder, name, subject, usage):
    """NAME.key and NAME.pem in FOLDER: a certificate for SUBJECT from the
    authority there, for the extended key USAGE."""
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key", "-out",
            f"{name}.csr", "-subj", subject, cwd=folder)
    with open(os.path.join(folder, f"{name}.ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                f"extendedKeyUsage={usage}\n")
    openssl("x509", "-req", "-in", f"{name}.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", f"{name}.pem", "-days", "30", "-extfile", f"{name}.ext",
            cwd=folder)


def make_certificates(folder, password):
    """A certificate authority; a code-signing certificate from it in a
    PKCS#12 file whose password is in a file of its own; and a timestamping
    certificate from it, with what `openssl ts` needs to answer as an
    authority."""
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
            "-days", "30", "-subj", "/CN=countloop test authority",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign", cwd=folder)
    issue(folder, "signer", "/CN=countloop test signer", "codeSigning")
    with open(os.path.join(folder, "password"), "w") as f:
        f.write(password)
    openssl("pkcs12", "-export", "-in", "signer.pem", "-inkey", "signer.key", "-certfile", "ca.pem",
            "-out", "signer.p12", "-passout", "file:password", cwd=folder)
    issue(folder, "tsa", "/CN=countloop test timestamps", "critical,timeStamping")
    with open(os.path.join(folder, "tsa.cnf"), "w") as f:
        f.write("[tsa]\ndefault_tsa = here\n[here]\nserial = tsa.serial\nsigner_cert = tsa.pem\n"
                "signer_key = tsa.key\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
                "digests = sha256\ness_cert_id_alg = sha256\n")
    with open(os.path.join(folder, "tsa.serial"), "w") as f:
        f.write("01\n")
    return {"COUNTLOOP_SIGN_PKCS12": os.path.join(folder, "signer.p12"),
            "COUNTLOOP_SIGN_PASSWORD_FILE": os.path.join(folder, "password")}


@contextlib.contextmanager
def timestamp_authority(folder):
    """An RFC 3161 timestamp server on this machine alone, answering with
    `openssl ts` from FOLDER's timestamping certificate; gives its URL."""

    class Answer(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            query = os.path.join(folder, "query.tsq")
            with open(query, "wb") as f:
                f.write(self.rfile.read(int(self.headers["Content-Length"])))
            reply = subprocess.run(["openssl", "ts", "-reply", "-config", "tsa.cnf", "-queryfile",
                                    "query.tsq", "-out", "-"], cwd=folder,
                                   capture_output=True).stdout
            self.send_response(200 if reply else 500)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

        def log_message(self, *_):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Answer)
    thread = threading.Thread(target=server.serve_forever)
    thread.start()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}/"
    finally:
        server.shutdown()
        thread.join()
        server.server_close()


def signature(path, authority):
    """Whether PATH's signature verifies against AUTHORITY, its signing time
    as cpack states the source date, and whether it is timestamped."""
    result = subprocess.run(["osslsigncode", "verify", "-in", path, "-CAfile", authority,
                             "-TSA-CAfile", authority], capture_output=True, text=True)
    # The signer's own signing time comes first; the timestamp has one too.
    signed = re.search(r"Signing time: (.+) GMT", result.stdout)
    if signed:
        signed = datetime.datetime.strptime(" ".join(signed.group(1).split()),
                                            "%b %d %H:%M:%S %Y").strftime("%Y-%m-%d %H:%M:%S")
    return {"verifies": result.returncode == 0 and "Signature verification: ok" in result.stdout,
            "signing time": signed,
            "timestamped": "Timestamp Server Signature verification: ok" in result.stdout}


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
        keys = os.path.join(work, "keys")
        os.makedirs(keys)
        signing = make_certificates(keys, password)
        authority = os.path.join(keys, "ca.pem")
        published = os.path.join(work, "release")
        with timestamp_authority(keys) as timestamp_url:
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
        # What the installer writes into $PLUGINSDIR and runs from there, and
        # the files it installs, as 7-Zip unpacks them.
        packed = os.path.join(work, "packed")
        unpacking = subprocess.run(["7zz", "x", "-y", f"-o{packed}", installer],
                                   capture_output=True, text=True)
        expect("7-Zip's exit status on the installer", unpacking.returncode, 0)
        packed_programs = programs_in(packed)
        expect("the programs packed that must be among them",
               [name for name in ("$PLUGINSDIR/user-path.exe", "$PLUGINSDIR/System.dll")
                if not any(found.endswith(name) for found in packed_programs)], [])
        expect(f"the programs packed in the installer whose signature is not {wanted}",
               unlike(packed, packed_programs, authority, wanted), {})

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

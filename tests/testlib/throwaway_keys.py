"""A throwaway certificate authority for the signing checks, made by openssl
in a folder of the check's own: code-signing certificates from it, each
valid for the window a check asks for, in PKCS#12 files whose password is
in a file, and an RFC 3161 timestamp server on this machine alone that
answers with `openssl ts` from a timestamping certificate of its own."""

import contextlib
import datetime
import http.server
import os
import re
import subprocess
import threading

DAY = datetime.timedelta(days=1)

# What `openssl ca` needs to issue certificates with dates of our choosing:
# any subject, no other checks.
CA_CONFIG = """[ca]
default_ca = here
[here]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = anything
unique_subject = no
[anything]
commonName = supplied
"""

TSA_CONFIG = """[tsa]
default_tsa = here
[here]
serial = tsa.serial
signer_cert = tsa.pem
signer_key = tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256
ess_cert_id_alg = sha256
"""


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def generalized(moment):
    """MOMENT, a UTC datetime, as `openssl ca` takes a date."""
    return moment.strftime("%Y%m%d%H%M%SZ")


class Authority:
    """A certificate authority in FOLDER, valid from START to END (UTC
    datetimes), whose certificate is ca.pem there."""

    def __init__(self, folder, start, end):
        os.makedirs(folder)
        self.folder = folder
        self.pem = os.path.join(folder, "ca.pem")
        for name, text in (("ca.cnf", CA_CONFIG), ("index.txt", ""), ("serial", "01\n"),
                           ("tsa.cnf", TSA_CONFIG), ("tsa.serial", "01\n")):
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
        self._certificate("ca", "/CN=countloop test authority", start, end,
                          "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign\n",
                          ["-selfsign", "-keyfile", "ca.key"])

    def _certificate(self, name, subject, start, end, extensions, signer):
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key", "-out",
                f"{name}.csr", "-subj", subject, cwd=self.folder)
        with open(os.path.join(self.folder, f"{name}.ext"), "w") as f:
            f.write(extensions)
        openssl("ca", "-batch", "-config", "ca.cnf", *signer, "-in", f"{name}.csr", "-out",
                f"{name}.pem", "-startdate", generalized(start), "-enddate", generalized(end),
                "-extfile", f"{name}.ext", "-notext", cwd=self.folder)

    def issue(self, name, usage, start, end):
        """NAME.pem and NAME.key: a certificate from the authority for the
        extended key USAGE, valid from START to END."""
        self._certificate(name, f"/CN=countloop test {name}", start, end,
                          "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                          f"extendedKeyUsage={usage}\n",
                          ["-cert", "ca.pem", "-keyfile", "ca.key"])

    def signer(self, name, password, start, end, legacy=False):
        """A code-signing certificate valid from START to END, with its key
        in NAME.p12 under PASSWORD, kept in a file of its own, encrypted as
        OpenSSL 3 does or, with LEGACY, as older tools did (RC2); the
        environment that has cpack sign with it."""
        self.issue(name, "codeSigning", start, end)
        password_file = os.path.join(self.folder, f"{name}.password")
        with open(password_file, "w") as f:
            f.write(password)
        openssl("pkcs12", "-export", *(["-legacy"] if legacy else []), "-in", f"{name}.pem",
                "-inkey", f"{name}.key", "-certfile", "ca.pem", "-out", f"{name}.p12",
                "-passout", f"file:{password_file}", cwd=self.folder)
        return {"COUNTLOOP_SIGN_PKCS12": os.path.join(self.folder, f"{name}.p12"),
                "COUNTLOOP_SIGN_PASSWORD_FILE": password_file}

    @contextlib.contextmanager
    def timestamp_server(self, start, end):
        """An RFC 3161 timestamp server on this machine alone, whose
        certificate from the authority is valid from START to END; gives its
        URL."""
        if not os.path.exists(os.path.join(self.folder, "tsa.pem")):
            self.issue("tsa", "critical,timeStamping", start, end)
        folder = self.folder

        class Answer(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                with open(os.path.join(folder, "query.tsq"), "wb") as f:
                    f.write(self.rfile.read(int(self.headers["Content-Length"])))
                reply = subprocess.run(["openssl", "ts", "-reply", "-config", "tsa.cnf",
                                        "-queryfile", "query.tsq", "-out", "-"], cwd=folder,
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


def now():
    """This moment, UTC, to the second."""
    return datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0, tzinfo=None)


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

#!/usr/bin/env python3
"""Signs the zip's countloop.exe with throwaway certificates valid at times
around the source date, and checks the signing time: the source date where
the certificate holds then, the certificate's start where that follows the
source date, and no release, with a message that says why, where the
certificate ended before the source date or where a timestamp taken now
falls outside it, whichever way the PKCS#12 file is encrypted. A
timestamped signature verifies with the local timestamp server's
certificate; a release signed without one is the same
bytes when signed again.

    signing-time.py CPACK BUILD_DIR

Exits 77 (skipped) where openssl or osslsigncode is missing.
"""

import calendar
import os
import shutil
import subprocess
import sys
import zipfile

from testlib import release
from testlib.checklist import SKIP, answer, expecting, last_lines, scratch
from testlib.throwaway_keys import DAY, Authority, now, signature

# Each case: the signer's validity and the source date, in days from now;
# whether a timestamp is asked for; and what comes of it: the signing time
# as "source date" or "start", or the words of the message that stops it.
CASES = {
    "within": ((-10, 30), -5, False, "source date"),
    "starts-after-source-date": ((-1, 30), -5, False, "start"),
    "timestamped-within": ((-10, 30), -5, True, "source date"),
    "timestamped-starts-after": ((-1, 30), -5, True, "start"),
    "ended-before-source-date": ((-30, -10), -5, False, "ended at"),
    "timestamp-after-the-end": ((-30, -10), -20, True, "a timestamp now"),
    "timestamp-before-the-start": ((1, 30), -5, True, "a timestamp now"),
    "legacy-pkcs12-starts-after": ((-1, 30), -5, False, "start"),
}
# The cases whose PKCS#12 file is encrypted as before OpenSSL 3.
LEGACY = {"legacy-pkcs12-starts-after"}


def iso(moment):
    return moment.strftime("%Y-%m-%d %H:%M:%S")


def signed_program(cpack, build_dir, into, env):
    """cpack's run making the zip into INTO, and the zip's bytes and the
    path of its countloop.exe, unpacked beside it; None for both if it
    failed."""
    made = release.make(cpack, build_dir, into, url="", env=env, generators="ZIP")
    if made.returncode != 0:
        return made, None, None
    path = os.path.join(into, release.FACTS.zip)
    with open(path, "rb") as f:
        zipped = f.read()
    with zipfile.ZipFile(path) as archive:
        archive.extractall(os.path.join(into, "unpacked"))
    return made, zipped, os.path.join(into, "unpacked", release.FACTS.zip_folder, "countloop.exe")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    cpack, build_dir = sys.argv[1:]
    missing = [tool for tool in ("openssl", "osslsigncode") if shutil.which(tool) is None]
    if missing:
        print(f"not installed: {' '.join(missing)}")
        return SKIP
    failures = []
    expect = expecting(failures)
    # On the hour: a time's "00" must read as nought, as it once did not.
    moment = now().replace(minute=0, second=0)
    with scratch() as work:
        keys = Authority(os.path.join(work, "keys"), moment - 60 * DAY, moment + 60 * DAY)
        with keys.timestamp_server(moment - 60 * DAY, moment + 60 * DAY) as timestamp_url:
            for name, ((first, last), source_day, timestamped, outcome) in CASES.items():
                start, end = moment + first * DAY, moment + last * DAY
                source_date = moment + source_day * DAY
                env = dict(os.environ,
                           **keys.signer(name, "test-password", start, end, name in LEGACY),
                           SOURCE_DATE_EPOCH=str(calendar.timegm(source_date.timetuple())))
                if timestamped:
                    env["COUNTLOOP_SIGN_TIMESTAMP_URL"] = timestamp_url
                made, zipped, program = signed_program(cpack, build_dir,
                                                       os.path.join(work, name), env)
                said = made.stdout + made.stderr
                if outcome not in ("source date", "start"):
                    expect(f"{name}: cpack's exit status", made.returncode, 1)
                    expect(f"{name}: cpack says {outcome!r}",
                           outcome in said, True)
                    if outcome not in said:
                        failures.append(last_lines(said, 5))
                    continue
                if zipped is None:
                    failures.append(f"{name}: cpack exited {made.returncode}:\n"
                                    + last_lines(said))
                    continue
                wanted = iso(source_date if outcome == "source date" else start)
                expect(f"{name}: the signature", signature(program, keys.pem),
                       {"verifies": True, "signing time": wanted, "timestamped": timestamped})
                if not timestamped:
                    again = signed_program(cpack, build_dir, os.path.join(work, name + "-again"),
                                           env)[1]
                    expect(f"{name}: the zip signed again is the same bytes", again == zipped,
                           True)
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks that the scripts that need a git checkout say so, and exit 2,
when they are run from a copy that is not one, as in a source release; and
that those are the scripts that use scripts/need-checkout.sh, so that a new
one is listed here.

    need-checkout.py SOURCE_DIR
"""

import os
import shutil
import subprocess
import sys
from testlib.checklist import answer, scratch

SCRIPTS = ["check-distribution-builds.sh", "check-docs.sh", "check-reproducible.sh",
           "check-source-release.sh"]


def main():
    with scratch() as folder:
        return answer(failures_outside_checkout(sys.argv[1], folder))


def failures_outside_checkout(source, folder):
    os.makedirs(os.path.join(folder, "scripts"))
    failures = []
    using = []
    for name in sorted(os.listdir(os.path.join(source, "scripts"))):
        # Python leaves its __pycache__ beside the scripts it ran.
        if not os.path.isfile(os.path.join(source, "scripts", name)):
            continue
        with open(os.path.join(source, "scripts", name)) as f:
            if name != "need-checkout.sh" and 'source "$(dirname "$0")/need-checkout.sh"' in f.read():
                using.append(name)
    if using != SCRIPTS:
        failures.append(f"the scripts that use need-checkout.sh are {using}, not {SCRIPTS}")
    shutil.copy(os.path.join(source, "scripts", "need-checkout.sh"),
                os.path.join(folder, "scripts"))
    for name in SCRIPTS:
        copy = os.path.join(folder, "scripts", name)
        shutil.copy(os.path.join(source, "scripts", name), copy)
        result = subprocess.run(["bash", copy], capture_output=True, text=True, timeout=60,
                                stdin=subprocess.DEVNULL)
        if result.returncode != 2 or "needs a git checkout" not in result.stderr:
            failures.append(f"{name} outside a checkout gave exit {result.returncode}:\n"
                            f"{result.stdout}{result.stderr}")
    return failures


if __name__ == "__main__":
    sys.exit(main())

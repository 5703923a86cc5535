#!/usr/bin/env python3
"""The installer's transaction, its journal and its recovery, on stores in
memory, killed at every step of each kind of run and in seeded sequences
(install_recovery_driver.cpp says what holds after each).

    install-recovery.py SOURCE_DIR DRIVER

Runs the driver with FIXED_SEEDS and with one from the checkout's commit,
or the seed COUNTLOOP_INSTALL_RECOVERY_SEED names instead of the commit's,
and SEQUENCES sequences each. Exits 0 when every run held, 1 otherwise.
"""

import os
import shutil
import subprocess
import sys

# Seed 1, and each seed that once found a fault: 2760515004, a move killed
# once its entry was written, whose entry and folder the user then deleted.
FIXED_SEEDS = [1, 2760515004]
SEED_VARIABLE = "COUNTLOOP_INSTALL_RECOVERY_SEED"
SEQUENCES = 3000


def seeds(source):
    chosen = os.environ.get(SEED_VARIABLE)
    if chosen:
        return FIXED_SEEDS + [int(chosen)]
    # A source package's build has no checkout, and maybe no git.
    if shutil.which("git") is None:
        return FIXED_SEEDS
    commit = subprocess.run(["git", "-C", source, "rev-parse", "HEAD"], capture_output=True,
                            text=True)
    return FIXED_SEEDS + ([int(commit.stdout[:8], 16)] if commit.returncode == 0 else [])


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, driver = sys.argv[1:]
    # The seeds' runs at once: under the sanitizers each takes a minute.
    runs = [(seed, subprocess.Popen([driver, str(seed), str(SEQUENCES)], stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True))
            for seed in seeds(source)]
    failed = False
    for seed, run in runs:
        stdout, stderr = run.communicate()
        print(f"seed {seed} ({SEED_VARIABLE} sets the last):", flush=True)
        print(stdout, end="")
        if run.returncode != 0:
            print(f"the driver exited {run.returncode}{': ' + stderr if stderr else ''}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

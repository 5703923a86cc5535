"""install-files.py's seeded cases: the seeds, each store's swap or retire
run with every step failed in turn and every undo after it, and the
judgement of each run against what the store says it must do."""

import os
import random
import subprocess

from testlib.files_driver import run_cases
from testlib.install_files_starts import retire_start, swap_start
from testlib.install_files_store import brief

FIXED_SEED = 1
SEED_VARIABLE = "COUNTLOOP_INSTALL_FILES_SEED"
# Stores made from each seed; every other one also has its undoing failed.
STORES = 150


def seeds(source):
    chosen = os.environ.get(SEED_VARIABLE)
    if chosen:
        found = [FIXED_SEED, int(chosen)]
    else:
        commit = subprocess.run(["git", "-C", source, "rev-parse", "HEAD"], capture_output=True,
                                text=True)
        found = [FIXED_SEED] + ([int(commit.stdout[:8], 16)] if commit.returncode == 0 else [])
    print(f"seeds {' '.join(map(str, found))} ({SEED_VARIABLE} sets the second)")
    return found


def differences(actual, wanted, allowed=lambda path, node: False):
    """The paths where ACTUAL is not WANTED, but for extra ones ALLOWED."""
    found = [f"{path}: expected {wanted[path]!r}, actual {actual.get(path, 'missing')!r}"
             for path in wanted if actual.get(path, "missing") != wanted[path]]
    found += [f"{path}: not expected, actual {node!r}" for path, node in actual.items()
              if path not in wanted and not allowed(path, node)]
    return found


def stranded(start, run):
    """What is wrong with an exit 7: a file lost or made, or one out of place
    that the text does not name."""
    contents = sorted(node for node in start.store.values() if node)
    if sorted(node for node in run.store.values() if node) != contents:
        return ["the files' bytes are not all still there, once each"]
    named = run.text.split("|")
    return [f"{path} is out of place but not named in {run.text!r}" for path, node in
            run.store.items() if start.store.get(path, "missing") != node
            and not any(path == name or path.startswith(name + "\\") for name in named)]


def judge(start, faults, run):
    """What is wrong with RUN of START with FAULTS."""
    hit = any(fault <= run.calls for fault in faults)
    if not hit or start.status != 0:
        if run.status != start.status:
            return [f"exit {run.status} {brief(run.text)}, expected {start.status}"]
        if start.text is not None and run.text not in start.text:
            return [f"text {brief(run.text)}, expected one of {sorted(map(brief, start.text))}"]
        return differences(run.store, start.after)
    possible = {0, 1} if len(faults) == 1 else {0, 1, 7}
    if run.status not in possible:
        return [f"exit {run.status} {brief(run.text)}, expected one of {sorted(possible)}"]
    if run.status == 1:
        return ([f"text {brief(run.text)} after exit 1"] if run.text else []) + \
            differences(run.store, start.store)
    if run.status == 7:
        return stranded(start, run)
    if run.text not in start.text:
        return [f"text {brief(run.text)}, expected one of {sorted(map(brief, start.text))}"]
    return differences(run.store, start.after, start.leftover)


def seeded(make, driver, source):
    failures = []
    counted = {}
    for seed in seeds(source):
        rng = random.Random(seed)
        starts = [make(rng) for _ in range(STORES)]
        batches = [[(number, ()) for number in range(len(starts))]]
        for stage in range(3):
            cases = [(starts[number].store, faults, starts[number].operation)
                     for number, faults in batches[stage]]
            runs, trouble = run_cases(driver, cases)
            if trouble:
                return [f"seed {seed}: {trouble}"]
            batches.append([])
            for (number, faults), run in zip(batches[stage], runs):
                counted[run.status] = counted.get(run.status, 0) + 1
                for failure in judge(starts[number], faults, run):
                    failures.append(f"seed {seed}, store {number}, failing {list(faults)}: "
                                    f"{starts[number].operation[0]}: {failure}")
                # Each step failed, then, where that was undone, each undo.
                if stage == 0:
                    batches[-1] += [(number, (f,)) for f in range(1, run.calls + 1)]
                elif stage == 1 and run.status == 1 and number % 2 == 0:
                    batches[-1] += [(number, (*faults, f))
                                    for f in range(faults[0] + 1, run.calls + 1)]
    print(f"{sum(counted.values())} runs; exits {dict(sorted(counted.items()))}")
    # Exit statuses the seeds never led to go unchecked.
    wanted = {0, 1, 7} | ({6} if make is swap_start else set())
    if not wanted <= set(counted):
        failures.append(f"no store led to exit {sorted(wanted - set(counted))}")
    return failures


def swap_seeded(driver, options):
    return seeded(swap_start, driver, options.source)


def retire_seeded(driver, options):
    return seeded(retire_start, driver, options.source)

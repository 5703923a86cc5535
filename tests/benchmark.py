#!/usr/bin/env python3
"""Checks the benchmark's own checks on programs built to pass and to fail
them: a program and a floor linked differently stop it, and alike ones do
not, for every pair of the four ways gcc links (static, static PIE, PIE,
fixed-address with a loader); callgrind and each target's qemu-user log
count the known programs' instructions, and the same log without one
instruction a block, which counts blocks, stops it, as callgrind held to an
exact count does; and two programs that
print different things stop it, naming both.

    benchmark.py

Exits 77 (skipped) where gcc, readelf or valgrind is missing. A target whose
cross compiler or qemu-user is missing is left out, and said so.
"""

import itertools
import os
import shutil
import subprocess
import sys
import tempfile

from bench import checks, measure
from testlib.checklist import SKIP, answer, expecting, scratch

# gcc's options for each way of linking, and how the benchmark names it.
LINKS = {
    "static": (["-static"], "no loader, a fixed address"),
    "static-pie": (["-static-pie", "-fPIE"], "no loader, position-independent"),
    "pie": (["-pie", "-fPIE"], "a dynamic loader, position-independent"),
    "no-pie": (["-no-pie"], "a dynamic loader, a fixed address"),
}


def stops(call, *args):
    """What CALL said on stopping the benchmark, or None if it went on."""
    try:
        call(*args)
    except SystemExit as stop:
        return str(stop)
    return None


def check_linking(folder, expect):
    built = {}
    for name, (options, _) in LINKS.items():
        built[name] = measure.plain_floor("gcc", os.path.join(folder, f"floor-{name}"), *options)
    for name, (_, said) in LINKS.items():
        expect(f"how the {name} floor is linked", checks.linking(built[name]), said)
    for program, floor in itertools.product(LINKS, repeat=2):
        said = stops(checks.check_linked_alike, [(built[program], built[floor])])
        expect(f"{program} beside a {floor} floor stops the benchmark",
               said is not None, program != floor)
        if said is not None:
            expect(f"{program} beside a {floor} floor: both named",
                   built[program] in said and built[floor] in said, True)


def block_counter(row):
    """ROW's qemu-user log without one instruction a block: a line a block."""

    def count(path):
        log = path + ".log"
        subprocess.run([row["qemu"], "-L", "/usr/" + row["triplet"], "-d", "nochain,exec", "-D",
                        log, path], check=True)
        with open(log, "rb") as f:
            counted = sum(1 for line in f if line.startswith(b"Trace "))
        os.remove(log)
        return counted

    return count


def check_counters(folder, expect):
    native = measure.native_target()
    said = stops(checks.check_counter, lambda path: measure.callgrind([path]), "gcc",
                 native["cpu"], folder, "callgrind", True)
    expect("callgrind counts the known programs' instructions", said, None)
    # Short by the last block, callgrind is one that the exact count stops.
    said = stops(checks.check_counter, lambda path: measure.callgrind([path]), "gcc",
                 native["cpu"], folder, "callgrind")
    expect("callgrind held to an exact count stops the benchmark", said is not None, True)
    for row in measure.targets():
        if row["qemu"] == "-":
            continue
        compiler = row["triplet"] + "-gcc"
        if not (shutil.which(compiler) and shutil.which(row["qemu"])):
            print(f"{row['name']} left out: {compiler} or {row['qemu']} is missing")
            continue
        said = stops(checks.check_counter, lambda path: measure.emulated_instructions(row, path),
                     compiler, row["cpu"], folder, row["qemu"])
        expect(f"{row['qemu']}'s log counts the known programs' instructions", said, None)
        said = stops(checks.check_counter, block_counter(row), compiler, row["cpu"], folder,
                     "blocks")
        expect(f"{row['qemu']}'s log of blocks stops the benchmark",
               said is not None and said.startswith("bench: blocks does not count instructions"),
               True)


def check_output(folder, expect):
    floor = measure.plain_floor("gcc", os.path.join(folder, "floor"))
    seq = shutil.which("seq")
    ten = measure.Program("seq to 19", [seq, "-f", "value of a: %g", "10", "19"], None)
    nine = measure.Program("seq to 18", [seq, "-f", "value of a: %g", "10", "18"], None)
    alike = measure.Program("the floor", [floor], None)
    expect("the floor beside seq to 19 goes on", stops(measure.check_output, [alike, ten]), None)
    said = stops(measure.check_output, [alike, ten, nine])
    expect("seq to 18 beside the others stops the benchmark, naming each",
           said is not None and all(name in said for name in ("the floor", "seq to 18", "seq to 19")),
           True)


def main():
    for tool in ("gcc", "readelf", "valgrind", "seq"):
        if shutil.which(tool) is None:
            print(f"{tool} is not installed")
            return SKIP
    failures = []
    expect = expecting(failures)
    with scratch() as folder:
        # The benchmark's own temporary files, qemu's logs among them.
        tempfile.tempdir = folder
        check_linking(folder, expect)
        check_output(folder, expect)
        check_counters(folder, expect)
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

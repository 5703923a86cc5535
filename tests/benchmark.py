#!/usr/bin/env python3
"""Checks the benchmark's own checks on programs built to pass and to fail
them: a program and a floor linked differently stop it, and alike ones do
not, for every pair of the four ways gcc links (static, static PIE, PIE,
fixed-address with a loader); callgrind and each target's qemu-user log,
this machine's own among them, count the known programs' instructions, and
the same log without one instruction a block, which counts blocks, stops it,
as callgrind held to an exact count does, and so does each counter made one
instruction short or over on both programs or on the larger alone, or
callgrind one short of what it may leave out; two programs that print
different things stop it, naming both; and the benchmark's tables, made from
counts and times the test chose, give each ratio over its own row's floor,
the wall time's as the median of the rounds' ratios, and each goal met or
missed as its ratio is.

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

from bench import checks, measure, report
from pylib import facts
from testlib.checklist import SKIP, answer, expecting, scratch

# The table of targets, as this build read it.
TARGETS = facts.load().targets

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
        subprocess.run([measure.emulator(row), "-L", "/usr/" + row["triplet"], "-d",
                        "nochain,exec", "-D", log, path], check=True)
        with open(log, "rb") as f:
            counted = sum(1 for line in f if line.startswith(b"Trace "))
        os.remove(log)
        return counted

    return count


def remembered(count):
    """COUNT, a counter, asked once for each path: the known programs of one
    processor and number of turns are the same bytes each time."""
    counts = {}

    def counted(path):
        if path not in counts:
            counts[path] = count(path)
        return counts[path]

    return counted


def off_by(count, small, large):
    """COUNT with SMALL added to its count of the smaller known program and
    LARGE to the larger's."""
    return lambda path: count(path) + (large if path.endswith(f"-{checks.TURNS[1]}") else small)


# Counters a single instruction wrong, each of which must stop the benchmark:
# short or over on both known programs, or on the larger alone.
ONE_OFF = {"one short": (-1, -1), "one over": (1, 1), "one over on the larger": (0, 1),
           "one short on the larger": (0, -1)}


def check_counters(folder, expect):
    native = next(row for row in TARGETS if row["qemu"] == "-")
    by_callgrind = remembered(lambda path: measure.callgrind([path]))
    said = stops(checks.check_counter, by_callgrind, "gcc", native["cpu"], folder, "callgrind",
                 True)
    expect("callgrind counts the known programs' instructions", said, None)
    # Short by the last block, callgrind is one that the exact count stops.
    said = stops(checks.check_counter, by_callgrind, "gcc", native["cpu"], folder, "callgrind")
    expect("callgrind held to an exact count stops the benchmark", said is not None, True)
    check_callgrind_edges(by_callgrind, native["cpu"], folder, expect)
    for row in TARGETS:
        compiler, qemu = measure.compiler(row), measure.emulator(row)
        if not (shutil.which(compiler) and shutil.which(qemu)):
            print(f"{row['name']} left out: {compiler} or {qemu} is missing")
            continue
        by_log = remembered(lambda path: measure.emulated_instructions(row, path))
        said = stops(checks.check_counter, by_log, compiler, row["cpu"], folder, qemu)
        expect(f"{qemu}'s log counts the known programs' instructions", said, None)
        for way, (small, large) in ONE_OFF.items():
            said = stops(checks.check_counter, off_by(by_log, small, large), compiler, row["cpu"],
                         folder, qemu)
            expect(f"{qemu}'s log made {way} stops the benchmark",
                   said is not None and said.startswith(f"bench: {qemu} does not count"), True)
        said = stops(checks.check_counter, block_counter(row), compiler, row["cpu"], folder,
                     "blocks")
        expect(f"{qemu}'s log of blocks stops the benchmark",
               said is not None and said.startswith("bench: blocks does not count instructions"),
               True)


def check_callgrind_edges(by_callgrind, cpu, folder, expect):
    """Callgrind may leave out the exit's instructions, no more: made to
    count as if it left out none of them, or all, it passes; one past
    either edge, it stops the benchmark."""
    left_out = len(checks.KNOWN_PROGRAM[cpu][2])
    small = checks.build_known_program("gcc", cpu, checks.TURNS[0],
                                       os.path.join(folder, "edge"))
    short = small - by_callgrind(os.path.join(folder, "edge"))
    os.remove(os.path.join(folder, "edge"))
    for shift, passes in ((short, True), (short + 1, False), (short - left_out, True),
                          (short - left_out - 1, False)):
        said = stops(checks.check_counter, off_by(by_callgrind, shift, shift), "gcc", cpu, folder,
                     "callgrind", True)
        expect(f"callgrind made {short - shift} short, where it may leave out the exit's "
               f"{left_out}: the benchmark goes on", said is None, passes)


def check_output(folder, expect):
    floor = measure.plain_floor("gcc", os.path.join(folder, "floor"))
    seq = shutil.which("seq")
    ten = measure.Program("seq to 19", [seq, "-f", "value of a: %g", "10", "19"], None)
    nine = measure.Program("seq to 18", [seq, "-f", "value of a: %g", "10", "18"], None)
    alike = measure.Program("the floor", [floor], None)
    expect("the floor beside seq to 19 goes on", stops(measure.check_output, [alike, ten]), None)
    # The one that differs first, in the middle and last.
    for order in ([nine, alike, ten], [alike, nine, ten], [alike, ten, nine]):
        said = stops(measure.check_output, order)
        expect(f"seq to 18 as program {order.index(nine) + 1} of 3 stops the benchmark, naming "
               "each", said is not None and all(program.name in said for program in order), True)


def expect_lines(expect, what, actual, wanted):
    """Each line of a table against the one wanted, so that a failure shows
    only the rows that differ."""
    expect(f"{what}: its number of lines", len(actual), len(wanted))
    for number, (got, line) in enumerate(zip(actual, wanted), 1):
        expect(f"{what}, line {number}", got, line)


def check_report(expect):
    """The tables from counts and times chosen so that a ratio over any
    other row's floor, or the wall time's ratio of medians, reads otherwise:
    each row as a whole against what it must be."""
    programs = [measure.Program(name, [name], floor) for name, floor in (
        ("tarball floor", "tarball floor"), ("static floor", "static floor"),
        ("tarball", "tarball floor"), ("other", "static floor"))]
    instructions = {"tarball floor": 20_000, "static floor": 40_000, "tarball": 90_000,
                    "other": 50_000}
    # Ten-thousandths of a second, round by round.
    rounds = {"tarball floor": [1, 4, 3], "static floor": [2, 4, 1], "tarball": [1, 2, 9],
              "other": [4, 2, 3]}
    times = {name: [tenths / 1e4 for tenths in figures] for name, figures in rounds.items()}
    memory = dict(zip(instructions, (600, 700, 1_100, 1_200)))
    sizes = dict(zip(instructions, (680_000, 690_000, 1_400_000, 15_000)))
    table = report.programs_table(programs, instructions, times, memory, sizes)
    expect_lines(expect, "the programs' table", table, [
        "| program | floor | instructions | × floor | wall time | × floor | peak RSS | size |",
        "| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: |",
        "| tarball floor | tarball floor | 20,000 | 1.00 | 300 µs | 1.00 | 600 KiB | 680,000 B |",
        "| static floor | static floor | 40,000 | 1.00 | 200 µs | 1.00 | 700 KiB | 690,000 B |",
        "| tarball | tarball floor | 90,000 | 4.50 | 200 µs | 1.00 | 1,100 KiB | 1,400,000 B |",
        "| other | static floor | 50,000 | 1.25 | 300 µs | 2.00 | 1,200 KiB | 15,000 B |"])
    rows = [report.TargetCounts("a", "static-pie", "qemu-a", dict(zip(
        report.TARGET_PROGRAMS, (100_000, 20_000, 80_000, 8_000))), (5.5, 1.2)),
            report.TargetCounts("a", "static-pie", "callgrind", dict(zip(
                report.TARGET_PROGRAMS, (110_000, 30_000, 100_000, 20_000))), "qemu-a"),
            report.TargetCounts("b", "static", "qemu-b", dict(zip(
                report.TARGET_PROGRAMS, (60_000, 5_000, 50_000, 4_000))), (11.0, 1.25)),
            report.TargetCounts("c", "static", "qemu-c", dict(zip(
                report.TARGET_PROGRAMS, (70_000, 7_000, 56_000, 3_500))), None)]
    expect_lines(expect, "the targets' table", report.targets_table(rows), [
        "| target | linked | counted by | instructions | floor | × floor | goal | iostream floor "
        "| × iostream floor | goal | static floor | × static floor |",
        "| --- | --- | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |",
        "| a | static-pie | qemu-a | 100,000 | 20,000 | 5.00 | 5.50 | 80,000 | 1.25 "
        "| 1.20, missed | 8,000 | 12.50 |",
        "| a | static-pie | callgrind | 110,000 | 30,000 | 3.67 | by qemu-a | 100,000 | 1.10 "
        "| by qemu-a | 20,000 | 5.50 |",
        "| b | static | qemu-b | 60,000 | 5,000 | 12.00 | 11.00, missed | 50,000 | 1.20 | 1.25 "
        "| 4,000 | 15.00 |",
        "| c | static | qemu-c | 70,000 | 7,000 | 10.00 | none | 56,000 | 1.25 | none "
        "| 3,500 | 20.00 |"])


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
        check_report(expect)
        check_linking(folder, expect)
        check_output(folder, expect)
        check_counters(folder, expect)
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

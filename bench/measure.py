#!/usr/bin/env python3
"""Builds countloop three ways and measures what one run of each costs.

    bench/measure.py [--quick] [--rounds N]

  countloop  the default preset's release build
  textbook   the same sources with a plain `g++ -O2` and the usual dynamic link
  floor      a static C program making the same ten write() calls and no more

Every run gets an empty environment, no controlling terminal and /dev/null
for its streams, so the figures do not depend on who runs the benchmark.
Nothing here passes or fails on a figure.
"""

import argparse
import ctypes
import datetime
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.path.join(ROOT, "build", "bench")

FLOOR_SOURCE = r"""
#include <unistd.h>

static const char lines[] =
    "value of a: 10\nvalue of a: 11\nvalue of a: 12\nvalue of a: 13\nvalue of a: 14\n"
    "value of a: 15\nvalue of a: 16\nvalue of a: 17\nvalue of a: 18\nvalue of a: 19\n";

int main(void)
{
    for (int i = 0; i < 10; i++)
        write(1, lines + 15 * i, 15);
    return 0;
}
"""


def quiet(*command, **options):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **options)


def build_preset(name, *options):
    """Builds the default preset in a folder of the benchmark's own, leaving the
    developer's build/default alone; returns the program's path."""
    folder = os.path.join(WORK, name)
    quiet("cmake", "--preset", "default", "-B", folder, "-DBUILD_TESTING=OFF", *options, cwd=ROOT)
    quiet("cmake", "--build", folder)
    return os.path.join(folder, "countloop")


def build():
    """Returns the builds to measure, the floor first, and an unstripped twin
    of countloop for the profile. The twin's path is as long as countloop's:
    the C library's start-up work shifts by a few instructions with the length
    of the program's path, which it finds on the stack."""
    os.makedirs(WORK, exist_ok=True)
    countloop = build_preset("release")
    unstripped = build_preset("symbols", "-DCOUNTLOOP_STRIP=OFF")

    floor_c = os.path.join(WORK, "floor.c")
    with open(floor_c, "w") as f:
        f.write(FLOOR_SOURCE)
    floor = os.path.join(WORK, "floor")
    quiet("gcc", "-O2", "-static", "-s", floor_c, "-o", floor)

    textbook = os.path.join(WORK, "textbook")
    quiet("g++", "-O2", "main.cpp", "posix/console_title.cpp", "-o", textbook, cwd=ROOT)

    builds = {"floor": floor, "countloop": countloop, "textbook": textbook}
    return builds, unstripped


def check_output(builds):
    outputs = {name: subprocess.run([path], env={}, capture_output=True, start_new_session=True,
                                    check=True).stdout for name, path in builds.items()}
    if len(set(outputs.values())) != 1:
        sys.exit(f"the builds disagree on their output: {outputs}")


def callgrind(path, keep=None):
    """User-space instructions of one run, and the profile file if asked for."""
    with tempfile.TemporaryDirectory() as tmp:
        out = keep or os.path.join(tmp, "callgrind.out")
        log = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", path],
                             env={}, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True, start_new_session=True,
                             check=True).stderr
    return int(re.search(r"Collected : (\d+)", log).group(1))


def top_functions(profile, count):
    report = subprocess.run(["callgrind_annotate", profile], capture_output=True, text=True,
                            check=True).stdout
    rows = re.findall(r"^\s*([\d,]+) \([ \d.]+%\)\s+\S*?:(.+?) \[", report, re.MULTILINE)
    return [(int(ir.replace(",", "")), name) for ir, name in rows[:count]]


def spawn_once(path, null):
    """Seconds from spawn to reaped."""
    actions = [(os.POSIX_SPAWN_DUP2, null, fd) for fd in (0, 1, 2)]
    start = time.monotonic_ns()
    pid = os.posix_spawn(path, [path], {}, file_actions=actions, setsid=True)
    _, status = os.waitpid(pid, 0)
    elapsed = time.monotonic_ns() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{path} failed")
    return elapsed / 1e9


def wall_times(builds, rounds):
    """Runs the builds in turn, round after round, so that whatever else the
    machine does falls on all of them alike."""
    times = {name: [] for name in builds}
    names = list(builds)
    null = os.open(os.devnull, os.O_RDWR)
    for round_number in range(rounds):
        shift = round_number % len(names)
        for name in names[shift:] + names[:shift]:
            times[name].append(spawn_once(builds[name], null))
    os.close(null)
    return times


PTRACE_TRACEME, PTRACE_CONT, PTRACE_SETOPTIONS = 0, 7, 0x4200
PTRACE_O_TRACEEXIT = 0x40
LIBC = ctypes.CDLL(None, use_errno=True)
LIBC.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]


def ptrace(request, name, pid=0, data=None):
    if LIBC.ptrace(request, pid, None, data) == -1:
        error = ctypes.get_errno()
        sys.exit(f"bench/measure.py: ptrace({name}) failed: {os.strerror(error)}; the peak "
                 "memory is read by tracing the program, which another tracer prevents")


def wait_stopped(pid, path, what):
    _, status = os.waitpid(pid, 0)
    if not os.WIFSTOPPED(status):
        sys.exit(f"bench/measure.py: {path} was not stopped {what}, but ended with status "
                 f"{os.waitstatus_to_exitcode(status)}")


def peak_resident_kib(path):
    """The program's own high-water mark, read as it exits. The rusage of a
    spawned child would also count the memory of whoever spawned it."""
    pid = os.fork()
    if pid == 0:
        try:
            null = os.open(os.devnull, os.O_RDWR)
            os.setsid()
            ptrace(PTRACE_TRACEME, "PTRACE_TRACEME")
            for fd in (0, 1, 2):
                os.dup2(null, fd)
            os.execve(path, [path], {})
        except SystemExit as failure:
            print(failure, file=sys.stderr)
        finally:
            os._exit(127)
    wait_stopped(pid, path, "at its start")
    ptrace(PTRACE_SETOPTIONS, "PTRACE_SETOPTIONS", pid, ctypes.c_void_p(PTRACE_O_TRACEEXIT))
    ptrace(PTRACE_CONT, "PTRACE_CONT", pid)
    wait_stopped(pid, path, "on its way out")  # memory still mapped
    with open(f"/proc/{pid}/status") as f:
        peak = int(re.search(r"VmHWM:\s+(\d+) kB", f.read()).group(1))
    ptrace(PTRACE_CONT, "PTRACE_CONT", pid)
    _, status = os.waitpid(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"bench/measure.py: {path} failed under the tracer")
    return peak


def machine():
    model = "unknown processor"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    compiler = subprocess.run(["g++", "--version"], capture_output=True, text=True).stdout
    return (f"{datetime.date.today()}, {compiler.splitlines()[0]}, {model}, "
            f"{os.cpu_count()} cores, Linux {platform.release()}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="a short run, to see that it works")
    parser.add_argument("--rounds", type=int, help="runs of each build for the wall time")
    options = parser.parse_args()
    rounds = options.rounds or (20 if options.quick else 3000)

    for tool in ("cmake", "gcc", "g++", "valgrind", "callgrind_annotate"):
        if shutil.which(tool) is None:
            sys.exit(f"bench/measure.py needs {tool}")

    builds, unstripped = build()
    check_output(builds)
    profile = os.path.join(WORK, "countloop.callgrind")
    instructions = {name: callgrind(path) for name, path in builds.items()}
    profiled = callgrind(unstripped, keep=profile)
    times = wall_times(builds, rounds)
    memory = {name: peak_resident_kib(path) for name, path in builds.items()}

    floor = "floor"
    print(f"Measured {machine()}; {rounds} runs of each for the wall time.\n")
    print("| build | instructions | × floor | wall time | × floor | peak RSS | size |")
    print("| --- | ---: | ---: | ---: | ---: | ---: | ---: |")
    for name, path in builds.items():
        ratio = statistics.median(t / f for t, f in zip(times[name], times[floor]))
        print(f"| {name} | {instructions[name]:,} | {instructions[name] / instructions[floor]:.2f} "
              f"| {statistics.median(times[name]) * 1e6:.0f} µs | {ratio:.2f} "
              f"| {memory[name]:,} KiB | {os.path.getsize(path):,} B |")

    print(f"\nWhere countloop's instructions go, function by function, from its unstripped "
          f"twin ({profiled:,} instructions):\n")
    print("| instructions | function |")
    print("| ---: | --- |")
    for ir, name in top_functions(profile, 8):
        print(f"| {ir:,} | `{name}` |")
    return 0


if __name__ == "__main__":
    sys.exit(main())

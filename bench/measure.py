"""Measures what one run of each program we ship costs, beside what a user
would run instead.

    python3 -m bench.measure [--quick] [--rounds N]

The programs:

  tarball floor  bench/floor.cpp, the same ten write() calls and no more, linked
                 as the tarball's program is (bench/CMakeLists.txt)
  debian floor   the same, linked as the Debian package's program is
  static floor   the same, with a plain `gcc -O2 -static`
  dynamic floor  the same, with a plain `gcc -O2`, the system's C library shared
  tarball        countloop as the tarball ships it (the default preset, static)
  debian         countloop as the Debian package ships it (C library shared)
  textbook       the same sources with a plain `g++ -O2` and the usual dynamic link
  seq            seq -f 'value of a: %g' 10 19
  dash printf    a printf loop in dash (or sh, where dash is missing)

The columns:

  floor          the program it is measured against: for our programs the floor
                 linked as they are, so that the ratio is what the C++ run-time
                 costs; the dynamic floor for the others
  instructions   user-space instructions of one run, counted by callgrind
  x floor        the program's figure over its floor's; for wall time, the
                 median of the ratios round by round
  wall time      median time from spawn to reaped over all the rounds, which
                 run the programs in turn so that load falls on all alike
  peak RSS       the program's own high-water mark as it exits, read under ptrace
  size           the size of the executable file

Each target of cmake/targets.txt whose compiler and emulator are installed
gets a row of its own: the tarball's program (its preset), its floor (the
same preset's, linked as the program is), the <iostream> floor (an empty
main that includes <iostream>, bench/iostream_floor.cpp, linked alike) and
the plain static floor, each counted in instructions under its qemu-user,
one instruction a block (qemu's exec log); the program's count over each
floor's, and the goals for the first two ratios. This machine's target gets
a second row, counted by callgrind, whose goals are the first row's: qemu
counts every target alike, where valgrind gives the programs an environment
of its own (LD_LIBRARY_PATH, LD_PRELOAD, GLIBCXX_FORCE_NEW and PWD, which the
C library's start reads through) and a processor of its own make, whose
cache sizes the C library probes otherwise, so that its static floors pay
some 10,000 instructions a real run does not.

Before it trusts a figure, it checks that each program and its floor are
linked alike (a dynamic loader or none, position-independent or not), that
callgrind and each emulator's log count the instructions of a program whose
count is known, and that every program prints the same bytes (bench/checks.py).

Every run gets an empty environment, no controlling terminal and /dev/null
for its streams, so the figures do not depend on who runs the benchmark. It
builds in build/bench, says on stderr what it is doing, and prints its table
on stdout. Nothing here passes or fails on a figure.
"""

import argparse
import ctypes
import datetime
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile
import time

from bench import checks, report
from pylib import facts

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.path.join(ROOT, "build", "bench")

FLOOR_SOURCE = os.path.join(ROOT, "bench", "floor.cpp")
FLOOR_TARGETS = ("countloop-floor", "countloop-floor-debian", "countloop-iostream-floor")

# For each target, the most instructions its tarball program may take over
# its floor's, which is what its C++ run-time may cost, and over its
# <iostream> floor's, which is what the program itself adds to what
# <iostream> costs at start. The run-time's start is much the same work on
# every target, 50,000 to 90,000 instructions, so the first ratio is highest
# where the floor is smallest: the plain static ones, which have no
# relocating of their own to do. Almost all of it is <iostream>'s, so no goal
# for the first could be below the program's <iostream> floor over its
# floor. Held against qemu's counts, each is a little above what it
# measured (bench/measure.py on 2027-01-04).
GOALS = {"amd64": (4.75, 1.15), "arm64": (5.5, 1.15), "armhf": (12.0, 1.25),
         "i386": (5.5, 1.15), "riscv64": (12.5, 1.25), "s390x": (11.0, 1.25)}

SHELL_LOOP = 'a=10; while [ "$a" -lt 20 ]; do printf "value of a: %d\\n" "$a"; a=$((a + 1)); done'


class Program:
    def __init__(self, name, argv, floor):
        self.name, self.argv, self.floor = name, argv, floor


def stage(text):
    print(f"bench/measure.py: {text}", file=sys.stderr, flush=True)


def quiet(*command, **options):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **options)


def build_preset(name, *options):
    """Builds the default preset in a folder of the benchmark's own, leaving the
    developer's build/default alone; returns the folder."""
    folder = os.path.join(WORK, name)
    quiet("cmake", "--preset", "default", "-B", folder, "-DBUILD_TESTING=OFF", *options, cwd=ROOT)
    quiet("cmake", "--build", folder)
    quiet("cmake", "--build", folder, "--target", *FLOOR_TARGETS)
    return folder


def plain_floor(compiler, path, *options):
    """The floor with COMPILER's own defaults and OPTIONS."""
    quiet(compiler, "-O2", "-s", *options, "-x", "c", FLOOR_SOURCE, "-o", path)
    return path


def build():
    """Returns the programs to measure, and an unstripped twin of the tarball's
    for the profile. The twin's path is as long as the program's: the C
    library's start-up work shifts by a few instructions with the length of
    the program's path, which it finds on the stack."""
    os.makedirs(WORK, exist_ok=True)
    stage("building the default preset, and a twin with its symbols")
    release = build_preset("release")
    unstripped = os.path.join(build_preset("symbols", "-DCOUNTLOOP_STRIP=OFF"), "countloop")

    stage("building the plain floors and the textbook build")
    static_floor = plain_floor("gcc", os.path.join(WORK, "floor-static"), "-static")
    dynamic_floor = plain_floor("gcc", os.path.join(WORK, "floor-shared"))
    textbook = os.path.join(WORK, "textbook")
    quiet("g++", "-O2", "main.cpp", "posix/console_title.cpp", "-o", textbook, cwd=ROOT)

    shell = shutil.which("dash") or shutil.which("sh")
    programs = [
        Program("tarball floor", [os.path.join(release, "bench", "countloop-floor")],
                "tarball floor"),
        Program("debian floor", [os.path.join(release, "bench", "countloop-floor-debian")],
                "debian floor"),
        Program("static floor", [static_floor], "static floor"),
        Program("dynamic floor", [dynamic_floor], "dynamic floor"),
        Program("tarball", [os.path.join(release, "countloop")], "tarball floor"),
        Program("debian", [os.path.join(release, "debian-program", "countloop")], "debian floor"),
        Program("textbook", [textbook], "dynamic floor"),
        Program("seq", [shutil.which("seq"), "-f", "value of a: %g", "10", "19"], "dynamic floor"),
        Program(f"{os.path.basename(shell)} printf", [shell, "-c", SHELL_LOOP], "dynamic floor"),
    ]
    return programs, unstripped


def emulator(row):
    """The qemu-user program that runs ROW's target: this machine's own
    target's too, named for its processor, for a count made as the others'
    are."""
    return f"qemu-{row['cpu']}" if row["qemu"] == "-" else row["qemu"]


def compiler(row):
    return "gcc" if row["qemu"] == "-" else row["triplet"] + "-gcc"


def emulated_targets():
    """The rows of the table the benchmark can build and run under qemu-user
    here, this machine's own among them, as the default preset's build read
    it."""
    rows = facts.load(os.path.join(WORK, "release")).targets
    usable = [row for row in rows if shutil.which(compiler(row)) and shutil.which(emulator(row))]
    for row in rows:
        if row not in usable:
            stage(f"leaving out {row['name']} under qemu-user: {compiler(row)} or "
                  f"{emulator(row)} is missing")
    return usable


def build_target(row):
    """ROW's target's programs, by the names of report.TARGET_PROGRAMS: the
    tarball's program, its floors linked as it is, and the plain static floor
    of the target's compiler."""
    if row["qemu"] == "-":
        folder = os.path.join(WORK, "release")
        static_floor = os.path.join(WORK, "floor-static")
    else:
        folder = os.path.join(WORK, row["preset"])
        quiet("cmake", "--preset", row["preset"], "-B", folder, "-DBUILD_TESTING=OFF", cwd=ROOT)
        quiet("cmake", "--build", folder, "--target", "countloop", FLOOR_TARGETS[0],
              FLOOR_TARGETS[2])
        static_floor = plain_floor(compiler(row), os.path.join(WORK, f"floor-static-{row['name']}"),
                                   "-static")
    return dict(zip(report.TARGET_PROGRAMS, (
        os.path.join(folder, "countloop"), os.path.join(folder, "bench", FLOOR_TARGETS[0]),
        os.path.join(folder, "bench", FLOOR_TARGETS[2]), static_floor)))


def emulated(row, program, *qemu_options):
    """Runs PROGRAM once under ROW's emulator; returns its output."""
    return subprocess.run([emulator(row), "-L", "/usr/" + row["triplet"], *qemu_options, program],
                          env={}, stdin=subprocess.DEVNULL, capture_output=True,
                          start_new_session=True, check=True).stdout


def emulated_instructions(row, program):
    """Instructions of one run under ROW's emulator: with one instruction a
    block and blocks unchained, its exec log has a line for each."""
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "exec.log")
        emulated(row, program, "-singlestep", "-d", "nochain,exec", "-D", log)
        with open(log, "rb") as f:
            return sum(1 for line in f if line.startswith(b"Trace "))


def count_target(row, wanted):
    """ROW's target's programs built, checked and counted under its
    qemu-user; WANTED is what the programs print."""
    stage(f"building {row['preset']}'s programs and counting their instructions under "
          f"{emulator(row)}")
    checks.check_counter(lambda path: emulated_instructions(row, path), compiler(row), row["cpu"],
                         WORK, emulator(row))
    built = build_target(row)
    checks.check_linked_alike([(built["tarball"], built[floor])
                               for floor in ("floor", "iostream floor")])
    printing = ("tarball", "floor", "static floor")
    checks.check_same_output({built[name]: emulated(row, built[name]) for name in printing}
                             | {"the ten lines": wanted})
    checks.check_same_output({built["iostream floor"]: emulated(row, built["iostream floor"]),
                              "nothing": b""})
    return report.TargetCounts(row["name"], row["link"], emulator(row),
                               {name: emulated_instructions(row, path)
                                for name, path in built.items()},
                               GOALS.get(row["name"]))


def check_output(programs):
    checks.check_same_output({
        program.name: subprocess.run(program.argv, env={}, capture_output=True,
                                     start_new_session=True, check=True).stdout
        for program in programs})


def callgrind(argv, keep=None):
    """User-space instructions of one run, and the profile file if asked for."""
    with tempfile.TemporaryDirectory() as tmp:
        out = keep or os.path.join(tmp, "callgrind.out")
        log = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", *argv],
                             env={}, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True, start_new_session=True,
                             check=True).stderr
    return int(re.search(r"Collected : (\d+)", log).group(1))


def top_functions(profile, count):
    report = subprocess.run(["callgrind_annotate", profile], capture_output=True, text=True,
                            check=True).stdout
    rows = re.findall(r"^\s*([\d,]+) \([ \d.]+%\)\s+\S*?:(.+?) \[", report, re.MULTILINE)
    return [(int(ir.replace(",", "")), name) for ir, name in rows[:count]]


def spawn_once(argv, null):
    """Seconds from spawn to reaped."""
    actions = [(os.POSIX_SPAWN_DUP2, null, fd) for fd in (0, 1, 2)]
    start = time.monotonic_ns()
    pid = os.posix_spawn(argv[0], argv, {}, file_actions=actions, setsid=True)
    _, status = os.waitpid(pid, 0)
    elapsed = time.monotonic_ns() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv[0]} failed")
    return elapsed / 1e9


def wall_times(programs, rounds):
    """Runs the programs in turn, round after round, so that whatever else the
    machine does falls on all of them alike."""
    times = {program.name: [] for program in programs}
    null = os.open(os.devnull, os.O_RDWR)
    for round_number in range(rounds):
        shift = round_number % len(programs)
        for program in programs[shift:] + programs[:shift]:
            times[program.name].append(spawn_once(program.argv, null))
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


def peak_resident_kib(argv):
    """The program's own high-water mark, read as it exits. The rusage of a
    spawned child would also count the memory of whoever spawned it."""
    path = argv[0]
    pid = os.fork()
    if pid == 0:
        try:
            null = os.open(os.devnull, os.O_RDWR)
            os.setsid()
            ptrace(PTRACE_TRACEME, "PTRACE_TRACEME")
            for fd in (0, 1, 2):
                os.dup2(null, fd)
            os.execve(path, argv, {})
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


def targets():
    """The table's rows, before anything is built, asked of its reader by
    column name."""
    columns = ["name", "preset", "triplet", "cpu", "rpm", "qemu", "link", "machine"]
    listed = subprocess.run(["cmake", "-DCOLUMNS=" + ";".join(columns), "-P", "cmake/Targets.cmake"],
                            cwd=ROOT, capture_output=True, text=True, check=True).stdout
    return [dict(zip(columns, line.split())) for line in listed.splitlines()]


def native_target():
    """The row of the table for the machine the benchmark runs on, as the
    default preset's build read it."""
    return next(row for row in facts.load(os.path.join(WORK, "release")).targets
                if row["qemu"] == "-")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="a short run, to see that it works")
    parser.add_argument("--rounds", type=int, help="runs of each program for the wall time")
    options = parser.parse_args()
    rounds = options.rounds or (20 if options.quick else 3000)

    for tool in ("cmake", "gcc", "g++", "valgrind", "callgrind_annotate", "seq", "readelf"):
        if shutil.which(tool) is None:
            sys.exit(f"bench/measure.py needs {tool}")

    programs, unstripped = build()
    native = native_target()
    stage("checking that callgrind counts instructions")
    checks.check_counter(lambda path: callgrind([path]), "gcc", native["cpu"], WORK, "callgrind",
                         end_left_out=True)
    by_name = {program.name: program for program in programs}
    stage("checking that each program is linked as its floor, and prints the same bytes")
    checks.check_linked_alike([(program.argv[0], by_name[program.floor].argv[0])
                               for program in programs])
    check_output(programs)
    wanted = subprocess.run(programs[0].argv, env={}, capture_output=True, check=True).stdout
    instructions = {}
    for program in programs:
        stage(f"counting the instructions of {program.name}")
        instructions[program.name] = callgrind(program.argv)
    target_counts = [count_target(row, wanted) for row in emulated_targets()]
    # This machine's target by callgrind too, beside qemu's count of it.
    # Its goals are held against qemu's row, which it follows.
    qemu_row = next((row for row in target_counts if row.target == native["name"]), None)
    counts = {name: callgrind([path]) for name, path in build_target(native).items()}
    callgrind_row = report.TargetCounts(native["name"], native["link"], "callgrind", counts,
                                        qemu_row.counter if qemu_row else None)
    target_counts.insert(target_counts.index(qemu_row) + 1 if qemu_row else 0, callgrind_row)
    stage("profiling the tarball's program through its twin")
    profile = os.path.join(WORK, "countloop.callgrind")
    profiled = callgrind([unstripped], keep=profile)
    stage(f"timing {rounds} rounds of all {len(programs)} programs")
    times = wall_times(programs, rounds)
    stage("reading each program's peak memory")
    memory = {program.name: peak_resident_kib(program.argv) for program in programs}

    print(f"Measured {machine()}; {rounds} runs of each for the wall time.\n")
    sizes = {program.name: os.path.getsize(program.argv[0]) for program in programs}
    print("\n".join(report.programs_table(programs, instructions, times, memory, sizes)))

    print("\nEach target's tarball program over its floor, linked as it is, over its "
          "<iostream> floor and over the plain static floor, in instructions, with the goals "
          "for the first two; a goal \"by\" a counter is held against that counter's row:\n")
    print("\n".join(report.targets_table(target_counts)))
    if qemu_row:
        print(f"\nOn {native['name']} the goals are held against {qemu_row.counter}'s counts, "
              "as on every other target. Under callgrind the programs start with valgrind's own "
              "environment (LD_LIBRARY_PATH, LD_PRELOAD, GLIBCXX_FORCE_NEW, PWD), which the C "
              "library's start reads through, on a processor of valgrind's make, whose caches it "
              "probes otherwise: callgrind's static floor is "
              f"{callgrind_row.counts['static floor'] - qemu_row.counts['static floor']:,} "
              "instructions above qemu's.")

    print(f"\nWhere the tarball's instructions go, function by function, from its unstripped "
          f"twin ({profiled:,} instructions):\n")
    print("| instructions | function |")
    print("| ---: | --- |")
    for ir, name in top_functions(profile, 8):
        print(f"| {ir:,} | `{name}` |")
    return 0


if __name__ == "__main__":
    sys.exit(main())

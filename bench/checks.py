"""What the benchmark checks before it trusts a figure: that each floor is
linked as the program it stands beside, that a counter counts instructions
and not blocks, and that the programs print the same bytes."""

import os
import subprocess
import sys

from pylib.c_locale import c_locale

# A program that counts N down to 0, a nop and the count a turn, and exits,
# in each processor's instructions, by the processor column of
# cmake/targets.txt: the instructions before the loop (N in {n}), the loop's,
# and the exit's, one instruction a line, so that the count of one run is
# known before it runs. Its loop makes an emulator that chains its blocks
# leave most of them out of its log.
KNOWN_PROGRAM = {
    "x86_64": (["mov ${n}, %ecx"], ["nop", "dec %ecx", "jnz 1b"],
               ["mov $60, %eax", "xor %edi, %edi", "syscall"]),
    "aarch64": (["mov x1, #{n}"], ["nop", "subs x1, x1, #1", "b.ne 1b"],
                ["mov x8, #93", "mov x0, #0", "svc #0"]),
    "armv7l": (["movw r1, #{n}"], ["nop", "subs r1, r1, #1", "bne 1b"],
               ["mov r7, #1", "mov r0, #0", "svc #0"]),
    "i686": (["mov ${n}, %ecx"], ["nop", "dec %ecx", "jnz 1b"],
             ["mov $1, %eax", "xor %ebx, %ebx", "int $0x80"]),
    "riscv64": (["li a1, {n}"], ["nop", "addi a1, a1, -1", "bnez a1, 1b"],
                ["li a7, 93", "li a0, 0", "ecall"]),
    "s390x": (["lghi %r1, {n}"], ["nop", "brctg %r1, 1b"], ["lghi %r2, 0", "svc 1"]),
}
# Turns of the two known programs: a single instruction loads each on every
# processor above (riscv64's li takes two from 2048).
TURNS = (500, 1500)


def linking(path):
    """How PATH is linked, in the two respects a start's cost turns on: a
    dynamic loader or none, and position-independent or at a fixed
    address."""
    result = subprocess.run(["readelf", "--wide", "--file-header", "--program-headers", path],
                            capture_output=True, text=True, env=c_locale())
    if result.returncode != 0:
        sys.exit(f"bench: readelf cannot read {path}: {result.stderr.strip()}")
    loader = "a dynamic loader" if "Requesting program interpreter" in result.stdout else "no loader"
    fixed = "Type:                              EXEC" in result.stdout
    return f"{loader}, {'a fixed address' if fixed else 'position-independent'}"


def check_linked_alike(pairs):
    """Stops the benchmark where a program and its floor are linked
    differently: their ratio would then measure the linking, not the C++
    run-time. PAIRS holds (program, floor) paths."""
    differ = [f"  {program}: {linking(program)}\n  {floor}: {linking(floor)}"
              for program, floor in pairs if linking(program) != linking(floor)]
    if differ:
        sys.exit("bench: a program and its floor are linked differently:\n" + "\n".join(differ))


def check_same_output(outputs):
    """Stops the benchmark where the programs did not all print the same
    bytes; OUTPUTS maps each program's name to what it printed."""
    if len(set(outputs.values())) != 1:
        shown = "\n".join(f"  {name}: {output!r}" for name, output in outputs.items())
        sys.exit(f"bench: the programs disagree on their output:\n{shown}")


def build_known_program(compiler, cpu, turns, path):
    """Builds, with COMPILER, the known program for CPU, of TURNS turns;
    returns the number of instructions one run of it executes."""
    before, loop, end = KNOWN_PROGRAM[cpu]
    lines = [".globl _start", '.type _start, "function"', "_start:",
             *(line.format(n=turns) for line in before), "1:", *loop, *end]
    source = path + ".c"
    with open(source, "w") as f:
        f.write("__asm__(" + "".join(f'"{line}\\n"'.replace('"function"', '\\"function\\"')
                                     for line in lines) + ");\n")
    subprocess.run([compiler, "-nostdlib", "-static", "-o", path, source], check=True,
                   capture_output=True)
    os.remove(source)
    return len(before) + turns * len(loop) + len(end)


def check_counter(count, compiler, cpu, folder, name, end_left_out=False):
    """Stops the benchmark unless COUNT, a function of a program's path that
    returns its count, counts the instructions of the known programs: their
    counts must differ by exactly what the programs' do, and each must be
    exact, or with END_LEFT_OUT short by no more than the exit's instructions,
    the last block, which callgrind leaves out."""
    counts = []
    for turns in TURNS:
        path = os.path.join(folder, f"known-{cpu}-{turns}")
        known = build_known_program(compiler, cpu, turns, path)
        counts.append((known, count(path)))
        os.remove(path)
    most_short = len(KNOWN_PROGRAM[cpu][2]) if end_left_out else 0
    (small, small_count), (large, large_count) = counts
    if (large_count - small_count != large - small
            or not 0 <= small - small_count <= most_short):
        sys.exit(f"bench: {name} does not count instructions: it counts {small_count:,} and "
                 f"{large_count:,} for programs of {small:,} and {large:,}")

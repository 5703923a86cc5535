#!/usr/bin/env python3
"""Checks how countloop was linked, from its ELF headers.

    elf.py --link static-pie|static|dynamic|cxx --machine N|any --stripped 1|0 PROGRAM

static-pie and static expect the run-time linked in, the first into a
position-independent program, the second at a fixed address; dynamic
expects the C and C++ run-time as shared libraries, as a distribution
builds it; cxx expects the C++ run-time linked in and the C library's
shared libraries only, as the Debian package's program has them. N is the
ELF header's e_machine, the processor the program is for.
"""


import os
import re
import subprocess
import sys

from pylib.c_locale import c_locale
from testlib.checklist import parse_arguments, report
from testlib.elf_header import elf_identity


def readelf(*args):
    return subprocess.run(["readelf", "--wide", *args], check=True, capture_output=True,
                          text=True, env=c_locale()).stdout


def main():
    options = parse_arguments("link", "machine")
    if options.link not in ("static-pie", "static", "dynamic", "cxx"):
        sys.exit(f"--link takes static-pie, static, dynamic or cxx, not {options.link!r}")

    header = readelf("--file-header", options.program)
    segments = readelf("--program-headers", options.program)
    dynamic = readelf("--dynamic", options.program)
    sections = readelf("--section-headers", options.program)
    stack = next(line for line in segments.splitlines() if "GNU_STACK" in line)

    # At a fixed address, a static program has nothing left to bind at start.
    fixed = options.link == "static"
    checks = [
        ("a fixed address" if fixed else "position-independent",
         ("EXEC (Executable file)" if fixed else "DYN (Position-Independent Executable file)")
         in header),
        ("read-only relocations", "GNU_RELRO" in segments),
        ("bound at start",
         fixed or "BIND_NOW" in dynamic or "NOW" in dynamic.split("FLAGS_1")[-1]),
        ("stack not executable", stack.split()[-2] == "RW"),
        ("stripped" if options.stripped else "symbols kept",
         (" .symtab " in sections) != options.stripped),
    ]
    if options.machine != "any":
        machine = elf_identity(options.program)[2]
        checks.append((f"e_machine {options.machine}, not {machine}",
                       str(machine) == options.machine))
    static = options.link in ("static-pie", "static")
    checks += [
        ("no dynamic loader" if static else "a dynamic loader",
         ("INTERP" in segments) != static),
        ("no shared libraries" if static else "shared libraries",
         ("(NEEDED)" in dynamic) != static),
    ]
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", dynamic)
    if options.link == "dynamic":
        checks.append(("the C++ library shared, among " + ", ".join(needed),
                       "libc.so.6" in needed
                       and any(name.startswith("libstdc++.so.") for name in needed)))
    if options.link == "cxx":
        # The C library's own, and its dynamic loader, whatever the machine
        # calls it: the one the program asks for.
        loader = re.search(r"Requesting program interpreter: (\S+?)\]", segments)
        own = {"libc.so.6", "libm.so.6"} | ({os.path.basename(loader.group(1))} if loader else set())
        checks.append(("only the C library's shared libraries, not " + ", ".join(needed),
                       "libc.so.6" in needed and set(needed) <= own))
    if options.link in ("dynamic", "cxx"):
        # A stripped static program shows no trace of it; a dynamic one
        # imports the C library's handler of a smashed stack.
        checks.append(("the stack protector",
                       "__stack_chk_fail" in readelf("--dyn-syms", options.program)))
    return report(checks)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks how countloop was linked, from its ELF headers.

    check_elf.py --static ON|OFF|AUTO|CXX --stripped 1|0 PROGRAM

ON expects the run-time linked in, OFF expects shared libraries, and AUTO,
which allows either, checks neither. CXX expects the C++ run-time linked in
and the C library's shared libraries only, as the Debian package's program
has them.
"""

import re
import subprocess
import sys

from checklist import parse_arguments, report


def readelf(*args):
    return subprocess.run(["readelf", "--wide", *args], check=True, capture_output=True,
                          text=True).stdout


def main():
    options = parse_arguments("static")
    if options.static not in ("ON", "OFF", "AUTO", "CXX"):
        sys.exit(f"--static takes ON, OFF, AUTO or CXX, not {options.static!r}")

    header = readelf("--file-header", options.program)
    segments = readelf("--program-headers", options.program)
    dynamic = readelf("--dynamic", options.program)
    sections = readelf("--section-headers", options.program)
    stack = next(line for line in segments.splitlines() if "GNU_STACK" in line)

    checks = [
        ("position-independent", "DYN (Position-Independent Executable file)" in header),
        ("read-only relocations", "GNU_RELRO" in segments),
        ("bound at start", "BIND_NOW" in dynamic or "NOW" in dynamic.split("FLAGS_1")[-1]),
        ("stack not executable", stack.split()[-2] == "RW"),
        ("stripped" if options.stripped else "symbols kept",
         (" .symtab " in sections) != options.stripped),
    ]
    if options.static != "AUTO":
        static = options.static == "ON"
        checks += [
            ("no dynamic loader" if static else "a dynamic loader",
             ("INTERP" in segments) != static),
            ("no shared libraries" if static else "shared libraries",
             ("(NEEDED)" in dynamic) != static),
        ]
    if options.static == "CXX":
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", dynamic)
        checks.append(("only the C library's shared libraries, not " + ", ".join(needed),
                       "libc.so.6" in needed
                       and all(re.fullmatch(r"libc\.so\.6|ld-linux.*\.so\.\d", name)
                               for name in needed)))
    if options.static in ("OFF", "CXX"):
        # A stripped static program shows no trace of it; a dynamic one
        # imports the C library's handler of a smashed stack.
        checks.append(("the stack protector",
                       "__stack_chk_fail" in readelf("--dyn-syms", options.program)))
    return report(checks)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks how countloop was linked, from its ELF headers.

    check_elf.py --static ON|OFF --stripped 1|0 PROGRAM
"""

import argparse
import subprocess
import sys


def readelf(*args):
    return subprocess.run(["readelf", "--wide", *args], check=True, capture_output=True,
                          text=True).stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--static", required=True)
    parser.add_argument("--stripped", required=True)
    parser.add_argument("program")
    options = parser.parse_args()
    static = options.static.upper() in ("ON", "1", "TRUE", "YES")
    stripped = options.stripped == "1"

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
        ("no dynamic loader" if static else "a dynamic loader", ("INTERP" in segments) != static),
        ("no shared libraries" if static else "shared libraries", ("(NEEDED)" in dynamic) != static),
        ("stripped" if stripped else "symbols kept", (" .symtab " in sections) != stripped),
    ]
    failed = [name for name, ok in checks if not ok]
    for name in failed:
        print(f"expected {name}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

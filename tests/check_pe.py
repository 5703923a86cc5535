#!/usr/bin/env python3
"""Checks how countloop.exe was linked, from its PE headers.

    check_pe.py --objdump OBJDUMP --stripped 1|0 PROGRAM

A 32-bit console program that imports only KERNEL32.dll and msvcrt.dll (both
on every Windows), SetConsoleTitleA among them, with ASLR and DEP on.
"""

import re
import subprocess
import sys

from checklist import parse_arguments, report

DYNAMIC_BASE = 0x0040
NX_COMPAT = 0x0100


def main():
    options = parse_arguments("objdump")

    headers = subprocess.run([options.objdump, "-p", options.program], check=True,
                             capture_output=True, text=True).stdout
    dlls = sorted(re.findall(r"DLL Name: (\S+)", headers))
    traits = int(re.search(r"DllCharacteristics\s+([0-9a-f]+)", headers).group(1), 16)
    kernel32 = headers.split("DLL Name: KERNEL32.dll")[-1].split("DLL Name:")[0]

    checks = [
        ("PE32 for i386", "file format pei-i386" in headers and "(PE32)" in headers),
        ("console subsystem", "(Windows CUI)" in headers),
        ("imports KERNEL32.dll and msvcrt.dll only", dlls == ["KERNEL32.dll", "msvcrt.dll"]),
        ("SetConsoleTitleA imported", re.search(r"\bSetConsoleTitleA\b", kernel32) is not None),
        ("dynamic base (ASLR)", traits & DYNAMIC_BASE != 0),
        ("relocations kept for ASLR", "relocations stripped" not in headers),
        ("NX compatible (DEP)", traits & NX_COMPAT != 0),
        ("symbols stripped" if options.stripped else "symbols kept",
         ("symbols stripped" in headers) == options.stripped),
    ]
    status = report(checks)
    if status:
        print(f"imports: {dlls}", file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main())

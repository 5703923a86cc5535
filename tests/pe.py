#!/usr/bin/env python3
"""Checks how countloop.exe was linked, from its PE headers, and what it
says of itself, from its resources.

    pe.py --objdump OBJDUMP --windres WINDRES --version VERSION --copyright TEXT
                --stripped 1|0 PROGRAM

A 32-bit console program that imports only KERNEL32.dll and msvcrt.dll (both
on every Windows), SetConsoleTitleA among them, with ASLR and DEP on, aware
of terminal servers; its version resource names it and its version, and its
manifest asks for no elevation and names Windows 7 to 11.
"""

import re
import subprocess
import sys

from pylib.c_locale import c_locale
from testlib.checklist import answer, parse_arguments

DYNAMIC_BASE = 0x0040
NX_COMPAT = 0x0100
TERMINAL_SERVER_AWARE = 0x8000

SUPPORTED_OS = {
    "Windows 7": "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
    "Windows 8": "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
    "Windows 8.1": "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
    "Windows 10 and 11": "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
}


def resource_checks(windres, program, version, copyright):
    """The version resource and the manifest, as windres reads them back."""
    # windres fails on a program with no resources at all; every check below
    # then fails too.
    rc = subprocess.run([windres, "-i", program, "-O", "rc"], capture_output=True,
                        text=True).stdout
    strings = dict(re.findall(r'VALUE "(\w+)", "([^"]*)"', rc))
    numbers = ", ".join(version.split(".") + ["0"])
    manifest = "".join(re.findall(r'^\s*"(.*)\\n"$', rc, re.MULTILINE)).replace('""', '"')
    wanted = {
        "ProductName": "countloop",
        "FileVersion": version,
        "ProductVersion": version,
        "LegalCopyright": copyright,
        "OriginalFilename": "countloop.exe",
        "InternalName": "countloop",
    }
    checks = [(f"{name} {value!r} (found {strings.get(name)!r})", strings.get(name) == value)
              for name, value in wanted.items()]
    checks += [
        ("a FileDescription", bool(strings.get("FileDescription"))),
        (f"FILEVERSION {numbers}", f"FILEVERSION {numbers}" in rc),
        (f"PRODUCTVERSION {numbers}", f"PRODUCTVERSION {numbers}" in rc),
        ("a manifest that runs it as the user who starts it",
         '<requestedExecutionLevel level="asInvoker"' in manifest),
    ]
    checks += [(f"the manifest names {name}", f'<supportedOS Id="{guid}"/>' in manifest)
               for name, guid in SUPPORTED_OS.items()]
    return checks


def main():
    options = parse_arguments("objdump", "windres", "version", "copyright")

    headers = subprocess.run([options.objdump, "-p", options.program], check=True,
                             capture_output=True, text=True, env=c_locale()).stdout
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
        ("terminal-server aware", traits & TERMINAL_SERVER_AWARE != 0),
        ("symbols stripped" if options.stripped else "symbols kept",
         ("symbols stripped" in headers) == options.stripped),
    ]
    checks += resource_checks(options.windres, options.program, options.version,
                              options.copyright)
    failed = [f"expected {name}" for name, passed in checks if not passed]
    return answer(failed + [f"the imports are {dlls}"] if failed else [])


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks how one of countloop's programs was linked, from its PE headers,
and what it says of itself, from its resources.

    pe.py --objdump OBJDUMP --name countloop|user-path --version VERSION
          --copyright TEXT --company NAME --icon ICO --stripped 1|0 PROGRAM

A 32-bit console program with ASLR and DEP on, aware of terminal servers:
countloop.exe imports only KERNEL32.dll and msvcrt.dll (both on every
Windows), SetConsoleTitleA among them; the installer's helper, user-path.exe,
imports ADVAPI32.dll too, for the registry, and USER32.dll, to tell programs
that PATH changed, and has a stack protector. Its version resource names it,
its maker and its version, its icon is countloop's (the .ico ICO), and its
manifest asks for no elevation and names Windows 7 to 11.
"""

import re
import struct
import subprocess
import sys

from pylib.c_locale import c_locale
from pylib.pe_resources import imports, resources, version_strings
from testlib.checklist import answer, parse_arguments
from testlib.program_resources import resource_failures

DYNAMIC_BASE = 0x0040
NX_COMPAT = 0x0100
TERMINAL_SERVER_AWARE = 0x8000

SUPPORTED_OS = {
    "Windows 7": "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
    "Windows 8": "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
    "Windows 8.1": "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
    "Windows 10 and 11": "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
}


MANIFEST = 24

# The DLLs each program may import.
IMPORTS = {"countloop": ["KERNEL32.dll", "msvcrt.dll"],
           "user-path": ["ADVAPI32.dll", "KERNEL32.dll", "USER32.dll", "msvcrt.dll"]}


def resource_checks(options):
    """The version resource, the icon and the manifest."""
    numbers = ", ".join(options.version.split(".") + ["0"])
    wanted = {
        "ProductName": "countloop",
        "CompanyName": options.company,
        "FileVersion": options.version,
        "ProductVersion": options.version,
        "LegalCopyright": options.copyright,
        "OriginalFilename": f"{options.name}.exe",
        "InternalName": options.name,
    }
    checks = [(failure, False)
              for failure in resource_failures(options.program, wanted, options.icon)]
    with open(options.program, "rb") as f:
        data = f.read()
    found = resources(data)
    fixed = next((value for key, value in found.items() if key[0] == 16), b"")
    # VS_FIXEDFILEINFO, after its signature and its own version: the file's
    # version, then the product's, each as two 32-bit halves of two parts.
    at = fixed.find(b"\xbd\x04\xef\xfe")
    halves = struct.unpack_from("<4I", fixed, at + 8) if at >= 0 else (0,) * 4
    parts = [(half >> shift) & 0xFFFF for half in halves for shift in (16, 0)]
    versions = {"FILEVERSION": ", ".join(map(str, parts[:4])),
                "PRODUCTVERSION": ", ".join(map(str, parts[4:]))}
    manifest = b"".join(value for key, value in found.items() if key[0] == MANIFEST).decode(
        errors="replace")
    checks += [
        ("a FileDescription", bool(version_strings(data).get("FileDescription"))),
        ("a manifest that runs it as the user who starts it",
         '<requestedExecutionLevel level="asInvoker"' in manifest),
    ]
    checks += [(f"{name} {numbers} (found {found_numbers})", found_numbers == numbers)
               for name, found_numbers in versions.items()]
    checks += [(f"the manifest names {name}", f'<supportedOS Id="{guid}"/>' in manifest)
               for name, guid in SUPPORTED_OS.items()]
    return checks


def main():
    options = parse_arguments("objdump", "name", "version", "copyright", "company", "icon")

    headers = subprocess.run([options.objdump, "-p", options.program], check=True,
                             capture_output=True, text=True, env=c_locale()).stdout
    dlls = sorted(re.findall(r"DLL Name: (\S+)", headers))
    traits = int(re.search(r"DllCharacteristics\s+([0-9a-f]+)", headers).group(1), 16)
    kernel32 = headers.split("DLL Name: KERNEL32.dll")[-1].split("DLL Name:")[0]

    checks = [
        ("PE32 for i386", "file format pei-i386" in headers and "(PE32)" in headers),
        ("console subsystem", "(Windows CUI)" in headers),
        (f"imports {' and '.join(IMPORTS[options.name])} only", dlls == IMPORTS[options.name]),
        ("dynamic base (ASLR)", traits & DYNAMIC_BASE != 0),
        ("relocations kept for ASLR", "relocations stripped" not in headers),
        ("NX compatible (DEP)", traits & NX_COMPAT != 0),
        ("terminal-server aware", traits & TERMINAL_SERVER_AWARE != 0),
        ("symbols stripped" if options.stripped else "symbols kept",
         ("symbols stripped" in headers) == options.stripped),
    ]
    if options.name == "countloop":
        checks.append(("SetConsoleTitleA imported",
                       re.search(r"\bSetConsoleTitleA\b", kernel32) is not None))
    else:
        # The stack protector's canary is set up from CryptGenRandom, which
        # nothing else in the helper calls.
        with open(options.program, "rb") as f:
            advapi32 = imports(f.read()).get("ADVAPI32.dll", [])
        checks.append(("a stack protector, its canary from CryptGenRandom",
                       "CryptGenRandom" in advapi32))
    checks += resource_checks(options)
    failed = [f"expected {name}" for name, passed in checks if not passed]
    return answer(failed + [f"the imports are {dlls}"] if failed else [])


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Traces countloop.exe under Wine and checks its calls into KERNEL32.

    check_wine_trace.py WINE PROGRAM

The caption must be set once, with the site's name, before the first line is
written, and each line must go out as a WriteFile of its own: sixteen bytes,
"value of a: NN" and CR LF.
"""

import os
import re
import subprocess
import sys
import tempfile

CALL = re.compile(r"Call KERNEL32\.(SetConsoleTitleA|WriteFile)\((.*)\) ret=")


def describe(name, args):
    """The caption as quoted in the trace, or the length of the write."""
    if name == "SetConsoleTitleA":
        return name, args[args.index('"'):]
    return name, f"{int(args.split(',')[2], 16)} bytes"


def main():
    wine, program = sys.argv[1:3]
    env = dict(os.environ, WINEDEBUG="+relay")
    # A regular file, not /dev/null: msvcrt takes NUL for a character device
    # and writes to it unbuffered, a byte at a time.
    with tempfile.TemporaryFile() as out:
        trace = subprocess.run([wine, program], stdout=out, stderr=subprocess.PIPE, env=env,
                               stdin=subprocess.DEVNULL, text=True, timeout=60,
                               start_new_session=True).stderr
    actual = [describe(*match.groups()) for match in map(CALL.search, trace.splitlines()) if match]

    wanted = [("SetConsoleTitleA", '"www.example.com"')] + [("WriteFile", "16 bytes")] * 10
    if actual != wanted:
        print(f"expected the calls {wanted}\nactual {actual}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

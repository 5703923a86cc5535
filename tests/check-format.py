#!/usr/bin/env python3
"""Checks the format check on C++ files made to fail it: in a checkout of
its own with the project's .clang-format, three tracked files as clang-format
writes them pass; each of them, the first, one in a folder and the last,
written otherwise in turn, fails the check, which names it and no other; and
--fix rewrites all three as clang-format would, after which the check passes.

    check-format.py

Exits 77 (skipped) where clang-format is missing.
"""

import os
import shutil
import subprocess
import sys

from testlib.checklist import SKIP, answer, checkout_of, expecting, scratch

CHECK = ["scripts/check-format.sh", ".clang-format"]
# Each file, as clang-format writes it and otherwise.
FILES = {
    "a.cpp": ("int main()\n{\n    return 0;\n}\n", "int  main ( ) {return 0;}\n"),
    "sub/b.h": ("#pragma once\n\nint twice(int value);\n",
                "#pragma once\n\nint twice (int value) ;\n"),
    "z.cpp": ('#include "sub/b.h"\n\nint twice(int value)\n{\n    return 2 * value;\n}\n',
              '#include "sub/b.h"\n\nint twice(int value) { return 2*value; }\n'),
}


def check(checkout, *options):
    script = os.path.join(checkout, "scripts", "check-format.sh")
    result = subprocess.run(["bash", script, *options], capture_output=True, text=True,
                            stdin=subprocess.DEVNULL, timeout=120)
    return result.returncode, result.stdout + result.stderr


def named(said):
    """The files the check's words name."""
    return sorted(name for name in FILES if f"{name}:" in said)


def main():
    missing = [tool for tool in ("clang-format", "git") if shutil.which(tool) is None]
    if missing:
        print(f"missing {', '.join(missing)}")
        return SKIP
    failures = []
    expect = expecting(failures)
    with scratch() as folder:
        checkout = checkout_of(os.path.join(folder, "checkout"), CHECK,
                               [(name, right) for name, (right, _) in FILES.items()])
        status, said = check(checkout)
        expect("the check of files as clang-format writes them", (status, said), (0, ""))
        for name, (right, wrong) in FILES.items():
            checkout_of(checkout, [], [(name, wrong)])
            status, said = check(checkout)
            expect(f"the check's exit status, {name} written otherwise", status, 1)
            expect(f"the files it names, {name} written otherwise", named(said), [name])
            checkout_of(checkout, [], [(name, right)])
        checkout_of(checkout, [], [(name, wrong) for name, (_, wrong) in FILES.items()])
        expect("--fix", check(checkout, "--fix"), (0, ""))
        for name, (right, _) in FILES.items():
            with open(os.path.join(checkout, name)) as f:
                expect(f"{name} after --fix", f.read(), right)
        expect("the check after --fix", check(checkout), (0, ""))
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Starts installers that call a plugin first, as the installer and its
uninstaller do, several at once and many times over, in a Wine prefix of
the test's own: each must exit 0, and %TEMP% hold nothing of theirs after.
Their plugins' folder is made as the installer's is, by
packaging/windows/plugins_folder.nsh; without it, one in about forty
starts of three exits 2 before its first line, NSIS's own folder taken by
another.

    plugins-folder.py MAKENSIS PLUGINS_FOLDER_NSH SCRATCH
"""

import os
import shutil
import subprocess
import sys

from testlib.checklist import SKIP, answer, expecting
from testlib.wine_prefix import WineFailed, fresh_prefix

# Installers started at once, and how many times: together they find the
# fault in nearly every run without the folder of their own.
AT_ONCE = 3
ROUNDS = 200

SCRIPT = """Unicode true
OutFile "first-plugin.exe"
RequestExecutionLevel user
SilentInstall silent
!include "plugins_folder.nsh"
Function .onInit
  !insertmacro OwnPluginsFolder
  System::Call 'kernel32::GetTickCount() i .r0'
FunctionEnd
Section
SectionEnd
"""


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    makensis, include, scratch = sys.argv[1:]
    if shutil.which("makensis") is None:
        print("makensis is not installed")
        return SKIP
    failures = []
    expect = expecting(failures)
    scratch = os.path.abspath(scratch)
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    try:
        shutil.copy(include, scratch)
        with open(os.path.join(scratch, "first-plugin.nsi"), "w") as f:
            f.write(SCRIPT)
        made = subprocess.run([makensis, "-V2", os.path.join(scratch, "first-plugin.nsi")],
                              capture_output=True, text=True)
        if made.returncode != 0:
            return answer([f"makensis exited {made.returncode}:\n{made.stdout}{made.stderr}"])
        programs = []
        for n in range(AT_ONCE):
            programs.append(os.path.join(scratch, f"first-plugin-{n}.exe"))
            shutil.copy(os.path.join(scratch, "first-plugin.exe"), programs[-1])
        with fresh_prefix(os.path.join(scratch, "prefix")) as wine:
            temporary = wine.unix_path(
                wine.run("wine", "cmd", "/c", "echo", "%TEMP%").stdout.decode().strip())
            before = sorted(os.listdir(temporary))
            statuses = {}
            for _ in range(ROUNDS):
                started = [subprocess.Popen(["wine", program], env=wine.env,
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL)
                           for program in programs]
                for process in started:
                    status = process.wait(timeout=60)
                    statuses[status] = statuses.get(status, 0) + 1
            wine.settle()
            expect(f"the exit statuses of {ROUNDS} times {AT_ONCE} started at once, and how many",
                   statuses, {0: ROUNDS * AT_ONCE})
            expect("what is new in %TEMP%", sorted(set(os.listdir(temporary)) - set(before)), [])
    except (WineFailed, subprocess.TimeoutExpired) as failure:
        failures.append(str(failure))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

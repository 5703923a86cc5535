"""What the Windows README.txt must be for a Windows user to read it: plain
text with CR LF line ends and short lines, no Markdown left, the program's
output, the commands that run, install, uninstall and verify it, with the
names the packages really have, and the installer's rules. The README.txt
check and the zip's check both hold it to this."""

import re

from testlib.checklist import LINES
from testlib.release import FACTS

MARKDOWN = {
    "a code fence": r"```",
    "a backtick": r"`",
    "a heading mark": r"(?m)^#",
    "a link": r"\]\(",
    "an HTML comment": r"<!--",
}


def commands():
    """Each shown as a line of its own, indented as a command is."""
    archive, installer = FACTS.zip, FACTS.installer
    return [
        f"cd {FACTS.zip_folder}",
        "countloop.exe",
        r".\countloop.exe",
        "countloop",
        f"start /wait {installer} /S",
        r'"%LOCALAPPDATA%\Programs\countloop\uninstall.exe" /S',
        f"certutil -hashfile {archive} SHA256",
        f"Get-FileHash {archive}",
        "winget install countloop.countloop",
        "scoop install countloop",
        f"Get-AuthenticodeSignature {installer}",
    ]


def readme_txt_failures(raw, version):
    """What is wrong with README.txt, given as bytes, for release VERSION."""
    failures = []
    if re.search(rb"(?<!\r)\n", raw) or b"\r\r" in raw:
        failures.append("line ends other than CR LF")
    text = raw.decode("ascii", errors="replace").replace("\r\n", "\n")
    failures += [f"{what} is left" for what, pattern in MARKDOWN.items() if re.search(pattern, text)]
    failures += [f"a line of {len(line)} characters: {line!r}" for line in text.splitlines()
                 if len(line) > 79]
    shown = [line[4:] for line in text.splitlines() if line.startswith("    ")]
    failures += [f"the command {command!r} is not shown" for command in commands()
                 if command not in shown]
    if "".join(f"    {line.decode()}\n" for line in LINES) not in text:
        failures.append("the output is not shown")
    if f"countloop {version}" not in text:
        failures.append(f"the version, {version}, is not given")
    # Only README.txt carries the installer's finer rules, so they must reach it.
    if "/D=" not in text or not re.search(r"^\| 2 \| .* \|$", text, re.MULTILINE):
        failures.append("the installer's rules, /D= and its table of exit statuses, are not given")
    return failures

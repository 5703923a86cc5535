"""Does what README.md and HACKING.md tell their readers to do, as the text
stands, and fails naming the document and line of each command that fails
and of each output shown that the command does not print.

    python3 -m scripts.run_docs CLONE [--list | --fail-on-skip]

With --list it only lists the blocks it would run and those it would not.
With --fail-on-skip a command also fails where a CTest run it made skipped a
test: where the project's install scripts ran, every test has its tools
(CI's check asks for that; a reader's machine may lack a tool).

CLONE is a fresh clone, which the commands build in and change. The rules a
block follows, which HACKING.md points to:

- a ```sh block runs in bash, from the top of CLONE; the blocks of one
  section share one shell, as a reader's terminal would;
- a ```bat block runs under Wine's cmd, a new cmd for each block, in a Wine
  prefix made for the check;
- the blocks of README.md's sections for users of the downloads (USERS)
  run in a folder that holds the packages, as a user who downloaded them
  would, after every other block has made them;
- a block whose first command NOT_RUN names, and a ```powershell block, are
  listed with the reason, not run; a block of another language than those
  known here fails, as a misspelt fence would otherwise be passed over;
- a ```text output block shows the last lines the block just before it, a
  command block, prints on standard output, exactly (line ends aside).

The commands' home folder is one of the check's own, and must hold nothing
afterwards but Wine's prefix, ~/.wine, which the README says is made there.
"""

import dataclasses
import difflib
import glob
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

from pylib import facts
from pylib.wine import prefix_environment, remove_server_folder

DOCUMENTS = ["README.md", "HACKING.md"]
COMMAND_LANGUAGES = {"sh", "bat", "powershell"}
# What a block may hold besides commands.
OTHER_LANGUAGES = {"text", "cpp", "python"}
# README.md's sections, with what is under them, whose commands a user of
# the downloads runs among them.
USERS = {"## Windows", "## Linux"}
# The commands that are not run, by the start of a block's first command,
# and why; PowerShell's, since it is not here.
NOT_RUN = [
    ("sudo ", "it installs for every user, outside the check's folders; the package.* tests "
              "check the packages"),
    ("winget ", "winget is Windows's own, and Scoop needs PowerShell: neither is in Wine"),
    ("certutil ", "Wine's certutil prints nothing for -hashfile"),
    ("scripts/check-distribution-builds.sh", "the check-distribution-builds.checkout test runs it, "
                                             "in the default build"),
]
POWERSHELL = "there is no PowerShell under Wine"
# What a user's home may hold afterwards: the README's own Wine run makes it.
HOME_ALLOWED = {".wine"}
# Far more than the longest section, HACKING.md's Build and test, takes:
# on 2027-01-04, 390 s on 13 cores and 962 s on 2, where 1,200 s was close.
SECTION_TIME_LIMIT = 2400
# The build whose packages, as its facts name them, the users of each
# platform download.
DOWNLOADS = {"linux": "build/default", "windows": "build/windows-x86"}
# Each section's time, and its commands' shares (parts) of it, which the
# summary lists: what the check costs comes from a run, not from a document.
TIMES = []
# How CTest's summary names a test that it skipped.
SKIPPED = re.compile(r"^\s*\d+ - (\S+) \(Skipped\)$", re.MULTILINE)


def timed(where, started):
    seconds = time.monotonic() - started
    TIMES.append((where, seconds, False))
    print(f"==> {where} took {seconds:.0f} s", flush=True)


@dataclasses.dataclass(eq=False)
class Block:
    document: str
    line: int  # the fence's line
    section: str
    language: str
    not_run: str  # why it is not run, or ""
    output: bool  # a text block that shows the one before's output
    users: bool  # under a heading in a part for a package's readers
    body: list  # (line number, text)

    def where(self):
        return f"{self.document}:{self.line} ({self.section})"


def not_run_reason(language, body):
    if language == "powershell":
        return POWERSHELL
    first = next((text.strip() for _, text in body if text.strip()), "")
    return next((why for start, why in NOT_RUN if first.startswith(start)), "")


def blocks(document, text):
    """The fenced blocks of TEXT, with the section of each."""
    lines = text.splitlines()
    section, users, at = "(top)", False, 0
    while at < len(lines):
        line = lines[at]
        if re.match(r"#+ ", line):
            section = line
            if line.startswith("## ") or line.startswith("# "):
                users = document == "README.md" and line in USERS
        elif line.startswith("```"):
            info = line[3:].split(None, 1)
            language = info[0] if info else ""
            rest = info[1] if len(info) > 1 else ""
            end = at + 1
            while end < len(lines) and lines[end] != "```":
                end += 1
            if end == len(lines):
                sys.exit(f"{document}:{at + 1}: a code block with no end")
            body = [(number + 1, lines[number]) for number in range(at + 1, end)]
            yield Block(document, at + 1, section, language, not_run_reason(language, body),
                        language == "text" and rest == "output", users, body)
            at = end
        at += 1


def commands(block):
    """The block's commands, each with the line it starts on; a line ending
    in a backslash goes on on the next."""
    found, pending = [], None
    for number, text in block.body:
        if pending is None:
            if not text.strip() or text.lstrip().startswith("#"):
                continue
            pending = (number, text)
        else:
            pending = (pending[0], pending[1] + "\n" + text)
        if not text.endswith("\\"):
            found.append(pending)
            pending = None
    if pending is not None:
        found.append(pending)
    return found


def shell_script(runs, scratch):
    """A bash script that runs each block's commands in turn, copying each
    block's standard output to a file of its own, and each command's to one
    of its own, writing each command's line and seconds to 'times', and
    stops at the first that fails, writing its line and status to
    'failed'."""
    script = []
    times = shlex.quote(os.path.join(scratch, "times"))
    for index, block in enumerate(runs):
        out = os.path.join(scratch, f"out-{index}")
        script.append(f": > {shlex.quote(out)}")
        for number, command in commands(block):
            shown = command.replace("\n", "\n+ ")
            command_out = os.path.join(scratch, f"out-{index}-{number}")
            script += [
                f"printf '%s\\n' {shlex.quote(f'+ {shown}')} >&2",
                "run_docs_started=$SECONDS",
                "{ " + command,
                f"}} > >(tee -a {shlex.quote(out)} {shlex.quote(command_out)})",
                "status=$?",
                "wait $!",
                f"echo {number} $((SECONDS - run_docs_started)) >> {times}",
                f"[ $status -eq 0 ] || {{ echo {number} $status > "
                f"{shlex.quote(os.path.join(scratch, 'failed'))}; exit 1; }}",
            ]
    return "\n".join(script) + "\n"


def batch_file(block):
    """The block's lines as a batch file that stops at the first that
    fails, saying which on standard error."""
    lines = ["@echo off"]
    for number, command in commands(block):
        lines += [command, f"@if errorlevel 1 (echo run-docs: failed at {number}, "
                           f"status %errorlevel% 1>&2 & exit /b 1)"]
    return "\r\n".join(lines) + "\r\n"


def output_failure(block, shown, printed):
    """Where the output SHOWN after BLOCK is not the end of what it PRINTED."""
    wanted = [text for _, text in shown.body]
    got = printed.replace("\r\n", "\n").splitlines()[-len(wanted):] if wanted else []
    if got == wanted:
        return None
    diff = list(difflib.unified_diff(wanted, got, "shown", "printed", lineterm="", n=1))
    return (f"{shown.document}:{shown.line}: the block at line {block.line} prints other "
            f"than this:\n" + "\n".join(diff[:12]))


def skipped_tests(runs, work):
    """Where a command of RUNS made CTest skip a test, from each command's
    output in WORK."""
    failures = []
    for index, block in enumerate(runs):
        for number, command in commands(block):
            out = os.path.join(work, f"out-{index}-{number}")
            if not os.path.exists(out):
                continue
            with open(out, errors="replace") as f:
                skipped = SKIPPED.findall(f.read())
            if skipped:
                failures.append(f"{block.document}:{number}: `{command}` skipped "
                                f"{', '.join(skipped)}, though no test may be skipped where "
                                f"the install scripts ran (the block at line {block.line})")
    return failures


def run_shell_section(runs, shown_after, cwd, env, scratch, fail_on_skip):
    failures = []
    work = tempfile.mkdtemp(dir=scratch, prefix="section-")
    script = os.path.join(work, "section.sh")
    with open(script, "w") as f:
        f.write(shell_script(runs, work))
    print(f"==> {runs[0].document}, {runs[0].section}, in {cwd}", flush=True)
    # In a session of its own, so that a section that hangs goes with all
    # it started.
    started = time.monotonic()
    shell = subprocess.Popen(["bash", script], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                             start_new_session=True)
    try:
        shell.wait(timeout=SECTION_TIME_LIMIT)
    except subprocess.TimeoutExpired:
        os.killpg(shell.pid, signal.SIGKILL)
        shell.wait()
        return [f"{runs[0].where()}: the section did not finish within "
                f"{SECTION_TIME_LIMIT} seconds"]
    timed(runs[0].where(), started)
    # Each command's share of its section's time, where it took any.
    if os.path.exists(os.path.join(work, "times")):
        shown = {number: command.split("\n")[0].split("  #")[0].strip()
                 for block in runs for number, command in commands(block)}
        with open(os.path.join(work, "times")) as f:
            for number, seconds in (line.split() for line in f):
                if int(seconds) > 0:
                    where = f"  {runs[0].document}:{number} `{shown[int(number)]}`"
                    TIMES.append((where, int(seconds), True))
    failed = os.path.join(work, "failed")
    if os.path.exists(failed):
        with open(failed) as f:
            number, status = f.read().split()
        block = next(b for b in runs if any(n == int(number) for n, _ in b.body))
        command = dict(commands(block))[int(number)]
        failures.append(f"{block.document}:{number}: `{command}` exited {status} "
                        f"(the block at line {block.line}, {block.section})")
    for index, block in enumerate(runs):
        out = os.path.join(work, f"out-{index}")
        if block in shown_after and os.path.exists(out):
            with open(out, errors="replace") as f:
                failure = output_failure(block, shown_after[block], f.read())
            if failure:
                failures.append(failure)
    if fail_on_skip:
        failures += skipped_tests(runs, work)
    return failures


def run_batch_block(block, shown, cwd, env):
    batch = os.path.join(cwd, f"run-docs-{block.line}.bat")
    with open(batch, "w", newline="") as f:
        f.write(batch_file(block))
    print(f"==> {block.where()}, under Wine's cmd, in {cwd}", flush=True)
    for number, command in commands(block):
        print(f"C:\\> {command}", flush=True)
    started = time.monotonic()
    result = subprocess.run(["wine", "cmd", "/c", os.path.basename(batch)], cwd=cwd, env=env,
                            stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            errors="replace", timeout=600)
    timed(block.where(), started)
    os.remove(batch)
    sys.stdout.write(result.stdout)
    sys.stderr.write(result.stderr)
    failed = re.search(r"run-docs: failed at (\d+), status (-?\d+)", result.stderr)
    if failed or result.returncode != 0:
        number = int(failed.group(1)) if failed else block.line
        status = failed.group(2) if failed else result.returncode
        command = dict(commands(block)).get(number, "cmd")
        return [f"{block.document}:{number}: `{command}` exited {status} under Wine's cmd "
                f"(the block at line {block.line}, {block.section})"]
    if shown:
        failure = output_failure(block, shown, result.stdout)
        return [failure] if failure else []
    return []


def downloads(clone, folder, platform):
    """Copies the packages that PLATFORM's users download, each with its
    checksum file, into FOLDER, as the build's facts name them; their names."""
    os.makedirs(folder)
    build = os.path.join(clone, DOWNLOADS[platform])
    # Documents that build nothing for the platform give its users nothing.
    made = facts.load(build).packages if os.path.isdir(build) else []
    for package in made:
        for name in (package, package + ".sha256"):
            shutil.copy(os.path.join(build, name), folder)
    return sorted(os.listdir(folder))


def stop_wine(top):
    """Stops the Wine servers of the prefixes under TOP, all the check's own,
    and removes their folders in the system's temporary one. A prefix's
    drive Z: is a link to /, so links are not followed."""
    for folder, _, files in os.walk(top):
        if "system.reg" in files:
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=folder),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            remove_server_folder(folder)


def main():
    clone = os.path.abspath(sys.argv[1])
    scratch = os.path.dirname(clone)
    options = sys.argv[2:]
    if options not in ([], ["--list"], ["--fail-on-skip"]):
        sys.exit(f"run_docs: takes --list or --fail-on-skip, not {' '.join(options)}")
    listing = options == ["--list"]
    fail_on_skip = options == ["--fail-on-skip"]
    every = []
    for document in DOCUMENTS:
        with open(os.path.join(clone, document)) as f:
            every += list(blocks(document, f.read()))

    failures, ran, not_run, shown_after = [], [], [], {}
    previous = None
    for block in every:
        if block.output:
            if previous is None or previous.language not in ("sh", "bat") or previous.not_run:
                failures.append(f"{block.document}:{block.line}: output shown after no block "
                                "that runs")
            else:
                shown_after[previous] = block
        if block.language in COMMAND_LANGUAGES:
            if block.not_run:
                not_run.append(block)
            else:
                ran.append(block)
        elif block.language not in OTHER_LANGUAGES:
            failures.append(f"{block.document}:{block.line}: a block of language "
                            f"{block.language!r}, which the check neither runs nor knows")
        if not block.output:
            previous = block

    if listing:
        return listed(ran, not_run, failures)
    home = os.path.join(scratch, "home")
    os.makedirs(home)
    # A reader has none of the project's own variables set unless the
    # documents say to set them, so none of the caller's reach the commands.
    env = {name: value for name, value in os.environ.items()
           if not name.startswith(("WINE", "COUNTLOOP_"))}
    env["HOME"] = home

    # The builder's blocks first, section by section; then a user's, from the
    # packages they made.
    builder = [block for block in ran if not block.users and block.language == "sh"]
    sections = []
    for block in builder:
        if sections and (sections[-1][0].document, sections[-1][0].section) == (block.document,
                                                                                  block.section):
            sections[-1].append(block)
        else:
            sections.append([block])
    for runs in sections:
        failures += run_shell_section(runs, shown_after, clone, env, scratch, fail_on_skip)

    linux_users = [block for block in ran if block.users and block.language == "sh"]
    if linux_users:
        folder = os.path.join(scratch, "linux-downloads")
        print(f"==> the Linux packages: {', '.join(downloads(clone, folder, 'linux'))}")
        failures += run_shell_section(linux_users, shown_after, folder, env, scratch,
                                      fail_on_skip)

    windows_users = [block for block in ran if block.language == "bat"]
    if windows_users:
        folder = os.path.join(scratch, "windows-downloads")
        print(f"==> the Windows packages: {', '.join(downloads(clone, folder, 'windows'))}")
        # The README asks the reader to unpack the zip, with no command.
        for archive in glob.glob(os.path.join(folder, "*.zip")):
            with zipfile.ZipFile(archive) as f:
                f.extractall(folder)
        prefix = os.path.join(scratch, "wine-prefix")
        wine_env = prefix_environment(prefix, env)
        subprocess.run(["wineboot", "--init"], env=wine_env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        # Wine will not start in a working folder whose Windows name is 257
        # characters or more, as the folder's name through Z: may be where
        # the check runs deep in a tree; through a drive of its own it is D:\.
        os.symlink(folder, os.path.join(prefix, "dosdevices", "d:"))
        for block in windows_users:
            failures += run_batch_block(block, shown_after.get(block), folder, wine_env)

    stop_wine(scratch)
    left = sorted(set(os.listdir(home)) - HOME_ALLOWED)
    if left:
        failures.append("the commands wrote into the home folder: " + ", ".join(left))

    return listed(ran, not_run, failures)


def listed(ran, not_run, failures):
    print("\nRun:")
    for block in ran:
        where = ", among the packages" if block.users or block.language == "bat" else ""
        print(f"  {block.where()}: {block.language}{where}")
    print("Not run:")
    for block in not_run:
        print(f"  {block.where()}: {block.not_run}")
    if TIMES:
        print("Time taken:")
        for where, seconds, _ in TIMES:
            print(f"  {seconds:6.0f} s  {where}")
        print(f"  {sum(seconds for _, seconds, part in TIMES if not part):6.0f} s  in all")
    if failures:
        print("\nFailed:", file=sys.stderr)
        for failure in failures:
            print(failure, file=sys.stderr)
        return 1
    print("\nEvery block ran as written.")
    return 0


if __name__ == "__main__":
    sys.exit(main())

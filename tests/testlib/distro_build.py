"""What the distributions' builds share: the source release as cpack makes
it, the tools they need, each step run with its output in a log that a
failure quotes, and what a build's output says of its suite and of the
compiler's flags."""

import collections
import contextlib
import os
import re
import shlex
import shutil
import subprocess
import tarfile
import tempfile
import time

from testlib.checklist import last_lines

# Where the distributions' packaging is kept, beside the test that builds it,
# and the sources it packages.
FIXTURES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "distros")
SOURCE_DIR = os.path.dirname(os.path.dirname(FIXTURES))
# The jobs a build may run at once, where other builds share the machine: as
# many as CTest counts for the test.
JOBS = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count())
# What the tools that are missing are installed by.
INSTALLER = "scripts/install-distro-tools.sh"

# CTest's summary of a run: its line "N% tests passed, ...", and the tests
# that failed or did not run, skipped ones among them.
Summary = collections.namedtuple("Summary", "line not_passed")


class StepFailed(Exception):
    """A step of a build exited other than 0; says which, and how it ended."""


def keep_inside(folder, temporary=True):
    """Points HOME, for every step after, at a folder of its own in FOLDER,
    the test's scratch, so that the tools' settings and caches neither come
    from the machine nor stay on it; and TMPDIR too, unless TEMPORARY is
    false: a suite run inside the build needs the system's, which any user
    can reach, as its tests that run as another user do."""
    names = {"HOME": "home"}
    if temporary:
        names["TMPDIR"] = "tmp"
    for name, path in names.items():
        os.environ[name] = os.path.join(folder, path)
        os.makedirs(os.environ[name])


def missing_tools(*tools):
    """The TOOLS that are not on PATH."""
    return [tool for tool in tools if shutil.which(tool) is None]


def make_source_release(cpack, build_dir, into):
    """The source release, made into INTO as `cpack --preset source` makes it
    from BUILD_DIR; its tarball's path and its top folder's name."""
    os.makedirs(into)
    run_step("cpack", [cpack, "--config", os.path.join(build_dir, "CPackSourceConfig.cmake"), "-B", into],
             into)
    tarballs = [name for name in os.listdir(into) if name.endswith(".tar.gz")]
    if len(tarballs) != 1:
        raise StepFailed(f"cpack made {tarballs} in {into}, not one source tarball")
    tarball = os.path.join(into, tarballs[0])
    with tarfile.open(tarball) as archive:
        tops = {member.name.split("/")[0] for member in archive.getmembers()}
    if len(tops) != 1:
        raise StepFailed(f"{tarballs[0]} holds {sorted(tops)}, not one top folder")
    return tarball, tops.pop()


def run_step(name, command, folder, env=None, log_dir=None):
    """Runs COMMAND in FOLDER, its output to NAME.log in LOG_DIR (FOLDER
    unless given); raises StepFailed, with the log's end, if it fails."""
    log = os.path.join(log_dir or folder, f"{name}.log")
    started = time.monotonic()
    with open(log, "wb") as output:
        status = subprocess.run(command, cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=output,
                                stderr=subprocess.STDOUT).returncode
    # What each step costs, for whoever weighs the test's time.
    print(f"{name}: {time.monotonic() - started:.0f} s")
    if status != 0:
        with open(log, "rb") as output:
            said = output.read().decode(errors="replace")
        # A suite that failed inside the build is named first, since the
        # build's own last words are only that it stopped.
        failed = ""
        if re.search(r"\d+% tests passed", said):
            failed = "".join(f"\n  the build's test {test}" for test in suite_summary(said).not_passed)
        raise StepFailed(f"{name} exited {status}: {' '.join(command)}{failed}\n{last_lines(said, 25)}")
    with open(log, "rb") as output:
        return output.read().decode(errors="replace")


def suite_summary(log):
    """The Summary of the last CTest run in LOG, a build's output; raises
    StepFailed where there is none."""
    lines = log.splitlines()
    starts = [index for index, line in enumerate(lines) if re.search(r"\d+% tests passed", line)]
    if not starts:
        raise StepFailed(f"no CTest summary in the build's output:\n{last_lines(log, 25)}")
    not_passed = []
    for line in lines[starts[-1]:]:
        match = re.match(r"\s+\d+ - (\S+) \((.+)\)$", line)
        if match:
            not_passed.append(f"{match.group(1)} ({match.group(2)})")
    return Summary(lines[starts[-1]].strip(), not_passed)


def fortify_levels(log):
    """The _FORTIFY_SOURCE level that each compile of main.cpp in LOG, a
    verbose build's output, ends up with, as gcc's driver hands the options
    to its preprocessor: each -D and -U in turn, then each that -Wp, passes,
    wherever it stood; the last one counts. None where that one undefines
    it, or none names it."""
    levels = []
    for line in log.splitlines():
        if " -c " in line and line.rstrip().endswith("main.cpp"):
            plain, passed = [], []
            words = shlex.split(line)
            for at, word in enumerate(words):
                if word.startswith("-Wp,"):
                    passed += word[len("-Wp,"):].split(",")
                elif word in ("-D", "-U") and at + 1 < len(words):
                    plain.append(word + words[at + 1])
                elif word.startswith(("-D", "-U")):
                    plain.append(word)
            level = None
            for option in plain + passed:
                name, _, value = option[2:].partition("=")
                if name == "_FORTIFY_SOURCE":
                    level = (value or "1") if option.startswith("-D") else None
            levels.append(level)
    return levels


def packaging_files(cmake, style, source_dir, maintainer, revision, out_dir):
    """Writes into OUT_DIR what packaging_files.cmake makes for STYLE from
    SOURCE_DIR's NEWS.md and LICENSE."""
    run_step(f"{style}-files", [cmake, f"-DSTYLE={style}", f"-DSOURCE_DIR={source_dir}",
                                f"-DMAINTAINER={maintainer}", f"-DREVISION={revision}", f"-DOUT_DIR={out_dir}",
                                "-P", os.path.join(FIXTURES, "packaging_files.cmake")], out_dir)



@contextlib.contextmanager
def spaceless(folder):
    """FOLDER, or where its name holds a space, a new folder whose name
    holds none, removed afterwards."""
    if " " not in folder:
        yield folder
        return
    short = tempfile.mkdtemp(prefix="countloop-", dir="/tmp")
    try:
        yield short
    finally:
        shutil.rmtree(short)

#!/usr/bin/env python3
"""Checks the labels needs-WHAT, which say what a test needs beyond what
builds the program, on a build of its own configured as this one is:

- every needs- label the tests carry has its tools here, in NEEDS;
- with a label's tools hidden from PATH, each test that carries it is
  skipped (exit 77), or, without the network, does not pass: none passes
  without what it is said to need;
- with every label's tools hidden, and no network, the packager's check,
  `ctest -LE needs-`, runs at least one test and each passes: none needs
  what it is not labelled with.

    labels.py SOURCE_DIR CMAKE CTEST GENERATOR [CMAKE_OPTION...]

A label's tools are matched by name against every program on PATH.
"""

import os
import re
import subprocess
import sys

from pylib import facts
from testlib.checklist import answer, last_lines, scratch
from testlib.hidden_tools import path_without

# The packager's check, as HACKING and tests/distros give it.
PACKAGER = ["-LE", "needs-"]
# This test itself, which the runs it makes leave out.
ITSELF = ["-E", r"^labels\."]
# The jobs of each run, declared to CTest for this test.
JOBS = "4"
# What the network label takes away: for root, the network itself, in a
# namespace of its own; for anyone, every download, sent to a proxy where
# nothing listens (port 9, discard).
NO_NETWORK = ["unshare", "--net"]
NO_DOWNLOADS = {name: "http://127.0.0.1:9" for name in ("http_proxy", "https_proxy", "HTTP_PROXY",
                                                         "HTTPS_PROXY", "ALL_PROXY", "all_proxy")}


def cross_compilers():
    """The compilers of the other targets, by name."""
    return {f"{row['triplet']}-g++" for row in facts.load().targets if row["qemu"] != "-"}


# Each label's programs, as patterns of their names; "network" has none.
NEEDS = {
    "tmux": [r"tmux"],
    "x": [r"Xvfb", r"xvfb-run", r"xdotool", r"xprop", r"xwd", r"xterm"],
    "wine": [r"wine.*"],
    "qemu": [r"qemu-.*"],
    "dpkg": [r"dpkg(-.*)?"],
    "lintian": [r"lintian"],
    "rpm": [r"rpm(build|2cpio)?"],
    "rpmlint": [r"rpmlint"],
    "sbuild": [r"sbuild", r"mmdebstrap", r"autopkgtest"],
    "network": [],
    # The unshare modes map a build root's users to the user's subordinate
    # ids with these.
    "subordinate-ids": [r"new[ug]idmap"],
    "makepkg": [r"makepkg"],
    "make": [r"g?make"],
    "pythons": [r"python3\.\d+", r"pypy3(\.\d+)?"],
    "git": [r"git"],
    "clang-format": [r"clang-format(-\d+)?"],
    "cross-compilers": [re.escape(name) for name in sorted(cross_compilers())],
    "valgrind": [r"valgrind"],
}


def hider(labels):
    """Whether a program's name is one of LABELS' tools."""
    patterns = [re.compile(pattern) for label in labels for pattern in NEEDS[label]]
    return lambda name: any(pattern.fullmatch(name) for pattern in patterns)


def run_without(labels, ctest, build, selection, folder):
    """Runs CTEST's tests of SELECTION in BUILD with LABELS' tools hidden;
    the result of each, by name: Passed, Skipped, Failed or the like, and
    all CTest said."""
    bin_dir = os.path.join(folder, "bin-" + "-".join(sorted(labels)))
    env = dict(os.environ, PATH=path_without(hider(labels), bin_dir))
    env.pop("PYENV_ROOT", None)
    command = [ctest, "--test-dir", build, "-j", JOBS, *ITSELF, *selection]
    if "network" in labels:
        env.update(NO_DOWNLOADS)
        if os.geteuid() == 0 and subprocess.run(NO_NETWORK + ["true"]).returncode == 0:
            command = NO_NETWORK + command
    said = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True).stdout
    results = dict(re.findall(r"Test +#\d+: (\S+) \.+(?:\*+)?\s*([A-Za-z][A-Za-z ]*?)\s+\d+\.\d+ sec",
                              said))
    return results, said


def main():
    source, cmake, ctest, generator, *options = sys.argv[1:]
    failures = []
    with scratch() as folder:
        build = os.path.join(folder, "build")
        for step in ([cmake, "-S", source, "-B", build, "-G", generator, *options],
                     [cmake, "--build", build]):
            done = subprocess.run(step, capture_output=True, text=True)
            if done.returncode != 0:
                return answer([f"{' '.join(step)} exited {done.returncode}:\n"
                               f"{last_lines(done.stdout + done.stderr)}"])
        listed = subprocess.run([ctest, "--test-dir", build, "--print-labels"], capture_output=True,
                                text=True, check=True).stdout
        labels = sorted(label[len("needs-"):] for label in re.findall(r"^\s+(needs-\S+)$", listed, re.M))
        unknown = [label for label in labels if label not in NEEDS]
        failures += [f"the label needs-{label} has no tools in tests/labels.py's NEEDS" for label in unknown]
        checked = [label for label in labels if label in NEEDS]

        for label in checked:
            results, said = run_without([label], ctest, build, ["-L", f"^needs-{label}$"], folder)
            if not results:
                failures.append(f"no test labelled needs-{label} ran:\n{last_lines(said)}")
            # Without the network, a test cannot tell it is missing from its
            # failing, so it need only not pass.
            wrong = (lambda result: result == "Passed") if label == "network" else \
                (lambda result: result != "Skipped")
            failures += [f"{test}, labelled needs-{label}: {result} without it, not skipped"
                         for test, result in sorted(results.items()) if wrong(result)]
            print(f"without needs-{label}'s tools: {len(results)} labelled tests, "
                  + ", ".join(f"{result} {list(results.values()).count(result)}"
                              for result in sorted(set(results.values()))))

        results, said = run_without(checked, ctest, build, PACKAGER, folder)
        if not results:
            failures.append(f"ctest {' '.join(PACKAGER)} ran no test:\n{last_lines(said)}")
        failures += [f"{test}, in ctest {' '.join(PACKAGER)}: {result} without the labelled tools "
                     f"(needs-{', needs-'.join(checked)}); it needs a label"
                     for test, result in sorted(results.items()) if result != "Passed"]
        print(f"ctest {' '.join(PACKAGER)} without any label's tools: "
              f"{sum(result == 'Passed' for result in results.values())} of {len(results)} passed")
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

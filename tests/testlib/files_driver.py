"""The test-only driver of the installer helper's file transaction, as
install-files.py runs it: one run answers many cases, each a store of files
in memory, the steps that fail, and one operation on it (see
install_files_driver.cpp for the form)."""

import subprocess


class Run:
    """One case's answer: its status and text, the changes it tried, and
    the store after, {path: None for a folder, ("file"|"locked", bytes)}."""

    def __init__(self, status, text, calls, store):
        self.status, self.text, self.calls, self.store = status, text, calls, store


def case_lines(store, faults, operation):
    lines = []
    for path, node in sorted(store.items()):
        if node is None:
            lines.append(f"folder\t{path}")
        else:
            kind, data = node
            lines.append(f"{kind}\t{path}\t{data.hex()}")
    lines += [f"fail\t{fault}" for fault in sorted(faults)]
    lines.append("\t".join(["do", *operation]))
    return lines


def parse_answers(text):
    """The driver's output as a list of Run, or of digests for hashes."""
    answers, lines = [], []
    for line in text.split("\n")[:-1]:
        if line != "end":
            lines.append(line.split("\t"))
            continue
        if lines[0][0] == "digest":
            answers.append(lines[0][1])
        else:
            (_, status, text), (_, calls) = lines[0], lines[1]
            store = {fields[1]: None if fields[0] == "folder" else (fields[0],
                                                                    bytes.fromhex(fields[2]))
                     for fields in lines[2:]}
            answers.append(Run(int(status), text, int(calls), store))
        lines = []
    return answers


def run_driver(command, lines, count):
    """LINES through one run of the driver, which must give COUNT answers;
    the answers, or a line that says why there are none."""
    result = subprocess.run(command, input="".join(line + "\n" for line in lines).encode(),
                            capture_output=True, timeout=540)
    answers = parse_answers(result.stdout.decode(errors="replace"))
    if result.returncode != 0 or result.stderr or len(answers) != count:
        return None, (f"the driver exited {result.returncode} with {len(answers)} answers "
                      f"for {count} cases; stderr {result.stderr[:200]!r}")
    return answers, None


def run_cases(command, cases):
    """Each (store, faults, operation) of CASES through one run."""
    lines = [line for case in cases for line in case_lines(*case)]
    return run_driver(command, lines, len(cases))


def digests(command, requests):
    """The driver's digest of each (bytes, count) of REQUESTS."""
    return run_driver(command, [f"hash\t{data.hex()}\t{count}" for data, count in requests],
                      len(requests))

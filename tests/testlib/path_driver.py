"""The test-only driver of the installer helper's PATH edits, as the table
of edits (path.py) and the property check (path-properties.py) run it: one
run answers a list of requests."""

import os
import subprocess

PROGRAMS = "C:\\users\\root\\AppData\\Local\\Programs"
# Set for the driver, so that an entry can name our folder through it.
VARIABLE = "COUNTLOOP_TEST_PROGRAMS"


def value_field(value):
    return "-" if value is None else "=" + value


def run_driver(command, requests, env=os.environ):
    """Each (action, folder, value) of REQUESTS through one run of the
    driver; the (word, value) answers, or a line that says why there are
    none."""
    stdin = "".join(f"{action}\0{folder}\0{value_field(value)}\0"
                    for action, folder, value in requests)
    result = subprocess.run(command, input=stdin.encode(), capture_output=True, timeout=600,
                            env=dict(env, **{VARIABLE: PROGRAMS}))
    fields = result.stdout.decode(errors="replace").split("\0")
    if result.returncode != 0 or result.stderr or fields[-1] != "" \
            or len(fields) != 2 * len(requests) + 1:
        return None, (f"the driver exited {result.returncode} with {len(fields) // 2} answers "
                      f"for {len(requests)} requests; stderr {result.stderr[:200]!r}")
    # A stored value's field starts with its type.
    answers = [(fields[n], None if fields[n + 1] == "-" else
                fields[n + 1][1:] if fields[n + 1].startswith("=") else fields[n + 1])
               for n in range(0, len(fields) - 1, 2)]
    return answers, None


def shown(value):
    """VALUE short enough for a line of a report."""
    if value is None or len(value) <= 120:
        return repr(value)
    return f"{value[:50]!r}...{value[-50:]!r} ({len(value)} characters)"

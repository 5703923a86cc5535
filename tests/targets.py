#!/usr/bin/env python3
"""Checks what a row of cmake/targets.txt needs beside it, which cannot be
made from the row: the presets in CMakePresets.json (a configure preset of
the row's name that inherits linux-cross and sets COUNTLOOP_TARGET to it, or
for the native row the default one, and build, test, workflow and package
presets of that name on it) and the benchmark's known program for the
row's processor; and that no other preset cross-builds for a row there is
not. The README's table and NEWS.md are docs.output's.

    targets.py SOURCE_DIR
"""

import json
import os
import sys

from bench import checks
from pylib import facts
from testlib.checklist import answer, expecting

WORKFLOW = ["configure", "build", "test"]


def preset_failures(presets, row, expect):
    """What the presets lack for ROW."""
    name = row["preset"]
    configure = {preset["name"]: preset for preset in presets["configurePresets"]}.get(name)
    where = f"CMakePresets.json, for the row {row['name']} of cmake/targets.txt,"
    if configure is None:
        return [f"{where} has no configure preset {name}"]
    if row["qemu"] != "-":
        inherits = configure.get("inherits", [])
        expect(f"{where} the configure preset {name} inherits linux-cross",
               "linux-cross" in ([inherits] if isinstance(inherits, str) else inherits), True)
        expect(f"{where} the configure preset {name}'s COUNTLOOP_TARGET",
               configure.get("cacheVariables", {}).get("COUNTLOOP_TARGET"), row["name"])
    failures = []
    for kind in ("buildPresets", "testPresets", "packagePresets"):
        found = [preset for preset in presets.get(kind, []) if preset["name"] == name]
        if not found:
            failures.append(f"{where} has no {kind[:-len('Presets')]} preset {name}")
        else:
            expect(f"{where} the {kind[:-len('Presets')]} preset {name}'s configure preset",
                   found[0].get("configurePreset"), name)
    workflow = [preset for preset in presets.get("workflowPresets", []) if preset["name"] == name]
    if not workflow:
        failures.append(f"{where} has no workflow preset {name}")
    else:
        expect(f"{where} the workflow preset {name}'s steps",
               [(step["type"], step["name"]) for step in workflow[0]["steps"]],
               [(step, name) for step in WORKFLOW])
    return failures


def main():
    with open(os.path.join(sys.argv[1], "CMakePresets.json")) as f:
        presets = json.load(f)
    rows = facts.load().targets
    failures = []
    expect = expecting(failures)
    for row in rows:
        failures += preset_failures(presets, row, expect)
        if row["cpu"] not in checks.KNOWN_PROGRAM:
            failures.append(f"bench/checks.py's KNOWN_PROGRAM has no program for {row['cpu']}, the "
                            f"processor of the row {row['name']} of cmake/targets.txt")
    named = {row["name"] for row in rows}
    for preset in presets["configurePresets"]:
        target = preset.get("cacheVariables", {}).get("COUNTLOOP_TARGET")
        if target is not None and target not in named:
            failures.append(f"CMakePresets.json's {preset['name']} cross-builds for {target}, which no "
                            "row of cmake/targets.txt names")
    print(f"{len(rows)} rows of cmake/targets.txt, each with its presets and the benchmark's program")
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())

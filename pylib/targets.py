"""The table of Linux targets, cmake/targets.txt, as the checks and the
benchmark read it: one dict a row, keyed by the table's column names."""

import os

TABLE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "cmake",
                     "targets.txt")
COLUMNS = ("name", "preset", "triplet", "cpu", "rpm", "qemu", "link", "machine")


def targets():
    with open(TABLE) as f:
        rows = [line.split() for line in f if line.strip() and not line.startswith("#")]
    for row in rows:
        if len(row) != len(COLUMNS):
            raise ValueError(f"{TABLE}: {len(row)} columns, not {len(COLUMNS)}: {row}")
    return [dict(zip(COLUMNS, row)) for row in rows]


def for_machine(machine):
    """The row for ELF machine MACHINE, or None."""
    return next((row for row in targets() if int(row["machine"]) == machine), None)

"""The benchmark's tables, made from its figures alone, so that a test can
hold each column to counts it knows."""

import statistics

# A target's programs, in its table's order: the tarball's program, its
# floor linked as it is, the floor that also includes <iostream>, linked
# alike, and the plain static floor.
TARGET_PROGRAMS = ("tarball", "floor", "iostream floor", "static floor")


class TargetCounts:
    """One counter's instructions of a target's programs, {name in
    TARGET_PROGRAMS: count}, and the goals for the program over its floor and
    over its <iostream> floor: a pair, or the name of the counter the goals
    are held against instead."""

    def __init__(self, target, link, counter, counts, goals):
        self.target, self.link, self.counter = target, link, counter
        self.counts, self.goals = counts, goals


def goal_text(ratio, goal):
    if isinstance(goal, str):
        return f"by {goal}"
    if goal is None:
        return "none"
    return f"{goal:.2f}" + (", missed" if ratio > goal else "")


def programs_table(programs, instructions, times, memory, sizes):
    """The table of the native programs: each Program's instructions and
    median wall time over its floor's, the wall time's as the median of the
    ratios round by round; its peak RSS in KiB and size in bytes."""
    lines = ["| program | floor | instructions | × floor | wall time | × floor | peak RSS "
             "| size |",
             "| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: |"]
    for program in programs:
        name, floor = program.name, program.floor
        ratio = statistics.median(t / f for t, f in zip(times[name], times[floor]))
        lines.append(f"| {name} | {floor} | {instructions[name]:,} "
                     f"| {instructions[name] / instructions[floor]:.2f} "
                     f"| {statistics.median(times[name]) * 1e6:,.0f} µs | {ratio:.2f} "
                     f"| {memory[name]:,} KiB | {sizes[name]:,} B |")
    return lines


def targets_table(rows):
    """The table of each target's TargetCounts: the program over each of its
    three floors, with the goals for the first two."""
    lines = ["| target | linked | counted by | instructions | floor | × floor | goal "
             "| iostream floor | × iostream floor | goal | static floor | × static floor |",
             "| --- | --- | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"]
    for row in rows:
        count, floor, iostream, static = (row.counts[name] for name in TARGET_PROGRAMS)
        floor_goal, iostream_goal = (row.goals, row.goals) if isinstance(row.goals, str) \
            else row.goals or (None, None)
        lines.append(f"| {row.target} | {row.link} | {row.counter} | {count:,} | {floor:,} "
                     f"| {count / floor:.2f} | {goal_text(count / floor, floor_goal)} "
                     f"| {iostream:,} | {count / iostream:.2f} "
                     f"| {goal_text(count / iostream, iostream_goal)} "
                     f"| {static:,} | {count / static:.2f} |")
    return lines

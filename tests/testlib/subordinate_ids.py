"""The machine's subordinate ids, as the Debian builds' unshare modes need
them: read at a build's start and again at its end, so that a change by
another process is named as the machine's."""

# The machine's tables of subordinate ids, which the unshare modes of sbuild
# and autopkgtest map the root's users to, and the range each must give.
SUBORDINATE_TABLES = ("/etc/subuid", "/etc/subgid")
SUBORDINATE_IDS = 65536


def subordinate_ranges(user):
    """USER's lines of each of SUBORDINATE_TABLES as it stands now, or why
    it cannot be read: {table: [line, ...] or the reason}."""
    found = {}
    for table in SUBORDINATE_TABLES:
        try:
            with open(table) as lines:
                found[table] = [line.strip() for line in lines if line.split(":")[0] == user]
        except OSError as error:
            found[table] = f"unreadable ({error.strerror})"
    return found


def ranges_text(ranges):
    return "; ".join(f"{table}: {', '.join(lines) or 'none' if isinstance(lines, list) else lines}"
                     for table, lines in ranges.items())


def gives_range(lines):
    """Whether one of a table's LINES, USER:FIRST:COUNT, gives enough ids."""
    return isinstance(lines, list) and any(
        len(fields) == 3 and fields[2].isdigit() and int(fields[2]) >= SUBORDINATE_IDS
        for fields in (line.split(":") for line in lines))

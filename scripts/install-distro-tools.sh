#!/usr/bin/env bash
# Installs what the distro.* tests need on Debian 12 to build the source
# release as Debian, Fedora and Arch do: sbuild, mmdebstrap, autopkgtest and
# debhelper (with the Build-Depends of tests/distros/debian, for the build on
# this machine that the clean root's is compared with), uidmap for their
# unshare modes, arch-test, without which mmdebstrap makes no root of
# another architecture's packages (i386's), rpm, and makepkg with bsdtar,
# fakeroot and zstd. Then, for a user who has none, a range of subordinate
# ids in /etc/subuid and /etc/subgid, which the unshare modes map a root's
# users to: 65,536 ids
# after those already given, from 100,000 on, as useradd gives them.
# Everything else it leaves as it was.
#
#     scripts/install-distro-tools.sh [--print-added]
#
# --print-added prints a line "/etc/subuid USER:FIRST:COUNT" (or subgid)
# for each range it added, so that whoever asked can take that line out again
# when done (.ci/run does).
set -euo pipefail
cd "$(dirname "$0")/.."
# apt's words go to stderr: stdout is kept for the lines --print-added owes
# its caller, which takes each for a line to remove from a file.
scripts/install-packages.sh sbuild mmdebstrap autopkgtest debhelper cmake python3 tmux uidmap lintian \
    rpm pacman-package-manager libarchive-tools fakeroot zstd arch-test >&2

user=$(id -un)
as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
fi
for table in /etc/subuid /etc/subgid; do
    if ! grep -q "^$user:" "$table" 2>/dev/null; then
        first=$(awk -F: 'BEGIN { first = 100000 } $2 + $3 > first { first = $2 + $3 } END { print first }' \
            "$table" 2>/dev/null || echo 100000)
        # A line as useradd writes it. usermod would add it too, but will
        # not take it off again while the user has processes, as root has.
        echo "$user:$first:65536" | "${as_root[@]}" tee -a "$table" >/dev/null
        if [ "${1:-}" = --print-added ]; then
            echo "$table $user:$first:65536"
        fi
    fi
done

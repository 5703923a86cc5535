#!/usr/bin/env bash
# Installs what the distro.* tests need on Debian 12 to build the source
# release as Debian, Fedora and Arch do: sbuild, mmdebstrap, autopkgtest and
# debhelper (with the Build-Depends of tests/distros/debian, for the build on
# this machine that the clean root's is compared with), uidmap for their
# unshare modes, rpm, and makepkg with bsdtar, fakeroot and zstd. Then, for a
# user who has none, a range of subordinate ids in /etc/subuid and
# /etc/subgid, which the unshare modes map a root's users to: 65,536 ids
# after those already given, from 100,000 on, as useradd gives them.
# Everything else it leaves as it was.
#
#     scripts/install-distro-tools.sh [--print-added]
#
# --print-added prints a line "uid FIRST-LAST" or "gid FIRST-LAST" for each
# range it added, so that whoever asked can take it off again with
# `usermod --del-subuids FIRST-LAST` (.ci/run does).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh sbuild mmdebstrap autopkgtest debhelper cmake python3 tmux uidmap lintian \
    rpm pacman-package-manager libarchive-tools fakeroot zstd

user=$(id -un)
count=65536
options=()
added=""
for kind in uid gid; do
    if ! grep -q "^$user:" /etc/sub$kind 2>/dev/null; then
        first=$(awk -F: 'BEGIN { first = 100000 } $2 + $3 > first { first = $2 + $3 } END { print first }' \
            /etc/sub$kind 2>/dev/null || echo 100000)
        range="$first-$((first + count - 1))"
        options+=("--add-sub${kind}s" "$range")
        added+="$kind $range"$'\n'
    fi
done
if [ "${#options[@]}" -eq 0 ]; then
    exit 0
fi
as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
fi
"${as_root[@]}" usermod "${options[@]}" "$user"
if [ "${1:-}" = --print-added ]; then
    printf %s "$added"
fi

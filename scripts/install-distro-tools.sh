#!/usr/bin/env bash
# Installs what the distro.* tests need on Debian 12 to build the source
# release as Debian, Fedora and Arch do: sbuild, mmdebstrap, autopkgtest and
# debhelper (with the Build-Depends of tests/distros/debian, for the build on
# this machine that the clean root's is compared with), uidmap for their
# unshare modes, arch-test, without which mmdebstrap makes no root of
# another architecture's packages (i386's), rpm, and makepkg with bsdtar,
# fakeroot and zstd. Then, for a user who has none, a range of subordinate
# ids in /etc/subuid and /etc/subgid, which the unshare modes map a root's
# users to: 65,536 ids after those already given, from 100,000 on, as
# useradd gives them. The range stays: a build that another process started
# may be using it, so nothing takes it off again. Everything else it leaves
# as it was.
set -euo pipefail
cd "$(dirname "$0")/.."
# On Debian 12 makepkg is a package of its own, which pacman's only
# recommends.
scripts/install-packages.sh sbuild mmdebstrap autopkgtest debhelper cmake python3 tmux uidmap lintian \
    rpm pacman-package-manager makepkg libarchive-tools fakeroot zstd arch-test

user=$(id -un)
as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
fi
for table in /etc/subuid /etc/subgid; do
    if ! grep -q "^$user:" "$table" 2>/dev/null; then
        first=$(awk -F: 'BEGIN { first = 100000 } $2 + $3 > first { first = $2 + $3 } END { print first }' \
            "$table" 2>/dev/null || echo 100000)
        # A line as useradd writes it.
        echo "$user:$first:65536" | "${as_root[@]}" tee -a "$table" >/dev/null
    fi
done

#!/usr/bin/env bash
# Installs what the presets of the other Linux targets need on Debian 12: each
# cross compiler the table of targets names (g++-TRIPLET, with its C library),
# and qemu-user to run what they build. The table is read by CMake, which
# scripts/install-tools.sh installs. On amd64, also i386's own C library,
# beside the host's, whose symbols file package.deb checks the i386
# package's Depends with, by dpkg-shlibdeps as natively.
set -euo pipefail
cd "$(dirname "$0")/.."
compilers=$(cmake -DCOLUMNS="qemu;triplet" -P cmake/Targets.cmake | awk '$1 != "-" { print "g++-" $2 }')
multiarch=()
if [ "$(dpkg --print-architecture)" = amd64 ]; then
    multiarch=(--i386 libc6:i386)
fi
# Unquoted, so that each name is a word of its own.
exec scripts/install-packages.sh "${multiarch[@]}" $compilers qemu-user

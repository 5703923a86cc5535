#!/usr/bin/env bash
# Installs what the presets of the other Linux targets need on Debian 12: each
# cross compiler the table of targets names (g++-TRIPLET, with its C library),
# and qemu-user to run what they build.
set -euo pipefail
cd "$(dirname "$0")/.."
compilers=$(awk '!/^#/ && $6 != "-" { print "g++-" $3 }' cmake/targets.txt)
# Unquoted, so that each name is a word of its own.
exec scripts/install-packages.sh $compilers qemu-user

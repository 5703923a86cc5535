#!/usr/bin/env bash
# Builds, tests and packages the Linux release for every other machine of
# cmake/targets.txt, each under its emulator, and checks each package
# against its .sha256; the native row is the default preset's.
set -euo pipefail
cd "$(dirname "$0")/.."
for preset in $(cmake -DCOLUMNS=preset -P cmake/Targets.cmake | grep -vx default); do
    cmake --workflow --preset "$preset"
    cpack --preset "$preset"
    (cd "build/$preset" && sha256sum --check ./*.sha256)
done

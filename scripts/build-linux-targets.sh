#!/usr/bin/env bash
# Builds, tests and packages the Linux release for every other machine of
# cmake/targets.txt, each under its emulator, and checks each package
# against its .sha256; the native row is the default preset's. The targets
# build at once, each in its own folder, and each one's output is printed
# whole, in the table's order; it exits 1 if any failed, naming them.
set -euo pipefail
cd "$(dirname "$0")/.."
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
presets=$(cmake -DCOLUMNS=preset -P cmake/Targets.cmake | grep -vx default)
declare -A started
for preset in $presets; do
    (
        cmake --workflow --preset "$preset"
        cpack --preset "$preset"
        cd "build/$preset" && sha256sum --check ./*.sha256
    ) >"$logs/$preset" 2>&1 &
    started[$preset]=$!
done
failed=()
for preset in $presets; do
    status=0
    wait "${started[$preset]}" || status=$?
    cat "$logs/$preset"
    if [ "$status" -ne 0 ]; then
        failed+=("$preset")
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "build-linux-targets.sh: failed: ${failed[*]}" >&2
    exit 1
fi

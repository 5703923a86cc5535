#!/usr/bin/env bash
# Builds, tests and packages the Linux release for every other machine of
# cmake/targets.txt, each under its emulator, and checks each package
# against its .sha256; the native row is the default preset's. The targets
# build at once, each in its own folder, but no more than there are
# processors, whose tests would otherwise be starved past their time limits;
# then each one's output is printed whole, in the table's order, and it exits
# 1 if any failed, naming them.
set -euo pipefail
cd "$(dirname "$0")/.."
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
presets=$(cmake -DCOLUMNS=preset -P cmake/Targets.cmake | grep -vx default)
for preset in $presets; do
    while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
    (
        # Each step only after the one before passed: -e does not hold in a
        # condition.
        if { cmake --workflow --preset "$preset" && cpack --preset "$preset" &&
            (cd "build/$preset" && sha256sum --check ./*.sha256); } >"$logs/$preset" 2>&1; then
            echo 0
        else
            echo 1
        fi >"$logs/$preset.status"
    ) &
done
wait
failed=()
for preset in $presets; do
    cat "$logs/$preset"
    if [ "$(cat "$logs/$preset.status")" != 0 ]; then
        failed+=("$preset")
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "build-linux-targets.sh: failed: ${failed[*]}" >&2
    exit 1
fi

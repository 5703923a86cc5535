#!/usr/bin/env bash
# Checks a signed Windows release against these sources: rebuilds the
# unsigned programs, attaches the signatures published in FOLDER at the
# points where signing made them, and compares the zip and the installer
# made so with FOLDER's, byte for byte. Stripping a signature would not give
# the unsigned installer back (signing also changes the PE checksum), so the
# check goes the other way.
#
#     scripts/check-signed-release.sh FOLDER [BUILD_DIR]
#
# FOLDER holds the release's zip, installer and .sig files. BUILD_DIR is a
# windows-x86 build to reuse; without it one is made in build/check-signed.
# COUNTLOOP_SIGN_CAFILE names the certificate authorities to check the
# signatures against, where they are not the system's. Exits 0 when both
# are the same, 1 when one differs, 2 when the check cannot be made.
set -euo pipefail
if [ $# -lt 1 ] || [ ! -d "$1" ]; then
    echo "usage: scripts/check-signed-release.sh FOLDER [BUILD_DIR]" >&2
    exit 2
fi
folder=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
build=${2:-build/check-signed}
if [ $# -lt 2 ]; then
    cmake --preset windows-x86 -B "$build" -DBUILD_TESTING=OFF >/dev/null || exit 2
    cmake --build "$build" >/dev/null || exit 2
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if ! env -u COUNTLOOP_SIGN_PKCS12 -u COUNTLOOP_SIGN_PASSWORD_FILE COUNTLOOP_SIGNATURES="$folder" \
    cpack --config "$build/CPackConfig.cmake" -G "ZIP;NSIS" -B "$scratch" >"$scratch.log" 2>&1; then
    cat "$scratch.log" >&2
    rm -f "$scratch.log"
    exit 2
fi
rm -f "$scratch.log"

status=0
for name in $(python3 -m pylib.facts "$build" packages); do
    made=$scratch/$name
    if [ ! -f "$folder/$name" ]; then
        echo "check-signed-release.sh: $name is not in $folder" >&2
        exit 2
    elif cmp --quiet "$made" "$folder/$name"; then
        echo "same: $name"
    else
        # cmp's words after the paths, which may hold spaces.
        echo "differs: $name, first at byte $(cmp "$made" "$folder/$name" | sed -n 's/.* differ: [a-z]* \([0-9]*\),.*/\1/p')"
        status=1
    fi
done
exit $status

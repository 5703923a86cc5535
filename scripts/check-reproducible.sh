#!/usr/bin/env bash
# Builds the default and windows-x86 presets twice, in two folders of
# different names, packs each, and compares the executables and packages
# byte for byte. Exits 1 and names the files where any differ.
set -euo pipefail
cd "$(dirname "$0")/.."

work=build/reproducible
rm -rf "$work"
made() {
    local dir=$1 preset=$2
    cmake --preset "$preset" -B "$dir" -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$dir" >/dev/null
    (cd "$dir" && cpack >/dev/null)
}

compare() {
    local preset=$1
    shift
    local first="$work/one/$preset" second="$work/another-folder/$preset" file failed=0
    made "$first" "$preset"
    made "$second" "$preset"
    for file in "$@"; do
        file=$(cd "$first" && echo $file)
        if cmp "$first/$file" "$second/$file"; then
            echo "same: $preset/$file"
        else
            echo "DIFFERENT: $preset/$file"
            failed=1
        fi
    done
    return "$failed"
}

status=0
compare default countloop shared/countloop 'countloop-*.tar.gz' 'countloop_*.deb' || status=1
compare windows-x86 countloop.exe 'countloop-*-win32.zip' || status=1
exit "$status"

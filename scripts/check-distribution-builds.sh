#!/usr/bin/env bash
# Builds the last commit as distributions build it, with no preset, in a
# clone at a path of 200 characters that holds a space, once in each build
# folder their tools make inside the sources, with their kind of flags and
# warnings as errors; then checks that the program takes its run-time from
# the system, and runs every test in each. No test may depend on where the
# tree or its build folder is, and the build must keep the flags it is
# given: none of its own _FORTIFY_SOURCE where they set one. Last, a preset
# must keep the environment's CXXFLAGS.
set -euo pipefail
source "$(dirname "$0")/need-checkout.sh" "it builds a clone of the last commit"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
deep="$scratch/My Projects/countloop-"
while [ ${#deep} -lt 200 ]; do deep+=d; done
if [ ${#deep} -ne 200 ]; then
    echo "check-distribution-builds.sh: the temporary folder's name is too long for a 200-character path: $scratch" >&2
    exit 2
fi
mkdir -p "$(dirname "$deep")"
git clone --quiet "$root" "$deep"

# Each folder's flags: debhelper's from Debian 12's dpkg-buildflags, which
# it passes CPPFLAGS in; those of Fedora's %cmake and Arch's makepkg, which
# fortify through the preprocessor at level 3; and none.
debian="-g -O2 -fstack-protector-strong -Wformat -Werror=format-security -Wdate-time -D_FORTIFY_SOURCE=2"
fedora="-O2 -Wp,-D_FORTIFY_SOURCE=3 -Wp,-D_GLIBCXX_ASSERTIONS -fstack-protector-strong -fstack-clash-protection"
failed=0
distribution_build() {
    local folder=$1 cxxflags="$2 -Werror" ldflags=$3
    echo "== $folder: CXXFLAGS=\"$cxxflags\" LDFLAGS=\"$ldflags\""
    if ! CXXFLAGS=$cxxflags LDFLAGS=$ldflags cmake -S "$deep" -B "$deep/$folder" -G Ninja \
        -DCMAKE_BUILD_TYPE=None >"$scratch/build.log" 2>&1 ||
        ! cmake --build "$deep/$folder" --parallel 4 >>"$scratch/build.log" 2>&1; then
        tail -n 30 "$scratch/build.log" >&2
        failed=1
        return
    fi
    # Linked as a distribution links it: the run-time from the system. The
    # script reads pylib/ from the top of the tree, as in every test.
    PYTHONPATH=$deep python3 "$deep/tests/elf.py" --link dynamic --machine any --stripped 0 \
        "$deep/$folder/countloop" >&2 || failed=1
    # The compiler hears of _FORTIFY_SOURCE only as often as the flags say it.
    local given told command
    given=$(grep -o _FORTIFY_SOURCE <<<"$cxxflags" | wc -l || true)
    while read -r command; do
        told=$(grep -o _FORTIFY_SOURCE <<<"$command" | wc -l || true)
        if [ "$given" -gt 0 ] && [ "$told" -ne "$given" ]; then
            echo "check-distribution-builds.sh: in $folder, the build fortifies beside the flags:" >&2
            echo "$command" >&2
            failed=1
        fi
    done < <(ninja -C "$deep/$folder" -t commands countloop | grep -- ' -c ')
    if ctest --test-dir "$deep/$folder" --output-on-failure -j 4 >"$scratch/ctest.log" 2>&1; then
        tail -n 1 "$scratch/ctest.log"
    else
        # Each failed test with what it said, and the summary.
        grep -A 12 -E '\*\*\*|tests failed' "$scratch/ctest.log" >&2 || tail -n 40 "$scratch/ctest.log" >&2
        failed=1
    fi
}
distribution_build obj-x86_64-linux-gnu "$debian" "-Wl,-z,relro"
distribution_build redhat-linux-build "$fedora" "-Wl,-z,relro -Wl,--as-needed -Wl,-z,now"
distribution_build build "" ""

# The presets add their warnings without replacing the environment's flags.
CXXFLAGS=-DCOUNTLOOP_FROM_ENVIRONMENT cmake --preset default -S "$deep" -B "$scratch/preset" >/dev/null
if ! grep -q '^CMAKE_CXX_FLAGS:.*-DCOUNTLOOP_FROM_ENVIRONMENT' "$scratch/preset/CMakeCache.txt"; then
    echo "check-distribution-builds.sh: the default preset drops CXXFLAGS:" >&2
    grep '^CMAKE_CXX_FLAGS:' "$scratch/preset/CMakeCache.txt" >&2
    failed=1
fi
exit $failed

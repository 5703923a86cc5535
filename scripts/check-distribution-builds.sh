#!/usr/bin/env bash
# Builds the last commit as distributions build it, with no preset, in a
# clone at a path of 200 characters that holds a space, once in each build
# folder their tools make inside the sources, with their kind of flags and warnings as errors;
# then checks that the program takes its run-time from the system and is
# for the machine its compiler builds for, and runs every test in each. No
# test may depend on where the tree or its build folder is, and the build
# must keep the flags it is given: none of its own _FORTIFY_SOURCE where
# they set one, and none of theirs dropped, and where they give -g, its
# debug information kept. Beside the native builds, one a release build: one
# whose compiler builds for i386 on this kernel, as in an i386 build root on
# an amd64 one; one whose toolchain cannot link static programs, as
# Fedora's buildroot, where only the test that needs them may skip; and a
# cross build for arm64 as debhelper makes it, whose tests that start the
# program may not run, and again with qemu as its emulator, where all run.
# Last, a preset must keep the environment's CXXFLAGS.
#
#     check-distribution-builds.sh [--builds-only]
#
# --builds-only checks the builds and their flags without running their
# tests. As many builds as CMAKE_BUILD_PARALLEL_LEVEL says, or 4, but no
# more than there are processors, run at once, each of them and its tests
# with that many jobs: on two processors, four builds' suites at once starve
# their tests past their time limits.
set -euo pipefail
source "$(dirname "$0")/need-checkout.sh" "it builds a clone of the last commit"
suites=1
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
if [ "$jobs" -gt "$(nproc)" ]; then
    jobs=$(nproc)
fi
configure=()
if [ "${1:-}" = --builds-only ]; then
    suites=0
    configure=(-DBUILD_TESTING=OFF)
fi

# The clone, at a path of its own that no test may depend on.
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

# A compiler whose toolchain has no static libraries: every static link
# fails, as the linker fails there for want of libc.a and libstdc++.a.
no_static=$scratch/no-static/c++
mkdir "$scratch/no-static"
cat >"$no_static" <<'EOF'
#!/bin/sh
for argument; do
    case $argument in
    -static | -static-pie | -static-libstdc++)
        echo "ld: cannot find -lstdc++: this toolchain has no static libraries" >&2
        exit 1
        ;;
    esac
done
exec c++ "$@"
EOF
chmod +x "$no_static"

failed=0
# Builds in FOLDER with CXXFLAGS and LDFLAGS, and the CMake arguments after
# NOT_RUN, and checks it: the program's ELF e_machine MACHINE (or any), the
# compiler told of _FORTIFY_SOURCE as often as the flags tell it, and the
# suite passing, where the tests that do not run are those, and only those,
# that NOT_RUN, an extended regular expression, matches (^$ for none).
build_and_check() {
    local folder=$1 cxxflags="$2 -Werror" ldflags=$3 machine=$4 not_run=$5
    shift 5
    echo "== $folder: CXXFLAGS=\"$cxxflags\" LDFLAGS=\"$ldflags\" $*"
    if ! CXXFLAGS=$cxxflags LDFLAGS=$ldflags cmake -S "$deep" -B "$deep/$folder" -G Ninja \
        -DCMAKE_BUILD_TYPE=None "${configure[@]}" "$@" >"$scratch/$folder.build.log" 2>&1 ||
        ! cmake --build "$deep/$folder" --parallel "$jobs" >>"$scratch/$folder.build.log" 2>&1; then
        tail -n 30 "$scratch/$folder.build.log" >&2
        failed=1
        return
    fi
    # Linked as a distribution links it: the run-time from the system. The
    # script reads pylib/ from the top of the tree, as in every test.
    PYTHONPATH=$deep python3 "$deep/tests/elf.py" --link dynamic --machine "$machine" --stripped 0 \
        "$deep/$folder/countloop" >&2 || failed=1
    # Given -g, its debug information stays for the packager's tools.
    if [[ " $cxxflags " == *" -g "* ]] && ! LC_ALL=C readelf --section-headers --wide "$deep/$folder/countloop" |
        grep -q ' \.debug_info '; then
        echo "check-distribution-builds.sh: in $folder, the program has no debug information, though built with -g" >&2
        failed=1
    fi
    # The compiler hears of _FORTIFY_SOURCE exactly as often as the flags
    # say it: no more, and no less.
    local given told command source
    given=$(grep -o _FORTIFY_SOURCE <<<"$cxxflags" | wc -l || true)
    while read -r command; do
        told=$(grep -o _FORTIFY_SOURCE <<<"$command" | wc -l || true)
        if [ "$given" -gt 0 ] && [ "$told" -ne "$given" ]; then
            # The source follows -c, quoted by Ninja where its path holds a space.
            source=${command##* -c }
            source=${source//\'/}
            echo "check-distribution-builds.sh: in $folder, the compiler is told of _FORTIFY_SOURCE" \
                "$told times, not $given as the flags say, in $source:" >&2
            echo "$command" >&2
            failed=1
        fi
    done < <(ninja -C "$deep/$folder" -t commands countloop | grep -- ' -c ')
    if [ $suites = 0 ]; then
        return
    fi
    if ctest --test-dir "$deep/$folder" --output-on-failure -j "$jobs" >"$scratch/$folder.ctest.log" 2>&1; then
        grep -E '% tests passed' "$scratch/$folder.ctest.log"
    else
        # Each failed test with what it said, and the summary.
        grep -A 12 -E '\*\*\*|tests failed' "$scratch/$folder.ctest.log" >&2 || tail -n 40 "$scratch/$folder.ctest.log" >&2
        failed=1
    fi
    local wanted found
    wanted=$(ctest --test-dir "$deep/$folder" -N | sed -nE 's/^ *Test +#[0-9]+: (\S+).*/\1/p' |
        grep -E "$not_run" | sort || true)
    found=$(sed -nE 's/^\s+[0-9]+ - (\S+) \((Skipped|Disabled|Not Run)\)$/\1/p' "$scratch/$folder.ctest.log" | sort)
    if [ "$found" != "$wanted" ]; then
        echo "check-distribution-builds.sh: in $folder, the tests that did not run:" >&2
        echo "  expected: $(echo $wanted)" >&2
        echo "  actual:   $(echo $found)" >&2
        failed=1
    fi
}
# Starts build_and_check with these arguments, once fewer than $jobs run;
# report_builds says what each said, in the order they were started.
started=()
distribution_build() {
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    local out=$scratch/$1.out
    (
        build_and_check "$@"
        echo $failed >"$out.status"
    ) >"$out" 2>"$out.err" &
    started+=("$out")
}
report_builds() {
    wait
    local out
    for out in "${started[@]}"; do
        cat "$out"
        cat "$out.err" >&2
        if [ "$(cat "$out.status" 2>/dev/null)" != 0 ]; then
            failed=1
        fi
    done
}

# What a cross build without an emulator cannot run: every test that starts
# the program.
starts_program='^(run|terminal|title|docs|window)\.'
cross=(-DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64 -DCMAKE_CXX_COMPILER=aarch64-linux-gnu-g++)
distribution_build obj-x86_64-linux-gnu "$debian" "-Wl,-z,relro" any '^$'
distribution_build redhat-linux-build "$fedora" "-Wl,-z,relro -Wl,--as-needed -Wl,-z,now" any '^$'
distribution_build build "" "" any '^$'
# A release build with the distribution's flags, as a packager may ask for;
# the distributions' own builds, which its tests would start, are left out.
distribution_build obj-x86_64-linux-gnu-release "$debian" "-Wl,-z,relro" any '^$' -DCMAKE_BUILD_TYPE=Release \
    -DCOUNTLOOP_DISTRO_TESTS=OFF
distribution_build obj-i686-linux-gnu "$debian" "-Wl,-z,relro" 3 '^$' -DCMAKE_CXX_COMPILER=i686-linux-gnu-g++
distribution_build no-static-libraries "$fedora" "-Wl,-z,relro" any '^make-route\.readme$' \
    -DCMAKE_CXX_COMPILER="$no_static"
distribution_build obj-aarch64-linux-gnu "$debian" "-Wl,-z,relro" 183 "$starts_program" "${cross[@]}"
distribution_build obj-aarch64-linux-gnu-qemu "$debian" "-Wl,-z,relro" 183 '^$' "${cross[@]}" \
    "-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-aarch64;-L;/usr/aarch64-linux-gnu"
report_builds

# The presets add their warnings without replacing the environment's flags.
CXXFLAGS=-DCOUNTLOOP_FROM_ENVIRONMENT cmake --preset default -S "$deep" -B "$scratch/preset" >/dev/null
if ! grep -q '^CMAKE_CXX_FLAGS:.*-DCOUNTLOOP_FROM_ENVIRONMENT' "$scratch/preset/CMakeCache.txt"; then
    echo "check-distribution-builds.sh: the default preset drops CXXFLAGS:" >&2
    grep '^CMAKE_CXX_FLAGS:' "$scratch/preset/CMakeCache.txt" >&2
    failed=1
fi
exit $failed

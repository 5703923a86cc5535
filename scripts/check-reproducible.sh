#!/usr/bin/env bash
# Builds and packs every program and package once as a baseline, then once
# under each variation below, each in a fresh folder, and compares them byte
# for byte with the baseline's. Exits 1 and names each artifact that differs,
# the variation, and the first byte where it does; exits 2 when the check
# cannot be made here.
#
#     scripts/check-reproducible.sh [VARIATION...]
#
# The without-git variation builds what `git archive HEAD` gives, so the
# check wants a checkout with nothing left to commit.
set -euo pipefail
source "$(dirname "$0")/need-checkout.sh" "one of its builds is of HEAD"
work=$root/build/reproducible
shm=/dev/shm/countloop-reproducible-$$

# Each variation, and what it changes from the baseline: umask 022, TZ UTC,
# LC_ALL C, this checkout, folders under build/reproducible, this host name.
variations=(
    "umask-0002     the umask: 0002, as on systems with a group per user"
    "umask-077      the umask: 077"
    "timezone       TZ=Pacific/Kiritimati, fourteen hours ahead of UTC"
    "locale         LC_ALL=C.UTF-8"
    "path           the sources and build in folders at a longer path"
    "tmpfs          the sources and build on tmpfs, whose folders list and count their entries otherwise"
    "hostname       another host name, in a UTS namespace of its own (root only)"
    "no-git         the sources as git archive gives them, with no .git"
)

# Each Linux target's preset, from the table, and Windows's.
presets="$(cmake -DCOLUMNS=preset -P cmake/Targets.cmake | tr '\n' ' ')windows-x86"

# A release URL, so that the manifests are made and compared too.
release_url=https://downloads.example.org/countloop/reproducible/

# What is compared, from the builds in OUT: each preset's programs, and the
# packages and manifests its build's facts name; the source release, which
# the default preset's build makes.
artifacts_of() {
    local out=$1 preset fact
    for preset in $presets; do
        if [ "$preset" = windows-x86 ]; then
            echo "$preset/countloop.exe"
        else
            echo "$preset/countloop"
            echo "$preset/debian-program/countloop"
        fi
        for fact in packages manifests; do
            python3 -m pylib.facts "$out/$preset" "$fact" | sed "s|^|$preset/|"
        done
    done
    echo "default/$(python3 -m pylib.facts "$out/default" source_release)"
}

# Builds every preset from SOURCE into OUT and makes every package; the
# output goes to OUT.log.
make_all() {
    local source=$1 out=$2 preset
    : >"$out.log"
    for preset in $presets; do
        (cd "$source" && cmake --preset "$preset" -B "$out/$preset" -DBUILD_TESTING=OFF \
            -DCOUNTLOOP_RELEASE_URL="$release_url") \
            >>"$out.log" 2>&1 || return 1
        cmake --build "$out/$preset" >>"$out.log" 2>&1 || return 1
        (cd "$out/$preset" && cpack) >>"$out.log" 2>&1 || return 1
    done
    (cd "$out/default" && cpack --config CPackSourceConfig.cmake) >>"$out.log" 2>&1
}

# The working tree, build folders left out, copied to FOLDER.
copy_sources() {
    mkdir -p "$1"
    tar --create --file=- --exclude=./build . | tar --extract --file=- --directory="$1"
}

# Runs one variation, building into OUT.
vary() {
    local name=$1 out=$2
    case $name in
    umask-0002) (umask 0002 && make_all "$root" "$out") ;;
    umask-077) (umask 077 && make_all "$root" "$out") ;;
    timezone) TZ=Pacific/Kiritimati make_all "$root" "$out" ;;
    locale) LC_ALL=C.UTF-8 make_all "$root" "$out" ;;
    path)
        local sources=$work/a/folder/at/a/much/longer/path/countloop
        copy_sources "$sources" && make_all "$sources" "$out"
        ;;
    tmpfs)
        copy_sources "$shm/countloop" || return 1
        local built=0
        make_all "$shm/countloop" "$shm/out" || built=1
        mv "$shm/out.log" "$out.log"
        [ ! -d "$shm/out" ] || mv "$shm/out" "$out"
        return "$built"
        ;;
    hostname)
        export -f make_all
        export release_url presets
        unshare --uts bash -c 'hostname countloop-elsewhere && make_all "$1" "$2"' - "$root" "$out"
        ;;
    no-git)
        mkdir -p "$work/exported" &&
            git archive --format=tar HEAD | tar --extract --file=- --directory="$work/exported" &&
            make_all "$work/exported" "$out"
        ;;
    *)
        echo "check-reproducible.sh: no variation named $name" >&2
        exit 2
        ;;
    esac
}

# Why a variation cannot run here, if it cannot.
cannot() {
    case $1 in
    hostname)
        if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
            echo "a UTS namespace needs root and unshare"
        fi
        ;;
    tmpfs) [ -d /dev/shm ] && [ -w /dev/shm ] || echo "/dev/shm is not there to write to" ;;
    no-git)
        if ! git rev-parse --git-dir >/dev/null 2>&1; then
            echo "this is no git checkout"
        fi
        ;;
    esac
}

chosen=("$@")
if [ "${#chosen[@]}" -eq 0 ]; then
    for row in "${variations[@]}"; do
        chosen+=("${row%% *}")
    done
fi
if git rev-parse --git-dir >/dev/null 2>&1 && [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "check-reproducible.sh: commit first; the without-git build is of HEAD" >&2
    exit 2
fi

rm -rf "$work" "$shm"
trap 'rm -rf "$shm"' EXIT
mkdir -p "$work"
export LC_ALL=C TZ=UTC
umask 022
echo "baseline: umask 022, TZ=UTC, LC_ALL=C, this checkout"
if ! make_all "$root" "$work/baseline"; then
    echo "check-reproducible.sh: the baseline build failed; see $work/baseline.log" >&2
    exit 2
fi
mapfile -t artifacts < <(artifacts_of "$work/baseline")

status=0
for name in "${chosen[@]}"; do
    row=$(printf '%s\n' "${variations[@]}" | grep "^$name " || true)
    why=$(cannot "$name")
    if [ -n "$why" ]; then
        echo "$name: skipped: $why"
        continue
    fi
    echo "$name: ${row#* }" | tr -s ' '
    if ! vary "$name" "$work/$name"; then
        echo "  FAILED to build; see $work/$name.log"
        status=1
        continue
    fi
    for artifact in "${artifacts[@]}"; do
        if difference=$(cmp "$work/baseline/$artifact" "$work/$name/$artifact" 2>&1); then
            echo "  same: $artifact"
        else
            where=$(echo "$difference" | sed -n 's/.* differ: [a-z]* \([0-9]*\),.*/first at byte \1/p')
            echo "  DIFFERENT: $artifact: ${where:-$difference}"
            status=1
        fi
    done
done
exit "$status"

#!/usr/bin/env bash
# Builds and packs every program and package once as a baseline, then once
# under each variation below, each in a fresh folder, and compares them byte
# for byte with the baseline's. Exits 1 and names each artifact that differs,
# the variation, and the first byte where it does; exits 2 when the check
# cannot be made here.
#
#     scripts/check-reproducible.sh [--list] [--facts FILE] [--build PROGRAM] [VARIATION...]
#
# The without-git variation builds what `git archive HEAD` gives, so the
# check wants a checkout with nothing left to commit. The artifacts are
# named by the build's facts: the baseline's default preset's, or FILE, a
# build's countloop-facts.json. --list names them and stops (from
# build/default's facts without --facts); --build runs PROGRAM SOURCE OUT
# in place of every build, which is how its own test gives it a build that
# records what it ran under.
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

# A release URL, so that the manifests are made and compared too.
release_url=https://downloads.example.org/countloop/reproducible/

# Each Linux target's preset, from the table, and Windows's.
presets="$(cmake -DCOLUMNS=preset -P cmake/Targets.cmake | tr '\n' ' ')windows-x86"

# What is compared, as the facts in FILE name it: each preset's programs
# and packages, the Windows manifests, and the source release, which the
# default preset's build makes.
artifacts_of() {
    local facts=$1 preset cells fact folder windows=windows-x86
    while read -r -a cells; do
        preset=${cells[0]}
        printf '%s\n' "$preset/countloop" "$preset/debian-program/countloop"
        printf "$preset/%s\n" "${cells[@]:1}"
    done < <(python3 -m pylib.facts "$facts" targets preset packages)
    echo "$windows/countloop.exe"
    for fact in zip installer scoop_manifest; do
        echo "$windows/$(python3 -m pylib.facts "$facts" "$fact")"
    done
    folder=$(python3 -m pylib.facts "$facts" manifests_folder)
    python3 -m pylib.facts "$facts" winget_manifests | sed "s|^|$windows/$folder/|"
    echo "default/$(python3 -m pylib.facts "$facts" source_release)"
}

# Builds from SOURCE into OUT, by make_all or the program --build named;
# the output goes to OUT.log.
build_all() {
    if [ -n "$build_program" ]; then
        "$build_program" "$1" "$2" >"$2.log" 2>&1
    else
        make_all "$1" "$2"
    fi
}

# Builds every preset and makes every package: the presets at once, each
# in its own folder, with their output in OUT.log in the table's order.
make_all() {
    local source=$1 out=$2 preset failed=0
    local -A started
    : >"$out.log"
    for preset in $presets; do
        make_preset "$source" "$out" "$preset" >"$out.$preset.log" 2>&1 &
        started[$preset]=$!
    done
    for preset in $presets; do
        wait "${started[$preset]}" || failed=1
        cat "$out.$preset.log" >>"$out.log"
        rm "$out.$preset.log"
    done
    [ "$failed" = 0 ] || return 1
    (cd "$out/default" && cpack --config CPackSourceConfig.cmake) >>"$out.log" 2>&1
}

make_preset() {
    local source=$1 out=$2 preset=$3
    (cd "$source" && cmake --preset "$preset" -B "$out/$preset" -DBUILD_TESTING=OFF \
        -DCOUNTLOOP_RELEASE_URL="$release_url") || return 1
    cmake --build "$out/$preset" || return 1
    (cd "$out/$preset" && cpack)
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
    umask-0002) (umask 0002 && build_all "$root" "$out") ;;
    umask-077) (umask 077 && build_all "$root" "$out") ;;
    timezone) TZ=Pacific/Kiritimati build_all "$root" "$out" ;;
    locale) LC_ALL=C.UTF-8 build_all "$root" "$out" ;;
    path)
        local sources=$work/a/folder/at/a/much/longer/path/countloop
        copy_sources "$sources" && build_all "$sources" "$out"
        ;;
    tmpfs)
        copy_sources "$shm/countloop" || return 1
        local built=0
        build_all "$shm/countloop" "$shm/out" || built=1
        mv "$shm/out.log" "$out.log"
        [ ! -d "$shm/out" ] || mv "$shm/out" "$out"
        return "$built"
        ;;
    hostname)
        export -f build_all make_all make_preset
        export release_url presets build_program
        unshare --uts bash -c 'hostname countloop-elsewhere && build_all "$1" "$2"' - "$root" "$out"
        ;;
    no-git)
        mkdir -p "$work/exported" &&
            git archive --format=tar HEAD | tar --extract --file=- --directory="$work/exported" &&
            build_all "$work/exported" "$out"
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

build_program=""
facts=""
list=""
while [ $# -gt 0 ]; do
    case $1 in
    --list)
        list=yes
        shift
        ;;
    --facts)
        [ $# -ge 2 ] || { echo "check-reproducible.sh: --facts needs a file" >&2; exit 2; }
        facts=$(realpath "$2")
        shift 2
        ;;
    --build)
        [ $# -ge 2 ] || { echo "check-reproducible.sh: --build needs a program" >&2; exit 2; }
        build_program=$(realpath "$2")
        shift 2
        ;;
    *) break ;;
    esac
done
if [ -n "$list" ]; then
    artifacts_of "${facts:-build/default/countloop-facts.json}"
    exit 0
fi
chosen=("$@")
if [ "${#chosen[@]}" -eq 0 ]; then
    for row in "${variations[@]}"; do
        chosen+=("${row%% *}")
    done
fi
for name in "${chosen[@]}"; do
    if ! printf '%s\n' "${variations[@]}" | grep "^$name " >/dev/null; then
        echo "check-reproducible.sh: no variation named $name" >&2
        exit 2
    fi
done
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
if ! build_all "$root" "$work/baseline"; then
    echo "check-reproducible.sh: the baseline build failed; see $work/baseline.log" >&2
    exit 2
fi
mapfile -t artifacts < <(artifacts_of "${facts:-$work/baseline/default/countloop-facts.json}")
# cpack's own word on what it made shows a package the facts miss, or one
# it no longer makes.
made=$(sed -n "s|^CPack: - package: $work/baseline/\(.*\) generated\.\$|\1|p" "$work/baseline.log")
unnamed=$(comm -23 <(sort <<<"$made") <(printf '%s\n' "${artifacts[@]}" | sort))
missing=$(for artifact in "${artifacts[@]}"; do
    [ -f "$work/baseline/$artifact" ] || echo "$artifact"
done)
if [ -n "$unnamed$missing" ]; then
    echo "check-reproducible.sh: the artifacts compared are not those the build made:" >&2
    [ -z "$unnamed" ] || printf '  made, not compared: %s\n' $unnamed >&2
    [ -z "$missing" ] || printf '  compared, not made: %s\n' $missing >&2
    exit 2
fi

# The variations build into folders of their own, each changing only its
# own processes' settings, so they build at once, as many as there are
# processors; then each is compared in turn.
for name in "${chosen[@]}"; do
    [ -z "$(cannot "$name")" ] || continue
    while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
    (if vary "$name" "$work/$name"; then echo 0; else echo 1; fi >"$work/$name.status") &
done
wait

status=0
for name in "${chosen[@]}"; do
    row=$(printf '%s\n' "${variations[@]}" | grep "^$name ")
    why=$(cannot "$name")
    if [ -n "$why" ]; then
        echo "$name: skipped: $why"
        continue
    fi
    echo "$name: ${row#* }" | tr -s ' '
    if [ "$(cat "$work/$name.status")" != 0 ]; then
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

#!/usr/bin/env bash
# The package installer's two outcomes for a user who is neither root nor has
# sudo: with every package present it succeeds and leaves apt alone; with one
# missing, first, in the middle or last, or two, it names them, says what to
# do, and exits 1.
#
#     install-packages.sh SOURCE_DIR
set -uo pipefail

# The package database it asks, which only a Debian system has.
if ! command -v dpkg-query >/dev/null; then
    echo "dpkg-query is not installed"
    exit 77
fi
# The user it runs as, and a PATH that holds no sudo.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    if ! command -v setpriv >/dev/null; then
        echo "setpriv is not installed"
        exit 77
    fi
    as_user=("$(command -v setpriv)" --reuid=65534 --regid=65534 --clear-groups)
fi
# A folder of its own that the other user can reach, wherever the sources
# are, with a copy of the script and the tools it may use.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
script=$scratch/install-packages.sh
cp "$1/scripts/install-packages.sh" "$script"
bin=$scratch/bin
cd "$scratch"
mkdir "$bin"
for tool in bash dpkg-query id; do
    ln -s "$(command -v "$tool")" "$bin/$tool"
done
run() {
    env -i PATH="$bin" "${as_user[@]}" "$(command -v bash)" "$script" "$@" 2>&1
}

failed=0
output=$(run bash dpkg)
status=$?
if [ "$status" -ne 0 ] || [ -n "$output" ]; then
    echo "with everything present: expected exit 0 and no output, got exit $status: $output"
    failed=1
fi

# The missing one first, in the middle and last, and two of them.
for packages in "countloop-no-such-package bash dpkg" "bash countloop-no-such-package dpkg" \
    "bash dpkg countloop-no-such-package" "countloop-no-such-package bash countloop-nor-this"; do
    # Word by word, as a caller lists them.
    # shellcheck disable=SC2086
    output=$(run $packages)
    status=$?
    missing=$(tr ' ' '\n' <<<"$packages" | grep '^countloop-' | tr '\n' ' ')
    wanted="install-packages.sh: missing: ${missing% }
install-packages.sh: run this as root, or install sudo, to install them"
    if [ "$status" -ne 1 ] || [ "$output" != "$wanted" ]; then
        echo "with $packages: expected exit 1 and the message, got exit $status: $output"
        failed=1
    fi
done
exit "$failed"

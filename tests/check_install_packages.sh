#!/usr/bin/env bash
# The package installer's two outcomes for a user who is neither root nor has
# sudo: with every package present it succeeds and leaves apt alone; with one
# missing it names it, says what to do, and exits 1.
#
#     check_install_packages.sh SOURCE_DIR SCRATCH_DIR
set -uo pipefail
script="$1/scripts/install-packages.sh"
bin="$2"

# The user it runs as, and a PATH that holds no sudo.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    if ! command -v setpriv >/dev/null; then
        echo "setpriv is not installed"
        exit 77
    fi
    as_user=("$(command -v setpriv)" --reuid=65534 --regid=65534 --clear-groups)
fi
rm -rf "$bin"
mkdir -p "$bin"
chmod 755 "$bin"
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

output=$(run bash countloop-no-such-package)
status=$?
wanted="install-packages.sh: missing: countloop-no-such-package
install-packages.sh: run this as root, or install sudo, to install them"
if [ "$status" -ne 1 ] || [ "$output" != "$wanted" ]; then
    echo "with a package missing: expected exit 1 and the message, got exit $status: $output"
    failed=1
fi
exit "$failed"

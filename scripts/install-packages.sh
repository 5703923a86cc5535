#!/usr/bin/env bash
# Installs the Debian packages that are missing, as root or through sudo.
# With every one present it changes nothing, and needs neither.
#
#     scripts/install-packages.sh [--i386] PACKAGE...
#
# --i386 first adds the 32-bit architecture, for packages such as wine32:i386.
# Exits 1 when something is missing and there is no way to install it.
set -euo pipefail

i386=no
if [ "${1:-}" = --i386 ]; then
    i386=yes
    shift
fi

missing=()
for package in "$@"; do
    status=$(dpkg-query --show --showformat='${db:Status-Status}' "$package" 2>/dev/null || true)
    if [ "$status" != installed ]; then
        missing+=("$package")
    fi
done
if [ "${#missing[@]}" -eq 0 ]; then
    exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "install-packages.sh: missing: ${missing[*]}" >&2
        echo "install-packages.sh: run this as root, or install sudo, to install them" >&2
        exit 1
    fi
    as_root=(sudo)
fi
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)

if [ "$i386" = yes ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${as_root[@]}" dpkg --add-architecture i386
fi
"${apt[@]}" update
"${apt[@]}" install -y --no-install-recommends "${missing[@]}"

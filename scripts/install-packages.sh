#!/usr/bin/env bash
# Installs Debian packages, as root or through sudo.
#
#     scripts/install-packages.sh [--i386] PACKAGE...
#
# --i386 first adds the 32-bit architecture, for packages such as wine32:i386.
set -euo pipefail

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
fi
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)

if [ "${1:-}" = --i386 ]; then
    shift
    "${as_root[@]}" dpkg --add-architecture i386
fi
"${apt[@]}" update
"${apt[@]}" install -y --no-install-recommends "$@"

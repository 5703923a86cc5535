#!/usr/bin/env bash
# Installs what the windows-x86 preset needs on Debian 12: the mingw-w64 cross
# compiler for 32-bit Windows, and Wine with its 32-bit half to run the tests.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
    exec sudo "$0" "$@"
fi

export DEBIAN_FRONTEND=noninteractive
dpkg --add-architecture i386
apt-get update -qq
apt-get install -y -qq --no-install-recommends g++-mingw-w64-i686 wine wine32:i386 >/dev/null

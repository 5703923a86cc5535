#!/usr/bin/env bash
# Installs what the windows-x86 preset needs on Debian 12: the mingw-w64 cross
# compiler for 32-bit Windows, Wine with its 32-bit half to run the tests,
# NSIS to make the installer, osslsigncode and openssl to sign a release and
# to test the signing, and 7-Zip, which unpacks the installer for the test.
set -euo pipefail
exec "$(dirname "$0")/install-packages.sh" --i386 g++-mingw-w64-i686 wine wine32:i386 nsis \
    osslsigncode openssl 7zip

#!/usr/bin/env bash
# Installs every Debian package that building, testing, benchmarking and
# releasing the native build use, the X server and tools of the window tests
# among them, the window manager and fonts of the README's pictures, RPM's
# tools, and PyPy, whose Python 3.9 is the tests' minimum, which Debian 12
# packages no CPython of; install-windows-tools.sh adds the Windows build's and
# install-cross-tools.sh the other Linux targets'. Then it makes the Turkish
# locale, tr_TR.UTF-8, where the system lacks it: the documents' check runs
# in it, since its dotless i is where tools that read other tools' words
# while ignoring the case of letters have gone wrong. It adds that locale
# alone, once, and leaves it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh cmake ninja-build make g++ libc6-dev python3 binutils \
    clang-format valgrind tmux dpkg-dev lintian git util-linux rpm rpm2cpio cpio rpmlint \
    xvfb xterm x11-utils xdotool x11-apps twm xfonts-base locales pypy3

locale=tr_TR.UTF-8
if ! locale -a | grep -qix 'tr_TR\.utf-\?8'; then
    as_root=()
    if [ "$(id -u)" -ne 0 ]; then
        as_root=(sudo)
    fi
    # Listed in /etc/locale.gen, so that a later locale-gen keeps it;
    # --keep-existing leaves every locale already made as it is.
    if ! grep -qx "$locale UTF-8" /etc/locale.gen; then
        echo "$locale UTF-8" | "${as_root[@]}" tee -a /etc/locale.gen >/dev/null
    fi
    "${as_root[@]}" locale-gen --keep-existing
fi

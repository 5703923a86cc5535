#!/usr/bin/env bash
# Installs every Debian package that building, testing, benchmarking and
# releasing the native build use, the X server and tools of the window tests
# among them, the window manager and fonts of the README's pictures, and
# RPM's tools; install-windows-tools.sh adds the Windows build's and
# install-cross-tools.sh the other Linux targets'.
set -euo pipefail
exec "$(dirname "$0")/install-packages.sh" cmake ninja-build make g++ libc6-dev python3 binutils \
    clang-format valgrind tmux dpkg-dev lintian git util-linux rpm rpm2cpio cpio rpmlint \
    xvfb xterm x11-utils xdotool x11-apps twm xfonts-base

#!/usr/bin/env bash
# Installs every Debian package that building, testing, benchmarking and
# releasing the native build use, the X server and tools of the window tests
# among them, and the window manager and fonts of the README's pictures;
# install-windows-tools.sh adds the Windows build's.
set -euo pipefail
exec "$(dirname "$0")/install-packages.sh" cmake ninja-build make g++ libc6-dev python3 binutils \
    clang-format valgrind tmux dpkg-dev lintian git util-linux \
    xvfb xterm x11-utils xdotool x11-apps twm xfonts-base

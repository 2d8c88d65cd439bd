#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds comframe for 64-bit Windows and packs build/windows/comframe-windows-x86_64.zip: the
# program with the Qt libraries, plugins and run-time libraries it loads, nothing else to install.
# Installs what is missing first. The first run also builds Qt for Windows from Debian's own
# qt6-base source (about 35 minutes on two cores); later runs and other clones reuse it from
# ${XDG_CACHE_HOME:-$HOME/.cache}/comframe/.
set -euo pipefail
cd "$(dirname "$0")/.."

# The Windows preset configures its tests too, which run under Wine in an X server.
scripts/install-deps.sh --test --windows

# Qt for Windows, and the Linux Qt's tools (moc, uic, rcc) that its build files point to.
windows_qt=$(scripts/windows/build-qt.sh)
cmake --preset windows -DCMAKE_PREFIX_PATH="$windows_qt" \
    -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake"
cmake --build --preset windows -j "$(nproc)" --target comframe
(cd build/windows && cpack -G ZIP >/dev/null)

echo "Windows package: build/windows/comframe-windows-x86_64.zip"

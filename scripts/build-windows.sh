#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: build-windows.sh [--help]
# Builds comframe for 64-bit Windows and packs it twice in build/windows/: the installer
# comframe-<version>-win64-setup.exe (NSIS) and the portable zip comframe-windows-x86_64.zip,
# each the program with the Qt libraries, plugins and run-time libraries it loads, stripped,
# with the licences and a README.txt for Windows users.
# Installs what is missing first. The first run also builds Qt for Windows from Debian's own
# qt6-base source (about 35 minutes on two cores); later runs and other clones reuse it from
# ${XDG_CACHE_HOME:-$HOME/.cache}/comframe/.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    sed -n 's/^# \{0,1\}//; 3,10p' "$0"
}
case "${1:-}" in
    -h | --help) usage; exit 0 ;;
    "") ;;
    *) echo "usage: $0 [--help]" >&2; exit 2 ;;
esac

# The Windows preset configures its tests too, which run under Wine in an X server.
scripts/install-deps.sh --test --windows

# Qt for Windows, and the Linux Qt's tools (moc, uic, rcc) that its build files point to.
windows_qt=$(scripts/windows/build-qt.sh)
cmake --preset windows -DCMAKE_PREFIX_PATH="$windows_qt" \
    -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake"
cmake --build --preset windows -j "$(nproc)" --target comframe
(cd build/windows && cpack -G ZIP >/dev/null)
cmake --build --preset windows --target installer

echo "Windows package: build/windows/comframe-windows-x86_64.zip"
echo "Windows installer: $(ls build/windows/comframe-*-win64-setup.exe)"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: install-deps.sh [--windows]
# Installs the Debian packages that building, running and testing comframe need, if missing;
# with --windows, also what building the Windows program and running it under Wine need.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev libfontconfig-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb xauth x11-utils xdotool xclip imagemagick python3
    fonts-arphic-uming fonts-liberation2 fonts-dejavu-core
    g++-mingw-w64-x86-64-posix
)
if [ "${1:-}" = "--windows" ]; then
    # apt-get source and its unpacking, GoogleTest's sources for the cross build, the zip
    # (packed, and unpacked to try it), and Wine (64-bit only) for the tests.
    packages+=(dpkg-dev googletest zip unzip wine wine64)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "comframe needs these packages; install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: install-deps.sh [--test] [--windows] [--bench]
# Installs the Debian packages comframe needs, if missing:
#   (always)   building and running the tool: compiler, CMake, Ninja, Qt and its translations,
#              the window's fonts
#   --test     the tests, benchmarks and fuzzers, and the Debian package's build and checks
#   --windows  building the Windows program and running it under Wine
#   --bench    the whole-program figures beside other serial terminals (scripts/bench.sh peers)
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev libfontconfig-dev qt6-translations-l10n
    fonts-arphic-uming fonts-liberation2 fonts-dejavu-core
)
for set in "$@"; do
    case "$set" in
        --test)
            # GoogleTest, Google Benchmark, libFuzzer (clang), the format check, clazy's Qt
            # checks, an X server and what drives the window in it; dpkg-shlibdeps for the
            # package's dependencies, lintian and hardening-check (devscripts) for its checks,
            # and the desktop entry's validator.
            packages+=(
                libgtest-dev libgmock-dev libbenchmark-dev
                clang libclang-rt-14-dev clang-format clazy git
                xvfb xauth x11-utils xdotool xclip imagemagick python3
                dpkg-dev lintian devscripts desktop-file-utils man-db
            )
            ;;
        --windows)
            # The cross compiler, apt-get source and its unpacking, GoogleTest's sources for the
            # cross build, the program's icon (drawn from the SVG, packed into an .ico), the
            # installer (NSIS), the zip (packed, and unpacked to try it), and Wine (64-bit
            # only) for the tests, with Wine's own fonts (the faces Windows has, which its
            # windows are drawn in).
            packages+=(
                g++-mingw-w64-x86-64-posix dpkg-dev googletest librsvg2-bin icoutils nsis
                zip unzip wine wine64 fonts-wine
            )
            ;;
        --bench)
            # The two serial terminals the tool is measured beside, an X server and the tools
            # that drive it, Xlib for Debian's Python (pings, damage, windows), screenshots, and
            # unshare and mount, which give GTKTerm's pseudo-terminal an entry in udev's view.
            packages+=(
                cutecom gtkterm
                xvfb x11-utils xdotool xclip imagemagick python3 python3-xlib util-linux mount
            )
            ;;
        *)
            echo "usage: $0 [--test] [--windows] [--bench]" >&2
            exit 2
            ;;
    esac
done

missing=()
for package in "${packages[@]}"; do
    [[ " ${missing[*]} " == *" $package "* ]] && continue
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

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: build-qt.sh
# Builds Qt for 64-bit Windows from Debian's own qt6-base source, at the version of the
# installed Linux Qt (whose moc, uic and rcc then serve the cross build), once per machine.
# Prints the install prefix. Later runs, and other clones, find it in the cache:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/comframe/qt-<version>-mingw-x86_64
# Only what the tool needs is built: Core, Gui, Widgets, the Windows platform plugin and the
# Windows styles. Everything else is off, which keeps the build to a fraction of the whole.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
jobs=$(nproc)

version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/comframe
# The options below are part of the name, so that changing them builds afresh.
options=(
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=ON
    -DQT_BUILD_EXAMPLES=OFF
    -DQT_BUILD_TESTS=OFF
    -DQT_BUILD_BENCHMARKS=OFF
    # The modules the tool does not use.
    -DFEATURE_concurrent=OFF
    -DFEATURE_dbus=OFF
    -DFEATURE_network=OFF
    -DFEATURE_printsupport=OFF
    -DFEATURE_sql=OFF
    -DFEATURE_testlib=OFF
    -DFEATURE_xml=OFF
    # Graphics the tool does not draw with: text and widgets go through GDI and DirectWrite.
    -DINPUT_opengl=no
    -DFEATURE_opengl=OFF
    -DFEATURE_vulkan=OFF
    -DFEATURE_direct2d=OFF
    # Qt 6.4 builds its DirectWrite font database with Direct2D only, yet the platform plugin
    # asks for it whenever DirectWrite 3 is there; the GDI font database is the default anyway.
    -DFEATURE_directwrite3=OFF
    -DFEATURE_freetype=OFF
    -DFEATURE_fontconfig=OFF
    -DFEATURE_gif=OFF
    -DFEATURE_jpeg=OFF
    -DFEATURE_zstd=OFF
    -DFEATURE_pdf=OFF
    -DFEATURE_textodfwriter=OFF
    -DFEATURE_textmarkdownreader=OFF
    -DFEATURE_textmarkdownwriter=OFF
    -DFEATURE_sessionmanager=OFF
    # Tablet input needs wintab.h, which Debian's source leaves out (its licence).
    -DFEATURE_tabletevent=OFF
    # Nothing of the system's but the mingw-w64 headers and import libraries.
    -DFEATURE_system_zlib=OFF
    -DFEATURE_system_png=OFF
    -DFEATURE_system_harfbuzz=OFF
    -DFEATURE_system_pcre2=OFF
    -DFEATURE_system_doubleconversion=OFF
    -DFEATURE_pkg_config=OFF
)
compiler=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)
key=$(printf '%s\n' "$version" "$compiler" "${options[@]}" | sha256sum | cut -c1-12)
prefix=$cache/qt-${version}-mingw-x86_64-$key

# One build at a time per machine: another clone may be building the same Qt right now.
mkdir -p "$cache"
exec 9>"$cache/qt-$key.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

work=$cache/qt-build-$key
rm -rf "$work" "$prefix"
mkdir -p "$work"
started=$(date +%s)

# The build's own output goes to a log, shown in part if a step fails.
log=$work/build.log
step() {
    if ! "$@" >>"$log" 2>&1; then
        tail -n 60 "$log" >&2
        echo "build-qt: failed: $*; the whole log is $log" >&2
        exit 1
    fi
}

echo "Building Qt $version for Windows once for this machine (about 35 minutes on two" \
     "cores) into $prefix" >&2
step "$here/fetch-source.sh" qt6-base "$version" "$work/source"
step cmake -G Ninja -S "$work/source" -B "$work/build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" \
    "${options[@]}"
# Every hundredth step is shown, so that the long build is seen to go on.
if ! cmake --build "$work/build" -j "$jobs" 2>&1 | tee -a "$log" \
        | awk '/^\[[0-9]*00\//{ print "Qt for Windows: step " $1; fflush() }' >&2; then
    tail -n 60 "$log" >&2
    echo "build-qt: the build failed; the whole log is $log" >&2
    exit 1
fi
step cmake --install "$work/build"

echo "Qt $version for Windows built in $(( $(date +%s) - started )) s" >&2
rm -rf "$work"
touch "$prefix/.complete"
echo "$prefix"

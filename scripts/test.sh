#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and runs every test: the normal build, clazy's checks, a
# plain release build without the test libraries, the Debian package installed and removed
# again, the AddressSanitizer + UndefinedBehaviorSanitizer build, a short fuzzing run, and the
# Windows program with its tests under Wine. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --test --windows

jobs=$(nproc)

echo "== Build and test (dev)"
cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

echo "== Static analysis (clazy)"
scripts/clazy.sh "$jobs"

# As a packager builds it, from nothing: no preset, no GoogleTest or Google Benchmark to be
# found, and so no tests or benchmarks.
echo "== Plain release build"
rm -rf build/plain
cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=Release --no-warn-unused-cli \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
cmake --build build/plain -j "$jobs"
for program in build/plain/ui/comframe build/plain/devicesim/comframe-devicesim; do
    [ -x "$program" ] || { echo "The plain build made no $program" >&2; exit 1; }
done
[ ! -e build/plain/tests ] || { echo "The plain build built the tests" >&2; exit 1; }
build/plain/ui/comframe --version

echo "== Debian package: build, install, try, remove"
scripts/package-test.sh

echo "== Build and test (asan)"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

echo "== Fuzzing"
scripts/fuzz.sh 20

# After the dev build: the Windows end-to-end run uses its simulated device.
echo "== Windows: the program, its package, and its tests under Wine"
scripts/build-windows.sh
cmake --build --preset windows -j "$jobs"
ctest --preset windows

echo "== All tests passed"

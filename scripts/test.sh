#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and runs every test: the normal build, the
# AddressSanitizer + UndefinedBehaviorSanitizer build, a short fuzzing run, and the Windows
# program with its tests under Wine. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --windows

jobs=$(nproc)

echo "== Build and test (dev)"
cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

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

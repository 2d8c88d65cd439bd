#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: clazy.sh [JOBS]
# Compiles every target through clazy (the `clazy` preset, checks in cmake/clazy.cmake;
# warnings are errors) and fails on the first file it warns about. Nothing built is run; the
# preset's build tree is kept, so a second run compiles only what changed.
# CLAZY_NO_WERROR=1 in the environment lists every warning without stopping.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clazy >/dev/null || { echo "clazy is missing: scripts/install-deps.sh --test" >&2; exit 1; }

cmake --preset clazy >/dev/null
cmake --build --preset clazy -j "${1:-$(nproc)}"
echo "clazy found nothing to report"

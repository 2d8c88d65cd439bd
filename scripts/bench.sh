#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the optimised benchmark executable and runs it, ending with a summary of throughputs and
# ratios. Extra arguments go to Google Benchmark, e.g. --benchmark_filter=crc,
# --benchmark_min_time=0.1, --benchmark_repetitions=5, --benchmark_out=figures.json.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset bench >/dev/null
cmake --build --preset bench
exec build/bench/bench/comframe-bench "$@"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the optimised benchmark executable and runs it, ending with a summary of throughputs and
# ratios. By default each case runs five times, the cases shuffled between rounds so that load on
# the machine falls on all of them alike, and the medians are reported. Extra arguments go to
# Google Benchmark and win over these defaults, e.g. --benchmark_filter=crc,
# --benchmark_repetitions=1, --benchmark_out=figures.json --benchmark_out_format=json.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset bench >/dev/null
cmake --build --preset bench
exec build/bench/bench/comframe-bench \
    --benchmark_min_time=0.1 \
    --benchmark_repetitions=5 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true \
    "$@"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the optimised benchmarks, the tool and a bare Qt window, and runs the figures, each part
# ending with a summary of throughputs and ratios beside their targets:
#
#   scripts/bench.sh                 # everything, about ten minutes
#   scripts/bench.sh receive window  # some parts: receive, window, startup, stream
#   scripts/bench.sh receive --benchmark_filter=crc   # Google Benchmark flags go to both
#                                                     # in-process parts
#
# receive: CRC and receive view in memory; five rounds of every case, shuffled between rounds so
#   that load on the machine falls on all of them alike, medians reported.
# window:  the real main window on the offscreen platform: poll cost at 0, 1 and 10 MB received,
#   memory per received byte, polls into one long line.
# startup: the tool and a bare Qt window started in turns under Xvfb, time until the window maps.
# stream:  the simulated device streams 1 MB and 10 MB into the running tool under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

parts=()
while [[ $# -gt 0 && $1 != -* ]]; do
    parts+=("$1")
    shift
done
[[ ${#parts[@]} -gt 0 ]] || parts=(receive window startup stream)
wants() { [[ " ${parts[*]} " == *" $1 "* ]]; }

build=build/bench-window
cmake --preset bench-window >/dev/null
cmake --build --preset bench-window

xvfb() { xvfb-run -a -s "-screen 0 1024x768x24 -noreset" "$@"; }
export LC_ALL=C.UTF-8

if wants receive; then
    echo "== receive: CRC and receive view in memory"
    "$build/bench/comframe-bench" \
        --benchmark_min_time=0.1 \
        --benchmark_repetitions=5 \
        --benchmark_enable_random_interleaving=true \
        --benchmark_report_aggregates_only=true \
        "$@"
fi
if wants window; then
    echo "== window: the main window's boxes, offscreen"
    QT_QPA_PLATFORM=offscreen "$build/bench/comframe-window-bench" \
        --benchmark_min_time=0.2 \
        --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true \
        "$@"
fi
if wants startup; then
    echo "== startup: until the main window is shown, beside a bare Qt window"
    xvfb python3 bench/startup.py --tool "$build/ui/comframe" \
        --bare "$build/bench/comframe-barewindow" --runs 9
fi
if wants stream; then
    echo "== stream: the simulated device into the running tool"
    xvfb python3 bench/stream_e2e.py --tool "$build/ui/comframe" \
        --device "$build/devicesim/comframe-devicesim" --bytes 1048576 10485760
fi

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the optimised benchmarks, the tool and a bare Qt window, and runs the figures, each part
# ending with a summary of throughputs and ratios beside their targets:
#
#   scripts/bench.sh                 # everything, about ten minutes
#   scripts/bench.sh receive window  # some parts: receive, window, startup, stream
#   scripts/bench.sh peers           # beside CuteCom and GTKTerm on a paced line, about 20 min
#   scripts/bench.sh peers --seconds 10 --passes 1   # options go to bench/linerate.py
#   scripts/bench.sh long            # 200 MB into the tool and the peers, memory followed, 40 min
#   scripts/bench.sh long --megabytes 20 --programs comframe   # options go to bench/longsession.py
#   scripts/bench.sh receive --benchmark_filter=crc   # Google Benchmark flags go to both
#                                                     # in-process parts
#
# receive: CRC and receive view in memory; five rounds of every case, shuffled between rounds so
#   that load on the machine falls on all of them alike, medians reported.
# window:  the real main window on the offscreen platform: poll cost at 0, 1 and 10 MB received,
#   memory per received byte, polls into one long line.
# startup: the tool, a window of its texts alone, CuteCom and GTKTerm started in turns, each in an
#   X server of its own, time until the window is mapped and painted.
# stream:  the simulated device streams 1 MB and 10 MB into the running tool under Xvfb.
# peers:   not in the default set: the tool, CuteCom and GTKTerm receiving the same paced stream
#   on a pseudo-terminal: CPU of the program and of the X server, memory, window pings.
# long:    not in the default set: 200 MB at full speed into the tool, CuteCom and GTKTerm on a
#   pseudo-terminal, VmRSS every 10 s; then the tool's raw box scrolled to the top, its first line
#   selected and copied through the window, each timed, and the line checked.
# startup, peers and long install what they need from Debian first (scripts/install-deps.sh --bench)
# and run with Debian's Python, for its Xlib.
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
if wants startup || wants peers || wants long; then
    scripts/install-deps.sh --bench
fi
if wants startup; then
    echo "== startup: until the main window is painted, beside its texts alone and two peers"
    /usr/bin/python3 bench/startup.py --tool "$build/ui/comframe" \
        --texts "$build/bench/comframe-textwindow" --runs 9
fi
if wants stream; then
    echo "== stream: the simulated device into the running tool"
    xvfb python3 bench/stream_e2e.py --tool "$build/ui/comframe" \
        --device "$build/devicesim/comframe-devicesim" --bytes 1048576 10485760
fi
if wants peers; then
    echo "== peers: the tool, CuteCom and GTKTerm on the same paced stream"
    /usr/bin/python3 bench/linerate.py --comframe "$build/ui/comframe" \
        --modem-lines "$build/bench/libcomframe-modemlines.so" \
        --shots "$build/peer-shots" "$@"
fi
if wants long; then
    echo "== long: a long session's memory, then the top of the raw box through the window"
    /usr/bin/python3 bench/longsession.py --comframe "$build/ui/comframe" \
        --modem-lines "$build/bench/libcomframe-modemlines.so" "$@"
fi

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Start-up time of the tool beside a bare Qt window, in one X server, runs alternating.

Each run spawns the program and stops the clock when the X server maps its top-level window,
seen through `xev -root -event substructure`, whose events arrive as they happen. The mapped
window's name is checked afterwards, so that a stray window cannot stop the clock. Run it under
an X server (xvfb-run) with no window manager.
"""
import argparse
import os
import queue
import re
import statistics
import subprocess
import sys
import threading
import time

MAP = re.compile(r"^\s*event 0x[0-9a-f]+, window (0x[0-9a-f]+),")


def watch_maps(events):
    """Puts (time, window id) on `events` for every top-level window mapped."""
    xev = subprocess.Popen(["stdbuf", "-oL", "xev", "-root", "-event", "substructure"],
                           stdout=subprocess.PIPE, text=True)
    in_map = False
    for line in xev.stdout:
        if line.startswith("MapNotify"):
            in_map = True
            continue
        if in_map:
            match = MAP.match(line)
            if match:
                events.put((time.monotonic(), match.group(1)))
            in_map = False


def time_to_window(program, title, events, environment):
    while not events.empty():
        events.get_nowait()
    start = time.monotonic()
    child = subprocess.Popen([program], env=environment, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        while True:
            mapped, window = events.get(timeout=30)
            name = subprocess.run(["xdotool", "getwindowname", str(int(window, 16))],
                                  capture_output=True, text=True).stdout
            if title in name:
                return mapped - start
    finally:
        child.terminate()
        child.wait(timeout=10)
        time.sleep(0.3)  # let the server and the machine settle between runs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--runs", type=int, default=9, help="runs of each program")
    options = parser.parse_args()

    events = queue.Queue()
    threading.Thread(target=watch_maps, args=(events,), daemon=True).start()
    time.sleep(0.5)  # xev selects its events
    # No port is opened at start; keep COM1 away from real devices all the same.
    environment = dict(os.environ, COMFRAME_COM1="/dev/null")
    programs = [("tool", options.tool, "串口调试软件"), ("bare", options.bare, "bare window")]
    # One untimed run of each: the first start reads fonts and libraries from disk.
    for _, program, title in programs:
        time_to_window(program, title, events, environment)
    times = {"tool": [], "bare": []}
    for run in range(options.runs):
        # Alternate which goes first, so that neither always follows the other.
        for name, program, title in programs if run % 2 == 0 else reversed(programs):
            times[name].append(time_to_window(program, title, events, environment))

    tool, bare = statistics.median(times["tool"]), statistics.median(times["bare"])
    for name in ("tool", "bare"):
        print(f"  {name} runs (ms): " + " ".join(f"{t * 1e3:.0f}" for t in times[name]))
    ratio = tool / bare
    print(f"  start-up to window shown, median of {options.runs}: tool {tool * 1e3:.0f} ms, "
          f"bare window {bare * 1e3:.0f} ms: {ratio:.2f} x  "
          f"(target <= 1.5 x: {'met' if ratio <= 1.5 else 'MISSED'})")
    return 0


if __name__ == "__main__":
    sys.exit(main())

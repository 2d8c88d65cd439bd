#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The frame monitor of the real tool in a real X server, against the simulated device.

F2 opens 帧监视; frames sent with the send button and the device's framed replies appear as
rows, read back through the clipboard (Ctrl+A, Ctrl+C in the monitor): each frame sent with
校验 正确, a good reply with 正确 and a round trip near the device's delay, a corrupted reply
with 错误 and the CRC it should have carried. Prints one row per check.
"""
import argparse
import os
import shlex
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reliability"))
from tooldriver import Results, Tool, crc16, run, start_device, wait_for, windows_titled  # noqa

MONITOR_TITLE = "帧监视"
# The device answers after this long; the round trip shown must be near it, not near a poll.
DELAY_MS = 40


def monitor_rows(window):
    """The monitor's rows as the clipboard has them: a list of tab-separated fields each."""
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=b"", timeout=30, check=True)
    geometry = dict(line.split("=") for line in
                    run("xdotool", "getwindowgeometry", "--shell", window).split())
    # Into the table, below the bar of filters and the header.
    x, y = int(geometry["X"]) + 60, int(geometry["Y"]) + int(geometry["HEIGHT"]) // 2
    run("xdotool", "mousemove", "--sync", str(x), str(y))
    run("xdotool", "click", "1")
    run("xdotool", "key", "--clearmodifiers", "ctrl+a", "ctrl+c")
    time.sleep(0.3)
    text = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                          timeout=30).stdout.decode()
    return [line.split("\t") for line in text.splitlines() if line]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--device", required=True)
    parser.add_argument("--launcher", default="",
                        help="a command the tool is started through, e.g. a Wine runner")
    parser.add_argument("--screenshot", help="a picture of the monitor at the end")
    options = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix="comframe-monitor-")
    link = os.path.join(scratch, "com1")
    # Framed replies after a fixed delay, every second one with a wrong CRC.
    device = start_device(options.device, link, "--framed", "--delay", str(DELAY_MS),
                          "--bad-crc", "2")
    results = Results()
    tool = Tool(options.tool, link, shlex.split(options.launcher))
    try:
        tool.click("btnOpenPort")
        tool.click("Label1")
        run("xdotool", "key", "--clearmodifiers", "F2")
        found = wait_for(lambda: windows_titled(MONITOR_TITLE), 15)
        results.check("F2", "帧监视 opens", f"{len(found)} window(s)", bool(found))
        if not found:
            return results.report("frame monitor")
        monitor = found[0]

        for _ in range(2):
            tool.click("btnSend")  # the start texts: 02 00 00 03
            time.sleep(0.6)
        rows = wait_for(lambda: (lambda r: r if len(r) >= 4 else None)(monitor_rows(monitor)),
                        10) or monitor_rows(monitor)
        sent = [row for row in rows if len(row) > 5 and row[1] == "发"]
        received = [row for row in rows if len(row) > 5 and row[1] == "收"]
        results.check("sent rows", "2, 02 00 00 03, 校验 正确",
                      "; ".join(" ".join(row[1:6]) for row in sent),
                      len(sent) == 2 and all(row[3] == "02 00 00 03" and row[5] == "正确"
                                             for row in sent))

        body = b"OK len=0 crc=0000"
        good = f"{crc16(body):04X}"
        results.check("first reply", f"frame of {body.decode()}, 正确",
                      " ".join(received[0][1:6]) if received else "none",
                      bool(received) and received[0][4].startswith("." + body.decode())
                      and received[0][5] == "正确")
        results.check("second reply", f"错误 with {good} expected",
                      received[1][5] if len(received) > 1 else "none",
                      len(received) > 1 and received[1][5].startswith("错误")
                      and good in received[1][5])
        # A round trip of about the device's delay: well under the 100 ms of a poll.
        trips = [row[6] for row in received if len(row) > 6 and row[6]]
        first = [int(trip.split("/")[0]) for trip in trips]
        results.check("round trip", f"about {DELAY_MS} ms to the first byte", ", ".join(trips),
                      bool(first) and all(DELAY_MS - 5 <= value <= DELAY_MS + 40
                                          for value in first))
        if options.screenshot:
            run("import", "-window", monitor, options.screenshot)
        status = tool.end()
        results.check("exit", "status 0", str(status), status == 0)
    finally:
        if tool.alive():
            tool.process.kill()
        device.terminate()
        device.wait(timeout=10)
    return results.report("frame monitor")


if __name__ == "__main__":
    sys.exit(main())

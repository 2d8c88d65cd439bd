#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Sending into devices that stall or read slowly, against the real tool in a real X server.

A window that waits for its device is dead to the user, and a frame cut in the middle is
corrupted data on the line. Two cases, each with the window pinged all along: a ping is a
clipboard read that the tool itself must answer (it owns the clipboard after a copy), so it
goes through the tool's event loop.

- stalled: auto-send on, frames of 16 KB, while the simulated device is stopped (SIGSTOP), so the
  terminal and then the tool's outgoing queue fill up; then the device is resumed. Every frame
  the device received must be whole, and every one answered in the window.
- slow reader: one 30 KB frame into a device that reads 96 bytes every 100 ms (9600 baud's
  pace); it must arrive whole while the window answers.

Prints the figures (pings, frames, times). Fails when a frame is cut, an answer is missing, or
the window answers pings at less than half the rate it does when idle. --full gives the long
runs (60 s of stall, the 960 B/s reader); the test command runs short ones.
Run it under an X server (xvfb-run).
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

from tooldriver import Results, Terminal, Tool, frame_of, run, start_device, wait_for

LEAD = 16000  # lead text of the stalled case: a frame of LEAD + 5 bytes
SLOW_LEAD = 30000


class Pinger:
    """Reads the clipboard the tool owns, again and again, timing each answer."""

    def __init__(self, tool):
        tool.click("mReceive")
        run("xdotool", "type", "--delay", "20", "ping")
        run("xdotool", "key", "--clearmodifiers", "ctrl+a", "ctrl+c")
        time.sleep(0.3)
        self.tool = tool
        self.times, self.stop, self.thread = [], threading.Event(), None

    def ping(self):
        started = time.monotonic()
        answer = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                                timeout=120).stdout
        took = time.monotonic() - started
        return took if answer == b"ping" else None

    def measure(self, seconds):
        """Pings for a while; the ping times and how many answers came a second."""
        self.start()
        time.sleep(seconds)
        return self.finish()

    def start(self):
        def loop():
            while not self.stop.is_set():
                took = self.ping()
                if took is not None:
                    self.times.append(took)
        self.times, self.started = [], time.monotonic()
        self.stop.clear()
        self.thread = threading.Thread(target=loop)
        self.thread.start()

    def finish(self):
        """The ping times since start() and how many answers came a second."""
        self.stop.set()
        self.thread.join()
        return self.times, len(self.times) / (time.monotonic() - self.started)


def describe(times):
    ordered = sorted(times)
    return (f"{len(times)} pings, median {1000 * ordered[len(ordered) // 2]:.0f} ms, "
            f"longest {1000 * ordered[-1]:.0f} ms") if times else "no ping answered"


class Sending(Results):
    def __init__(self, tool, device, full):
        super().__init__()
        self.tool_binary, self.device_binary, self.full = tool, device, full
        self.scratch = tempfile.mkdtemp(prefix="comframe-sending-")

    def stalled(self):
        stall = 60 if self.full else 12
        link, log = os.path.join(self.scratch, "stalled"), os.path.join(self.scratch, "log")
        device = start_device(self.device_binary, link, "--log", log)
        tool = Tool(self.tool_binary, link)
        try:
            body = bytes(ord("a") + k % 26 for k in range(LEAD))
            tool.paste_into("Edit2", body.decode())
            tool.click("btnOpenPort")
            pinger = Pinger(tool)
            _, idle_rate = pinger.measure(3)

            os.kill(device.pid, signal.SIGSTOP)
            tool.click("Button5")
            started = time.monotonic()
            times, rate = pinger.measure(stall)
            stalled_for = time.monotonic() - started
            tool.click("Button5")
            os.kill(device.pid, signal.SIGCONT)

            # Everything still queued goes out; the answers come back and show.
            frame = frame_of(body)

            def all_answered():
                with open(log, "rb") as received:
                    frames = len(received.read()) // len(frame)
                return frames and raw_answers(tool) == frames

            wait_for(all_answered, 60)
            with open(log, "rb") as received:
                got = received.read()
            whole = len(got) % len(frame) == 0 and got == frame * (len(got) // len(frame))
            frames, answers = len(got) // len(frame), raw_answers(tool)
            if frames != answers:
                print(f"raw box: {raw_text(tool)!r}")
            errors = tool.error_output()
            reported = "takes no data" in errors and "takes data again" in errors
            self.check(f"{stalled_for:.0f} s of auto-send into a stopped device",
                       "the window answers at least half as often as when idle",
                       f"idle {idle_rate:.1f} pings/s, stalled {rate:.1f} pings/s; {describe(times)}",
                       bool(times) and rate >= idle_rate / 2)
            self.check("  ... then the device resumes",
                       "every frame received whole and answered; the stall on standard error",
                       f"{frames} whole frames of {len(frame)} B received (all whole: {whole}), "
                       f"{answers} answers shown; stall reported on standard error: {reported}",
                       whole and frames == answers and frames > 0 and reported)
        finally:
            tool.end()
            if device.poll() is None:
                os.kill(device.pid, signal.SIGCONT)
                device.terminate()
                device.wait(timeout=10)

    def slow_reader(self):
        # 96 bytes every 100 ms is 9600 baud's pace; the short run reads ten times faster.
        chunk = 96 if self.full else 960
        terminal = Terminal()
        tool = Tool(self.tool_binary, terminal.path)
        try:
            body = bytes(ord("A") + k % 26 for k in range(SLOW_LEAD))
            tool.paste_into("Edit2", body.decode())
            tool.click("btnOpenPort")
            pinger = Pinger(tool)
            _, idle_rate = pinger.measure(3)
            frame = frame_of(body)

            tool.click("btnSend")
            started = time.monotonic()
            pinger.start()
            got = b""
            while len(got) < len(frame) and time.monotonic() - started < 120:
                got += terminal.receive(chunk)
                time.sleep(0.1)
            took = time.monotonic() - started
            times, rate = pinger.finish()
            self.check(f"a {len(frame)} B frame through a reader of {chunk * 10} B/s",
                       "the frame whole; the window answers at least half as often as when idle",
                       f"{len(got)} B arrived in {took:.1f} s, whole: {got == frame}; "
                       f"idle {idle_rate:.1f} pings/s, sending {rate:.1f} pings/s; "
                       f"{describe(times)}",
                       got == frame and rate >= idle_rate / 2)
        finally:
            tool.end()
            terminal.close()


def raw_answers(tool):
    """How many answers the raw box shows."""
    # The new-line rule breaks long lines; the answers' own line ends show as line breaks too.
    return raw_text(tool).replace(b"\n", b"").count(b"OK len=")


def raw_text(tool):
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=b"", timeout=30, check=True)
    tool.click("mReceive")
    run("xdotool", "key", "--clearmodifiers", "ctrl+a", "ctrl+c")
    time.sleep(0.3)
    text = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                          timeout=60).stdout
    return text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--device", required=True)
    parser.add_argument("--full", action="store_true", help="the long runs, for the figures")
    parser.add_argument("--only", help="run only the case of this name")
    options = parser.parse_args()

    sending = Sending(options.tool, options.device, options.full)
    sending.run([sending.stalled, sending.slow_reader], options.only)
    return sending.report("case")


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The simulated device streams N bytes through a pseudo-terminal into the real tool.

Opens COM1 by clicking 打开端口, lets the device stream byte k = k mod 256, and measures:
- throughput: bytes over the time from the click to the device's last write;
- latency: from the device's last write to the tool having read and shown everything, where
  "read" is the terminal's input queue becoming empty for good (FIONREAD on a copy of the tool's
  own descriptor, empty for three polls after) and "shown" is the tool's GUI thread going idle
  after that read, i.e. the poll handler's append and the paint that follows it are over. Both are sampled every millisecond;
  the device's writes are followed through its write counter in /proc/<pid>/io;
- content: the decimal box, copied through the clipboard, parsed back into byte values and
  compared with what the device sent. Nothing lost, nothing reordered.
Run it under an X server (xvfb-run) with no window manager.
"""
import argparse
import ctypes
import fcntl
import os
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from windowcontrols import CONTROLS  # noqa: E402

OPEN_PORT = CONTROLS["btnOpenPort"]
END = CONTROLS["btnEnd"]
DECIMAL_BOX = CONTROLS["Memo1"]
SAMPLE = 0.001
POLL_PERIOD = 0.1
# What painting the last poll's text may take after it, on a loaded machine.
PAINT_ALLOWANCE = 0.02
# No write for this long: the stream has stopped.
STALL = 5.0
SYS_PIDFD_OPEN, SYS_PIDFD_GETFD = 434, 438


def run(*args, timeout=120):
    return subprocess.run(args, check=True, capture_output=True, text=True,
                          timeout=timeout).stdout


def written_by(pid):
    """Bytes the process has written so far, by its write counter."""
    with open(f"/proc/{pid}/io") as io:
        for line in io:
            if line.startswith("wchar:"):
                return int(line.split()[1])
    return 0


def thread_cpu_ns(pid):
    """CPU time of the process's first thread, the GUI thread, in nanoseconds."""
    with open(f"/proc/{pid}/task/{pid}/schedstat") as stat:
        return int(stat.read().split()[0])


def copy_of_descriptor(pid, target_path):
    """A copy of the descriptor with which `pid` has `target_path` open, or None."""
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            if os.readlink(f"/proc/{pid}/fd/{fd}") != target_path:
                continue
        except OSError:
            continue
        libc = ctypes.CDLL(None, use_errno=True)
        pidfd = libc.syscall(SYS_PIDFD_OPEN, pid, 0)
        if pidfd < 0:
            return None
        copy = libc.syscall(SYS_PIDFD_GETFD, pidfd, int(fd), 0)
        os.close(pidfd)
        return copy if copy >= 0 else None
    return None


def waiting(fd):
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


class Window:
    def __init__(self, title_part):
        ids = run("xdotool", "search", "--sync", "--onlyvisible", "--name", title_part).split()
        self.id = ids[0]
        geometry = dict(line.split("=")
                        for line in run("xdotool", "getwindowgeometry", "--shell", self.id).split())
        self.x, self.y = int(geometry["X"]), int(geometry["Y"])

    def click(self, at):
        run("xdotool", "mousemove", "--sync", str(self.x + at[0]), str(self.y + at[1]),
            "click", "1")

    def copy_all(self, at):
        self.click(at)
        time.sleep(0.2)
        run("xdotool", "key", "--clearmodifiers", "ctrl+a", "ctrl+c")
        # Selecting and copying megabytes takes the tool a while; the clipboard is empty until then.
        deadline = time.monotonic() + 300
        while True:
            copied = subprocess.run(["xclip", "-o", "-selection", "clipboard"],
                                    capture_output=True, text=True, timeout=300)
            if copied.returncode == 0 and copied.stdout:
                return copied.stdout
            if time.monotonic() > deadline:
                raise RuntimeError("nothing came through the clipboard")
            time.sleep(0.5)


def stream_once(tool, device, count):
    scratch = tempfile.mkdtemp(prefix="comframe-stream-")
    link = os.path.join(scratch, "com1")
    sim = subprocess.Popen([device, "--link", link, "--stream", str(count)],
                           stdout=subprocess.PIPE, text=True)
    terminal = sim.stdout.readline().strip()
    # Its first write is the path; the stream follows, and starts before the port is opened,
    # waiting in the terminal.
    base = len(terminal) + 1
    app = subprocess.Popen([tool], env=dict(os.environ, COMFRAME_COM1=link))
    result = {"bytes": count}
    try:
        window = Window("串口调试软件")
        window.click(OPEN_PORT)
        opened = time.monotonic()
        queue = None
        sent, changed = 0, opened
        # The stream ends at N bytes written; one that stops short is reported as such.
        while sent < count:
            if queue is None:
                queue = copy_of_descriptor(app.pid, terminal)
            now, total = time.monotonic(), written_by(sim.pid) - base
            if total != sent:
                sent, changed = total, now
            elif time.monotonic() - max(changed, opened) > STALL:
                break
            time.sleep(SAMPLE)
        last_write = changed
        result["sent"] = sent
        result["throughput"] = sent / (last_write - opened)

        # The terminal hands the tool at most 4 KB at a time and moves what it held back into the
        # input queue a moment after each read, so the queue can look empty between two polls
        # with bytes still to come. It counts as read once it has stayed empty for three polls;
        # the GUI thread's CPU is followed all along, so that the last poll's work is seen.
        read = None
        empty_since = None
        samples = [(time.monotonic(), thread_cpu_ns(app.pid))]
        busy_until = samples[0][0]

        def sample():
            nonlocal busy_until
            time.sleep(SAMPLE)
            now, cpu = time.monotonic(), thread_cpu_ns(app.pid)
            if cpu - samples[-1][1] > 200_000:
                busy_until = now
            samples.append((now, cpu))

        while queue is not None:
            sample()
            if waiting(queue) > 0:
                empty_since = None
            elif empty_since is None:
                empty_since = samples[-1][0]
            elif samples[-1][0] - empty_since > 3 * POLL_PERIOD:
                read = empty_since
                os.close(queue)
                result["read_ms"] = (read - last_write) * 1e3
                break
        # Idle: under 2 ms of GUI-thread CPU in 50 ms, which the 100 ms timer alone stays under.
        while True:
            now, cpu = samples[-1]
            recent = [s for s in samples if now - s[0] <= 0.05]
            if now - busy_until > 0.05 and cpu - recent[0][1] < 2_000_000:
                break
            sample()
        # Shown: the last busy moment after the read (the timer's empty ticks stay under the mark).
        result["shown_ms"] = (max(busy_until, read or 0) - last_write) * 1e3

        started = time.monotonic()
        text = window.copy_all(DECIMAL_BOX)
        result["copy_s"] = time.monotonic() - started
        values = [int(word) for word in text.split()]
        result["shown"] = len(values)
        mismatch = next((k for k, v in enumerate(values) if v != k % 256), None)
        result["first_mismatch"] = mismatch
        result["ok"] = len(values) == count and mismatch is None and result["sent"] == count
        window.click(END)
        app.wait(timeout=60)
    finally:
        if app.poll() is None:
            app.kill()
        if sim.poll() is None:
            sim.terminate()
        sim.wait(timeout=10)
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--device", required=True)
    parser.add_argument("--bytes", type=int, nargs="+", default=[1 << 20, 10 << 20])
    options = parser.parse_args()

    failed = False
    for count in options.bytes:
        r = stream_once(options.tool, options.device, count)
        # Within two polls: the poll after the last write reads it, and the screen shows it by
        # the paint that follows the next, as a box that catches up every other poll does.
        within = r["shown_ms"] <= (2 * POLL_PERIOD + PAINT_ALLOWANCE) * 1e3
        failed |= not r["ok"]
        read = f"{r['read_ms']:.0f} ms to read, " if "read_ms" in r else ""
        print(f"  stream {count / 2**20:g} MB: {r['throughput'] / 1e3:.1f} KB/s; "
              f"{r['sent']} bytes sent, {r['shown']} values shown, {'all in order' if r['ok'] else 'WRONG'}"
              f"{'' if r['sent'] == count else ' (the stream STOPPED at ' + str(r['sent']) + ')'}"
            f"{'' if r['first_mismatch'] is None else ' from index ' + str(r['first_mismatch'])}; "
              f"last byte sent to {read}{r['shown_ms']:.0f} ms to shown "
              f"(target: within two polls and a paint, <= {(2 * POLL_PERIOD + PAINT_ALLOWANCE) * 1e3:.0f} ms: {'met' if within else 'MISSED'}); "
              f"clipboard copy {r['copy_s']:.1f} s", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

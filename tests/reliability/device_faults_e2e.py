#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Device faults against the real tool in a real X server.

Each case starts the tool on a line the test controls (a pseudo-terminal pair made here, or the
simulated device), makes the device misbehave, and checks that the tool neither crashes nor
hangs, that its window still answers, that it shows the stated box or stays silent, and that
every byte the line delivered before the fault is in the decimal box, in order. When a
pseudo-terminal hangs up, the kernel drops what was still queued for the reader; those bytes
never reached the tool, so they are counted and reported, not held against it.

Run it under an X server (xvfb-run). Prints one row per case: fault, expected, seen.
"""
import argparse
import fcntl
import os
import random
import select
import signal
import subprocess
import sys
import tempfile
import threading
import time

# Control centres in client coordinates, from the window definition.
CONTROLS = {
    "btnOpenPort": (176 + 44, 12 + 16),
    "Button1": (276 + 45, 12 + 16),
    "Button4": (376 + 46, 12 + 16),
    "btnSend": (88 + 36, 98 + 15),
    "btnEnd": (576 + 44, 12 + 16),
    "Memo1": (176 + 240, 160 + 150),
}
TITLE = "串口调试软件"


def run(*args, timeout=30):
    return subprocess.run(args, check=True, capture_output=True, text=True,
                          timeout=timeout).stdout


def visible_windows(pid):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", ""],
                           capture_output=True, text=True, timeout=30).stdout.split()
    return set(found)


class Tool:
    """One running tool and its main window."""

    def __init__(self, binary, com1):
        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen([binary], env=dict(os.environ, COMFRAME_COM1=com1),
                                        stdout=subprocess.DEVNULL, stderr=self.errors)
        # Generous: on a loaded machine the first window of a fresh process can take a while.
        deadline = time.monotonic() + 90
        self.id = None
        while self.id is None and time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError(f"the tool ended at start with status {self.process.returncode}:"
                                   f" {self.error_output()}")
            # One tool runs at a time, so its window is the one with the title.
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", TITLE],
                                   capture_output=True, text=True, timeout=30).stdout.split()
            if found:
                self.id = found[0]
            time.sleep(0.1)
        if self.id is None:
            self.process.kill()
            self.process.wait()
            raise RuntimeError(f"the tool's window did not come up: {self.error_output()}")
        geometry = dict(line.split("=") for line in
                        run("xdotool", "getwindowgeometry", "--shell", self.id).split())
        self.x, self.y = int(geometry["X"]), int(geometry["Y"])
        self.windows_at_start = visible_windows(self.process.pid)

    def error_output(self):
        self.errors.seek(0)
        return self.errors.read()[-2000:].decode(errors="replace")

    def alive(self):
        return self.process.poll() is None

    def click(self, control):
        cx, cy = CONTROLS[control]
        run("xdotool", "mousemove", "--sync", str(self.x + cx), str(self.y + cy), "click", "1")
        time.sleep(0.15)

    def boxes_up(self):
        """Windows the tool shows besides those it started with: its message boxes."""
        return visible_windows(self.process.pid) - self.windows_at_start

    def close_boxes(self):
        """Presses Enter in each box; there is no window manager, so a click gives it focus."""
        for box in self.boxes_up():
            geometry = dict(line.split("=") for line in
                            run("xdotool", "getwindowgeometry", "--shell", box).split())
            run("xdotool", "mousemove", "--sync", str(int(geometry["X"]) + 10),
                str(int(geometry["Y"]) + 10), "click", "1")
            run("xdotool", "key", "Return")
            time.sleep(0.2)
        return not self.boxes_up()

    def decimal_text(self):
        # The clipboard answer comes from the tool itself, so this also proves it is responsive.
        # Copying an empty box leaves the clipboard as it was: empty it first.
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=b"", timeout=30,
                       check=True)
        self.click("Memo1")
        run("xdotool", "key", "--clearmodifiers", "ctrl+a", "ctrl+c")
        time.sleep(0.2)
        return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                              timeout=30).stdout.decode("latin-1")

    def shown_bytes(self):
        return parse_decimal(self.decimal_text())

    def wait_shown(self, count, seconds):
        """The bytes shown, read again until there are count of them or time runs out."""
        shown = b""

        def enough():
            nonlocal shown
            shown = self.shown_bytes()
            return len(shown) >= count

        wait_for(enough, seconds)
        return shown

    def responsive(self):
        """Clears the receive boxes with the button, types a mark into the decimal box and
        reads back exactly that mark."""
        self.click("Button4")
        self.click("Memo1")
        run("xdotool", "type", "--delay", "20", "alive")
        answered = self.alive() and self.decimal_text() == "alive"
        self.click("Button4")
        return answered

    def end(self):
        if self.alive():
            self.click("btnEnd")
        try:
            return self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None


def parse_decimal(text):
    """The decimal box back into bytes; each cell is 2 x (4 - digits) spaces and the number."""
    data = bytearray()
    for line in text.split("\n"):
        at = 0
        while at < len(line):
            start = at
            while at < len(line) and line[at] == " ":
                at += 1
            digits_at = at
            while at < len(line) and line[at].isdigit():
                at += 1
            digits = line[digits_at:at]
            if not digits or len(digits) > 3 or digits_at - start != 2 * (4 - len(digits)) \
                    or int(digits) > 255 or (len(digits) > 1 and digits[0] == "0"):
                raise ValueError(f"bad cell {line[start:start + 12]!r}")
            data.append(int(digits))
    return bytes(data)


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.3)
    return condition()


class Terminal:
    """A pseudo-terminal pair; the test plays the device on the master side."""

    def __init__(self):
        self.master, slave = os.openpty()
        self.path = os.ttyname(slave)
        os.close(slave)
        os.set_blocking(self.master, False)

    def peer_open(self):
        # The master reports a hang-up for as long as nobody holds the other side.
        ready = select.poll()
        ready.register(self.master, select.POLLIN)
        return all(not (events & select.POLLHUP) for _, events in ready.poll(0))

    def send(self, data, seconds=60):
        view, deadline = memoryview(data), time.monotonic() + seconds
        while view and time.monotonic() < deadline:
            try:
                view = view[os.write(self.master, view):]
            except BlockingIOError:
                select.select([], [self.master], [], 0.05)
        return not view

    def close(self):
        os.close(self.master)


def awkward_bytes(count, seed):
    """Zero, CR and LF alone and paired, broken UTF-8 sequences, then random bytes."""
    head = bytes([0, 10, 13, 13, 10, 0x41, 0xC3, 10, 0xE2, 0x82, 0xFF, 0xFE, 0xC0, 0x80,
                  0xED, 0xA0, 0x80, 0xF0, 0x9F, 0x98, 13, 0, 0, 0x7F])
    generator = random.Random(seed)
    return head + bytes(generator.randrange(256) for _ in range(count - len(head)))


def counting(count):
    return bytes(k % 256 for k in range(count))


class Faults:
    def __init__(self, tool, device, flood_bytes):
        self.tool_binary, self.device_binary = tool, device
        self.flood_bytes = flood_bytes
        self.rows, self.failures = [], []
        self.scratch = tempfile.mkdtemp(prefix="comframe-faults-")

    def check(self, fault, expected, seen, ok):
        self.rows.append((fault, expected, seen, "ok" if ok else "FAIL"))
        if not ok:
            self.failures.append(fault)

    def start_device(self, *options):
        link = os.path.join(self.scratch, "com1")
        device = subprocess.Popen([self.device_binary, "--link", link, *options],
                                  stdout=subprocess.PIPE, text=True)
        device.stdout.readline()
        return device, link

    def open_on(self, tool, terminal=None):
        tool.click("btnOpenPort")
        if terminal is not None:
            wait_for(terminal.peer_open, 10)
        return not tool.boxes_up()

    def peer_closed(self):
        terminal = Terminal()
        tool = Tool(self.tool_binary, terminal.path)
        try:
            opened = self.open_on(tool, terminal)
            before, after = awkward_bytes(3000, 1), counting(3000)
            terminal.send(before)
            seen_before = wait_for(lambda: tool.shown_bytes() == before, 20)
            terminal.send(after)
            terminal.close()  # at once, with bytes possibly still queued
            time.sleep(1.0)
            shown = tool.shown_bytes()
            kept = shown.startswith(before) and after.startswith(shown[len(before):])
            tool.click("btnSend")  # a write to the vanished device fails quietly
            silent = not tool.boxes_up()
            responsive = tool.responsive()
            self.check("device closes its side mid-stream (pty master closed)",
                       "silence; all bytes read before the hang-up shown, in order",
                       f"{len(shown)} of {len(before) + len(after)} bytes shown, the first "
                       f"{len(before)} exactly; {len(before) + len(after) - len(shown)} dropped "
                       f"by the kernel at hang-up; send afterwards silent: {silent}; "
                       f"responsive: {responsive}",
                       opened and bool(seen_before) and kept and silent and responsive)
        finally:
            self.check("  ... then the tool ends", "exit status 0", f"status {tool.end()}",
                       tool.process.returncode == 0)

    def simulator_killed(self):
        device, link = self.start_device("--stream", "2000000")
        tool = Tool(self.tool_binary, link)
        try:
            opened = self.open_on(tool)
            seen_before = wait_for(lambda: len(tool.shown_bytes()) >= 8000, 30)
            os.kill(device.pid, signal.SIGKILL)
            device.wait()
            time.sleep(1.0)
            shown = tool.shown_bytes()
            kept = shown == counting(len(shown)) and len(shown) >= 8000
            silent = not tool.boxes_up()
            # The device comes back on the same link: close, open again, send, get the answer.
            device, link = self.start_device()
            tool.click("Button4")
            tool.click("Button1")
            tool.click("btnOpenPort")
            tool.click("btnSend")
            answer = b"OK len=0 crc=0000\r\n"
            recovered = wait_for(lambda: tool.shown_bytes() == answer, 10) and not tool.boxes_up()
            self.check("simulated device killed with SIGKILL mid-stream",
                       "silence; stream shown in order up to the kill; close and open again "
                       "works once the device is back",
                       f"{len(shown)} bytes shown, all in stream order; no box: {silent}; "
                       f"answer after reopening: {bool(recovered)}",
                       opened and bool(seen_before) and kept and silent and bool(recovered))
        finally:
            self.check("  ... then the tool ends", "exit status 0", f"status {tool.end()}",
                       tool.process.returncode == 0)
            device.terminate()
            device.wait(timeout=10)

    def flood(self):
        terminal = Terminal()
        tool = Tool(self.tool_binary, terminal.path)
        try:
            opened = self.open_on(tool, terminal)
            data = awkward_bytes(self.flood_bytes, 2)
            started = time.monotonic()
            writer = threading.Thread(target=terminal.send, args=(data, 300))
            writer.start()
            writer.join(300)
            # The last few kilobytes are still in the terminal when the writer is done.
            shown = tool.wait_shown(len(data), 60)
            took = time.monotonic() - started
            silent = not tool.boxes_up()
            responsive = tool.responsive()
            self.check(f"device floods {len(data)} bytes at once (random bytes)",
                       f"silence; all {len(data)} bytes shown, in order",
                       f"{len(shown)} bytes shown, equal: {shown == data}; {took:.0f} s; "
                       f"no box: {silent}; responsive: {responsive}",
                       opened and shown == data and silent and responsive)
        finally:
            self.check("  ... then the tool ends", "exit status 0", f"status {tool.end()}",
                       tool.process.returncode == 0)
            terminal.close()

    def awkward(self):
        terminal = Terminal()
        tool = Tool(self.tool_binary, terminal.path)
        try:
            opened = self.open_on(tool, terminal)
            data = awkward_bytes(20000, 3)
            terminal.send(data)
            shown = tool.wait_shown(len(data), 30)
            silent = not tool.boxes_up()
            responsive = tool.responsive()
            self.check("device sends 0, CR, LF, broken UTF-8 and random bytes",
                       "silence; every byte shown, in order",
                       f"{len(shown)} of {len(data)} bytes shown, equal: {shown == data}; "
                       f"no box: {silent}; responsive: {responsive}",
                       opened and shown == data and silent and responsive)
        finally:
            self.check("  ... then the tool ends", "exit status 0", f"status {tool.end()}",
                       tool.process.returncode == 0)
            terminal.close()

    def held_by_other_process(self):
        terminal = Terminal()
        holder = subprocess.Popen(
            [sys.executable, "-c",
             "import fcntl, os, sys\n"
             "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
             "fcntl.flock(fd, fcntl.LOCK_EX)\n"
             "print('held', flush=True)\n"
             "sys.stdin.read()\n", terminal.path],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        holder.stdout.readline()
        tool = Tool(self.tool_binary, terminal.path)
        try:
            tool.click("btnOpenPort")
            boxes = wait_for(tool.boxes_up, 10)
            closed = tool.close_boxes()
            responsive = tool.responsive()
            holder.stdin.close()
            holder.wait(timeout=10)
            # Once the other process lets go, a second attempt opens the line.
            opened = self.open_on(tool, terminal)
            terminal.send(b"back")
            back = wait_for(lambda: tool.shown_bytes() == b"back", 10)
            self.check("port held (locked) by another process",
                       "one owner-less box; window usable; opens once released",
                       f"{len(boxes or ())} box(es); responsive: {responsive}; "
                       f"closed with Enter: {closed}; open after release: {opened and bool(back)}",
                       len(boxes or ()) == 1 and responsive and closed and opened and bool(back))
        finally:
            self.check("  ... then the tool ends", "exit status 0", f"status {tool.end()}",
                       tool.process.returncode == 0)
            if holder.poll() is None:
                holder.kill()
            terminal.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--device", required=True)
    parser.add_argument("--only", help="run only the case of this name")
    options = parser.parse_args()

    # At ten polls a second and at most one terminal buffer (4 KB) a poll, 1 MB takes well over
    # half a minute; the test command floods 128 KB, COMFRAME_SOAK_FULL=1 the full megabyte.
    flood = (1 << 20) if os.environ.get("COMFRAME_SOAK_FULL") == "1" else (128 << 10)
    faults = Faults(options.tool, options.device, flood)
    cases = [faults.peer_closed, faults.simulator_killed, faults.awkward,
             faults.held_by_other_process, faults.flood]
    for case in cases:
        if options.only and case.__name__ != options.only:
            continue
        started = time.monotonic()
        try:
            case()
        except Exception as error:  # one broken case must not hide the others
            faults.check(case.__name__, "runs to the end", f"raised {error!r}", False)
        print(f"{case.__name__}: {time.monotonic() - started:.1f} s", flush=True)

    print("| fault | expected | seen | result |")
    print("|---|---|---|---|")
    for row in faults.rows:
        print("| " + " | ".join(row) + " |")
    print(f"{len(faults.rows) - len(faults.failures)} passed, {len(faults.failures)} failed")
    return 1 if faults.failures else 0


if __name__ == "__main__":
    sys.exit(main())

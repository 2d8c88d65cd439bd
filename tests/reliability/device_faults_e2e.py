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
import os
import random
import shlex
import signal
import subprocess
import sys
import tempfile
import threading
import time

from tooldriver import Results, Terminal, Tool, start_device, wait_for


def awkward_bytes(count, seed):
    """Zero, CR and LF alone and paired, broken UTF-8 sequences, then random bytes."""
    head = bytes([0, 10, 13, 13, 10, 0x41, 0xC3, 10, 0xE2, 0x82, 0xFF, 0xFE, 0xC0, 0x80,
                  0xED, 0xA0, 0x80, 0xF0, 0x9F, 0x98, 13, 0, 0, 0x7F])
    generator = random.Random(seed)
    return head + bytes(generator.randrange(256) for _ in range(count - len(head)))


def counting(count):
    return bytes(k % 256 for k in range(count))


class Faults(Results):
    def __init__(self, tool, device, flood_bytes, launcher=(), windows_program=False):
        super().__init__()
        self.tool_binary, self.device_binary = tool, device
        self.launcher = launcher
        # The Windows program's boxes copy their caption and text on Ctrl+C.
        self.boxes_copy = windows_program
        self.flood_bytes = flood_bytes
        self.scratch = tempfile.mkdtemp(prefix="comframe-faults-")

    def start_device(self, *options):
        link = os.path.join(self.scratch, "com1")
        return start_device(self.device_binary, link, *options), link

    def open_on(self, tool, terminal=None):
        tool.click("btnOpenPort")
        if terminal is not None:
            wait_for(terminal.peer_open, 10)
        return not tool.boxes_up()

    def peer_closed(self):
        terminal = Terminal()
        tool = Tool(self.tool_binary, terminal.path, self.launcher)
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
        tool = Tool(self.tool_binary, link, self.launcher)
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
            # A killed device leaves its link behind, and a new one takes no path that exists.
            # The tool may open it again by itself before the clicks, so the device outlives a
            # close.
            os.unlink(link)
            device, link = self.start_device("--persist")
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

    def device_comes_back(self):
        """The device goes and comes back on the same path, twice: the simulated device killed
        and started again, then a bare terminal whose master closes and a new one linked in its
        place. The tool opens it again by itself; nobody clicks 打开端口."""
        device, link = self.start_device()
        tool = Tool(self.tool_binary, link, self.launcher)
        terminal = None
        try:
            opened = self.open_on(tool)
            tool.click("btnSend")
            answer = b"OK len=0 crc=0000\r\n"
            first = wait_for(lambda: tool.shown_bytes() == answer, 10)
            os.kill(device.pid, signal.SIGKILL)
            device.wait()
            time.sleep(0.5)
            os.unlink(link)
            device, link = self.start_device()
            # Within a second of its coming back; polls and a loaded machine add a little.
            time.sleep(2.0)
            tool.click("btnSend")
            second = wait_for(lambda: tool.shown_bytes() == answer * 2, 10)

            terminal = Terminal()
            device.terminate()
            device.wait(timeout=10)
            if os.path.lexists(link):
                os.unlink(link)
            os.symlink(terminal.path, link)
            reopened = wait_for(terminal.peer_open, 10)
            terminal.send(b"back")
            third = wait_for(lambda: tool.shown_bytes() == answer * 2 + b"back", 10)
            said = tool.error_output()
            told = said.count("has gone") == 2 and said.count("is back") == 2
            silent = not tool.boxes_up()
            self.check("device killed and started again on the same link, then a new terminal "
                       "linked in its place",
                       "the tool opens each again by itself; a frame sent afterwards is "
                       "answered; one line on standard error each time; no box",
                       f"answered before: {bool(first)}; after the restart: {bool(second)}; "
                       f"new terminal opened: {bool(reopened)}, its bytes shown: {bool(third)}; "
                       f"lines told: {told}; no box: {silent}",
                       opened and bool(first) and bool(second) and bool(reopened)
                       and bool(third) and told and silent)
        finally:
            self.check("  ... then the tool ends", "exit status 0", f"status {tool.end()}",
                       tool.process.returncode == 0)
            if device.poll() is None:
                device.terminate()
                device.wait(timeout=10)
            if terminal is not None:
                terminal.close()

    def flood(self):
        terminal = Terminal()
        tool = Tool(self.tool_binary, terminal.path, self.launcher)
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
        tool = Tool(self.tool_binary, terminal.path, self.launcher)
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

    def no_serial_line(self):
        # COM1 is a regular file: it opens, but it has no line to set.
        not_a_port = os.path.join(self.scratch, "not-a-port")
        with open(not_a_port, "w") as file:
            file.write("abc")
        tool = Tool(self.tool_binary, not_a_port, self.launcher)
        expected = ["通信端口设置错误!!!", "该通讯端口已经关闭!"]
        try:
            shown, closed = [], True
            for button in ("btnOpenPort", "Button1"):  # open; then 关闭端口 with no port open
                tool.click(button)
                boxes = wait_for(tool.boxes_up, 10) or set()
                shown.append(tool.box_copies() if self.boxes_copy else [""] * len(boxes))
                closed = tool.close_boxes() and closed
            responsive = tool.responsive()
            texts_right = all(len(copies) == 1 and (text in copies[0] or not self.boxes_copy)
                              for copies, text in zip(shown, expected))
            self.check("COM1 is a regular file; then 关闭端口 with no port open",
                       f"one box each{': ' + ', then '.join(expected) if self.boxes_copy else ''};"
                       " window usable",
                       f"boxes {shown!r}; closed with Enter: {closed}; responsive: {responsive}",
                       texts_right and closed and responsive)
        finally:
            self.check("  ... then the tool ends", "exit status 0", f"status {tool.end()}",
                       tool.process.returncode == 0)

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
        tool = Tool(self.tool_binary, terminal.path, self.launcher)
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
    parser.add_argument("--only", help="run only the cases of these names (comma-separated)")
    parser.add_argument("--launcher", default="",
                        help="a command the tool is started through, e.g. a Wine runner")
    parser.add_argument("--windows-program", action="store_true",
                        help="the tool is the Windows program (run through --launcher)")
    options = parser.parse_args()

    # At ten polls a second and at most one terminal buffer (4 KB) a poll, 1 MB takes well over
    # half a minute; the test command floods 128 KB, COMFRAME_SOAK_FULL=1 the full megabyte.
    flood = (1 << 20) if os.environ.get("COMFRAME_SOAK_FULL") == "1" else (128 << 10)
    faults = Faults(options.tool, options.device, flood, shlex.split(options.launcher),
                    options.windows_program)
    cases = [faults.peer_closed, faults.simulator_killed, faults.device_comes_back, faults.awkward,
             faults.no_serial_line, faults.held_by_other_process, faults.flood]
    faults.run(cases, options.only)
    return faults.report("fault")


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Edge cases of the real tool in a real X server: text from outside that looks like markup, a
field of a megabyte, the system asking the tool to end, and no display to open a window on.

Each case starts the real tool on a line the test controls (a pseudo-terminal pair made here, or
the simulated device), drives it as a user would, and checks what the user, the device and the
system see afterwards.

Run it under an X server (xvfb-run). Prints one row per check: edge, expected, seen. A case is
a method of Edges listed in main(); --only runs one of them.
"""
import argparse
import errno
import fcntl
import os
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

from tooldriver import Results, Terminal, Tool, crc16, frame_of, run, start_device, wait_for

TIOCGEXCL = 0x80045440  # Linux: read a terminal's exclusive flag
NOBODY = 65534
# Starts the tool with the stop signals at their default action, however this script was started
# (a nohup run would otherwise pass SIGHUP on ignored).
DEFAULT_SIGNALS = ("env", "--default-signal=HUP,INT,TERM")


def exclusive_flag(path):
    """The terminal's exclusive flag (TIOCEXCL) as root reads it; None where it cannot be read."""
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        return struct.unpack("i", fcntl.ioctl(fd, TIOCGEXCL, bytes(4)))[0]
    except OSError:
        return None
    finally:
        os.close(fd)


def open_unprivileged(path):
    """0 if a user without privileges can open the terminal, else the error number. An exclusive
    terminal refuses such a user (EBUSY) and lets root in, so the test drops root first."""
    pid = os.fork()
    if pid == 0:
        code = 255
        try:
            if os.geteuid() == 0:
                os.setgroups([])
                os.setgid(NOBODY)
                os.setuid(NOBODY)
            os.close(os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK))
            code = 0
        except OSError as error:
            code = error.errno or 255
        finally:
            os._exit(code)
    return os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])


def line_settings(path):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        return termios.tcgetattr(fd)
    finally:
        os.close(fd)


def error_name(number):
    return "opens" if number == 0 else errno.errorcode.get(number, str(number))


def pipe_has_reader(path):
    """A writer's non-blocking open of a named pipe fails with ENXIO unless a reader holds it."""
    try:
        os.close(os.open(path, os.O_WRONLY | os.O_NONBLOCK))
        return True
    except OSError as error:
        return error.errno != errno.ENXIO


class Edges(Results):
    # name, signal, whether a message box is up when it comes
    STOP_ROWS = [
        ("SIGTERM", signal.SIGTERM, False),
        ("SIGINT", signal.SIGINT, False),
        ("SIGHUP", signal.SIGHUP, False),
        ("SIGTERM with a box up", signal.SIGTERM, True),
        ("SIGHUP with a box up", signal.SIGHUP, True),
    ]

    def __init__(self, tool, device):
        super().__init__()
        self.tool_binary, self.device_binary = tool, device
        self.scratch = tempfile.mkdtemp(prefix="comframe-edges-")

    def open_on(self, tool, terminal):
        tool.click("btnOpenPort")
        return bool(wait_for(terminal.peer_open, 10)) and not tool.boxes_up()

    @staticmethod
    def report_geometry(tool, field_a, pipe):
        """Types field_a into field A and presses 传送数据: the report's size (None if none came
        up), how long it took to come, and whether the named pipe had a reader meanwhile."""
        tool.type_into("Edit3", field_a)
        started = time.monotonic()
        tool.click("btnSend")
        boxes = wait_for(tool.boxes_up, 5)
        took = time.monotonic() - started
        # Also frees a reader stuck on the pipe, so that the tool can go on and be ended.
        read = pipe_has_reader(pipe)
        if not boxes:
            return None, took, read
        geometry = dict(line.split("=") for line in
                        run("xdotool", "getwindowgeometry", "--shell", next(iter(boxes))).split())
        tool.close_boxes()
        return (int(geometry["WIDTH"]), int(geometry["HEIGHT"])), took, read

    def markup_in_a_field(self):
        pipe = os.path.join(self.scratch, "pipe")
        os.mkfifo(pipe)
        terminal = Terminal()
        tool = Tool(self.tool_binary, terminal.path)
        try:
            hostile = f'<b>12</b><img src="{pipe}">'
            size, took, read = self.report_geometry(tool, hostile, pipe)
            # '<', '=' and '>' are equally wide: shown as text, both reports are the same size;
            # taken as markup, the first would shrink to a bold "12" and a picture.
            same_width = hostile.replace("<", "=").replace(">", "=")
            plain_size, _, _ = self.report_geometry(tool, same_width, pipe)
            responsive = tool.responsive()
            self.check("markup and an image of a named pipe in field A, then 传送数据",
                       "the report at once, as wide as its text; the pipe never opened; "
                       "window usable",
                       f"report {size} after {took:.1f} s, the same text without markup "
                       f"{plain_size}; pipe read: {read}; responsive: {responsive}",
                       size is not None and size == plain_size and not read and responsive)
        finally:
            self.check("  ... then the tool ends", "exit status 0", f"status {tool.end()}",
                       tool.process.returncode == 0)
            terminal.close()

    def megabyte_lead_text(self):
        link, log = os.path.join(self.scratch, "com1"), os.path.join(self.scratch, "device.log")
        device = start_device(self.device_binary, link, "--log", log)
        tool = Tool(self.tool_binary, link)
        try:
            tool.click("btnOpenPort")
            lead = bytes(0x20 + (k * 7 + k // 95) % 95 for k in range(1 << 20))
            frame = frame_of(lead)
            started = time.monotonic()
            tool.paste_into("Edit2", lead.decode())
            sending = time.monotonic()
            tool.click("btnSend")
            wait_for(lambda: os.path.getsize(log) >= len(frame), 60)
            arrived = time.monotonic()
            with open(log, "rb") as received:
                got = received.read()
            answer = f"OK len={len(lead)} crc={crc16(lead):04X}\r\n".encode()
            shown = tool.wait_shown(len(answer), 10)
            responsive = tool.responsive()
            self.check("1 MB lead text pasted into its field (Ctrl+V), then 传送数据",
                       "the device gets the whole frame and answers OK; window usable",
                       f"{len(got)} of {len(frame)} bytes, equal: {got == frame}; "
                       f"{arrived - started:.1f} s from the paste, {arrived - sending:.1f} s "
                       f"from the click; answer shown: {shown == answer} ({shown[:60]!r}); "
                       f"responsive: {responsive}",
                       got == frame and shown == answer and responsive)
        finally:
            self.check("  ... then the tool ends", "exit status 0", f"status {tool.end()}",
                       tool.process.returncode == 0)
            device.terminate()
            device.wait(timeout=10)

    def stop_signals(self):
        for name, number, box in self.STOP_ROWS:
            terminal = Terminal()
            os.chmod(terminal.path, 0o666)
            settings = line_settings(terminal.path)
            tool = Tool(self.tool_binary, terminal.path, launcher=DEFAULT_SIGNALS)
            try:
                opened = self.open_on(tool, terminal)
                # While the tool holds the line, the checks below see it held.
                held = (exclusive_flag(terminal.path), open_unprivileged(terminal.path))
                if box:
                    tool.click("btnOpenPort")  # "通信端口已打开!不需再开!"
                boxes = len(wait_for(tool.boxes_up, 5) or ()) if box else len(tool.boxes_up())
                os.kill(tool.process.pid, number)
                try:
                    status = tool.process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    status = None
                after = (exclusive_flag(terminal.path), open_unprivileged(terminal.path))
                restored = line_settings(terminal.path) == settings
                self.check(f"{name} to a tool with its port open",
                           "exit status 0 within seconds; the line free for any user "
                           "(exclusive flag clear) and set back as found",
                           f"{boxes} box(es) up; status {status}; while open: flag {held[0]}, "
                           f"user open {error_name(held[1])}; after: flag {after[0]}, user open "
                           f"{error_name(after[1])}; settings set back: {restored}",
                           opened and boxes == (1 if box else 0) and held[1] == errno.EBUSY
                           and status == 0 and after[0] in (0, None) and after[1] == 0
                           and restored)
            finally:
                if tool.alive():
                    tool.process.kill()
                    tool.process.wait()
                terminal.close()

    def killed_tool(self):
        """SIGKILL, which nothing can catch, on a simulated device that outlives the tool."""
        link = os.path.join(self.scratch, "persistent")
        device = start_device(self.device_binary, link, "--persist")
        # The link lies in a folder of root's own; the unprivileged user opens the terminal.
        terminal = os.path.realpath(link)
        os.chmod(terminal, 0o666)
        tool = Tool(self.tool_binary, link)
        successor = None
        try:
            tool.click("btnOpenPort")
            held = wait_for(lambda: open_unprivileged(terminal) == errno.EBUSY, 10)
            os.kill(tool.process.pid, signal.SIGKILL)
            tool.process.wait(timeout=10)
            freed = wait_for(lambda: open_unprivileged(terminal) == 0, 10)
            # The next tool opens the line and hears the device.
            successor = Tool(self.tool_binary, link)
            successor.click("btnOpenPort")
            successor.click("btnSend")
            answered = wait_for(lambda: successor.shown_bytes() == b"OK len=0 crc=0000\r\n", 10)
            self.check("SIGKILL to a tool on a device that outlives it (--persist)",
                       "the line free for any user again; the next tool opens it and is answered",
                       f"held while the tool ran: {bool(held)}; free after the kill: "
                       f"{bool(freed)}; next tool answered: {bool(answered)}",
                       bool(held) and bool(freed) and bool(answered)
                       and not successor.boxes_up())
        finally:
            for each in (tool, successor):
                if each is not None and each.alive():
                    each.process.kill()
                    each.process.wait()
            device.terminate()
            device.wait(timeout=10)

    def hangup_ignored(self):
        terminal = Terminal()
        tool = Tool(self.tool_binary, terminal.path, launcher=("nohup",))
        try:
            opened = self.open_on(tool, terminal)
            os.kill(tool.process.pid, signal.SIGHUP)
            time.sleep(1.0)
            responsive = tool.alive() and tool.responsive()
            terminal.send(b"still")
            still = wait_for(lambda: tool.shown_bytes() == b"still", 10)
            self.check("SIGHUP to a tool started with nohup",
                       "ignored: the tool runs on with its port open",
                       f"responsive: {responsive}; bytes still shown: {bool(still)}",
                       opened and responsive and bool(still))
        finally:
            self.check("  ... then the tool ends", "exit status 0", f"status {tool.end()}",
                       tool.process.returncode == 0)
            terminal.close()

    def no_display(self):
        plain = {key: value for key, value in os.environ.items()
                 if key not in ("DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY")}
        rows = [
            ("no DISPLAY, no platform named", plain, "DISPLAY is not set"),
            ("xcb on a display with no server", dict(plain, QT_QPA_PLATFORM="xcb", DISPLAY=":987"),
             "DISPLAY=:987"),
        ]
        for name, environment, names in rows:
            started = time.monotonic()
            result = subprocess.run([self.tool_binary], env=environment, capture_output=True,
                                    text=True, timeout=60)
            took = time.monotonic() - started
            lines = result.stderr.splitlines()
            said = lines[0] if lines else ""
            self.check(f"start with {name}",
                       "exit status 1; one line on standard error that says why, nothing else",
                       f"status {result.returncode} after {took:.1f} s; {len(lines)} line(s): "
                       f"{said[:200]!r}",
                       result.returncode == 1 and len(lines) == 1 and result.stdout == ""
                       and said.startswith("comframe: cannot open the window: ")
                       and names in said)

    def startup_messages(self):
        # Qt's messages of a start that works are held back while QApplication starts, then
        # passed on; the screens are found in that time.
        terminal = Terminal()
        tool = Tool(self.tool_binary, terminal.path,
                    environment={"QT_LOGGING_RULES": "qt.qpa.screen*=true",
                                 "QT_MESSAGE_PATTERN": "%{category}: %{message}"})
        try:
            status = tool.end()
            passed_on = [line for line in tool.error_output().splitlines()
                         if line.startswith("qt.qpa.screen: ")]
            self.check("start with Qt's screen messages switched on",
                       "the window comes up; the messages of the start passed on",
                       f"status {status}; {len(passed_on)} screen message(s)",
                       status == 0 and len(passed_on) > 0)
        finally:
            terminal.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--device", required=True)
    parser.add_argument("--only", help="run only the case of this name")
    options = parser.parse_args()

    edges = Edges(options.tool, options.device)
    cases = [edges.markup_in_a_field, edges.megabyte_lead_text, edges.stop_signals,
             edges.killed_tool, edges.hangup_ignored, edges.no_display, edges.startup_messages]
    edges.run(cases, options.only)
    return edges.report("edge")


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""End-to-end run of the real tool in a real X server against the simulated device.

Opens COM1 (wired to the simulated device), sends three frames from the window and one whose
lead text is Chinese, and checks what the device received (the Chinese in the encoding of the
tool's system, --encoding) and what both receive boxes show for its answers. Drives the window
as a user would: mouse clicks and key strokes through xdotool, texts through the clipboard.
Run it under an X server (xvfb-run); --launcher starts the tool through, e.g., a Wine runner.
"""
import argparse
import os
import shlex
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reliability"))
from tooldriver import CLIENT_SIZE, CONTROLS, crc16, windows_titled  # noqa: E402

# Where the main window's frame is designed to be: its outer top left corner on the screen.
DESIGNED_CORNER = (129, 50)


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


class Window:
    def __init__(self, title_part, framed):
        # Generous: a first start under Wine takes a while.
        deadline = time.monotonic() + 90
        ids = []
        while not ids and time.monotonic() < deadline:
            ids = windows_titled(title_part)
            time.sleep(0.1)
        if not ids:
            raise RuntimeError("the tool's window did not come up")
        self.id = ids[0]
        geometry = dict(
            line.split("=") for line in run("xdotool", "getwindowgeometry", "--shell", self.id).split()
        )
        self.x, self.y = int(geometry["X"]), int(geometry["Y"])
        self.width, self.height = int(geometry["WIDTH"]), int(geometry["HEIGHT"])
        # With no window manager the X window is the whole window, frame and all.
        self.outer_corner = (self.x, self.y)
        self.frame = (0, 0)
        if framed:
            # The program draws its own frame (Wine with no window manager): the client area
            # sits inside equal side and bottom borders, below the caption.
            border = (self.width - CLIENT_SIZE[0]) // 2
            caption = self.height - CLIENT_SIZE[1] - border
            self.frame = (border, caption)
            self.x, self.y = self.x + border, self.y + caption
            self.width, self.height = self.width - 2 * border, self.height - caption - border

    def click(self, control):
        cx, cy = CONTROLS[control]
        run("xdotool", "mousemove", "--sync", str(self.x + cx), str(self.y + cy), "click", "1")
        time.sleep(0.15)

    def type_into(self, control, text):
        self.click(control)
        run("xdotool", "key", "--clearmodifiers", "ctrl+a", "BackSpace")
        if text:
            run("xdotool", "type", "--delay", "30", text)

    def paste_into(self, control, text):
        # xclip stays behind to serve the clipboard until another program takes it over.
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text.encode(),
                       check=True)
        self.click(control)
        run("xdotool", "key", "--clearmodifiers", "ctrl+a", "ctrl+v")

    def box_text(self, control):
        self.click(control)
        run("xdotool", "key", "--clearmodifiers", "ctrl+a", "ctrl+c")
        time.sleep(0.2)
        return run("xclip", "-o", "-selection", "clipboard")


def expected_boxes(received):
    """The two receive texts for ASCII bytes, straight from the new-line rule."""
    raw, decimal, length = "", "", 0
    i = 0
    for i, b in enumerate(received):
        if b == 13:
            pass  # shown with the LF that follows it
        elif b == 10 and i > 0 and received[i - 1] == 13:
            raw += "\n"
        else:
            raw += chr(b)
        if b != 0:
            length += 1
        decimal += " " * (2 * (4 - len(str(b)))) + str(b)
        due = (length < 20 and length % 16 == 0) or (20 <= length < 35 and length % 17 == 0) or (
            length >= 35 and length % 18 == 0)
        if due:
            decimal += "\n"
            raw += "\n"
            length += 2
    return raw, decimal


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--device", required=True)
    parser.add_argument("--screenshot", required=True)
    parser.add_argument("--encoding", default="utf-8",
                        help="the encoding the tool's system gives text (Python's name)")
    parser.add_argument("--launcher", default="",
                        help="a command the tool is started through, e.g. a Wine runner; its "
                             "window then has a frame of its own")
    options = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix="comframe-e2e-")
    link = os.path.join(scratch, "com1")
    log = os.path.join(scratch, "device.log")
    device = subprocess.Popen([options.device, "--link", link, "--log", log],
                              stdout=subprocess.PIPE, text=True)
    device.stdout.readline()  # the path: the terminal is there
    environment = dict(os.environ, COMFRAME_COM1=link)
    tool = subprocess.Popen(shlex.split(options.launcher) + [options.tool], env=environment)
    failures = []
    try:
        window = Window("串口调试软件", framed=bool(options.launcher))
        border, caption = window.frame
        if (window.width, window.height) != CLIENT_SIZE or not (0 <= border <= 16
                                                               and 0 <= caption <= 48):
            failures.append(f"client size {window.width}x{window.height}, frame {window.frame}")
        # The designed place is the frame's outer corner, on Windows as on Linux.
        if window.outer_corner != DESIGNED_CORNER:
            failures.append(f"window at {window.outer_corner}, want its frame at {DESIGNED_CORNER}")

        window.click("btnOpenPort")
        window.click("btnSend")  # the start texts: 02 00 00 03
        window.type_into("Edit3", "65")
        window.click("btnSend")  # 02 41 58 E5 03
        window.type_into("Edit3", "")
        window.type_into("Edit2", "123456789")
        window.click("btnSend")  # 02 '123456789' 31 C3 03
        window.paste_into("Edit2", "中文")
        window.click("btnSend")  # 02, 中文 in the system's encoding, its CRC, 03
        time.sleep(0.6)  # several polls

        chinese = "中文".encode(options.encoding)
        crc = crc16(chinese)
        answers = [b"OK len=0 crc=0000\r\n", b"OK len=1 crc=58E5\r\n", b"OK len=9 crc=31C3\r\n",
                   f"OK len={len(chinese)} crc={crc:04X}\r\n".encode()]
        frames = (bytes.fromhex("02000003" "024158E503") + b"\x02123456789\x31\xc3\x03"
                  + b"\x02" + chinese + crc.to_bytes(2, "big") + b"\x03")
        with open(log, "rb") as received:
            got = received.read()
        if got != frames:
            failures.append(f"device received {got.hex(' ')}, want {frames.hex(' ')}")

        raw, decimal = expected_boxes(b"".join(answers))
        shown_raw = window.box_text("mReceive")
        shown_decimal = window.box_text("Memo1")
        if shown_raw != raw:
            failures.append(f"raw box {shown_raw!r}, want {raw!r}")
        if shown_decimal != decimal:
            failures.append(f"decimal box {shown_decimal!r}, want {decimal!r}")

        run("import", "-window", "root", "-crop",
            f"{window.width}x{window.height}+{window.x}+{window.y}", options.screenshot)

        window.click("btnEnd")
        if tool.wait(timeout=10) != 0:
            failures.append(f"tool exited with {tool.returncode}")
    finally:
        if tool.poll() is None:
            tool.kill()
        device.terminate()
        device.wait(timeout=10)

    for failure in failures:
        print("FAIL:", failure)
    checks = 6  # window size, place, device bytes, raw box, decimal box, clean exit
    print(f"{checks - min(checks, len(failures))} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

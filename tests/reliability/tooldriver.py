# SPDX-License-Identifier: MIT
"""Drives the real tool in a real X server, as a user would: mouse clicks and key strokes through
xdotool, texts through the clipboard with xclip. Shared by the end-to-end scripts beside it.
"""
import os
import select
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
# Where each control is, and the client size, as the window definition has them.
from windowcontrols import CLIENT_SIZE, CONTROLS  # noqa: E402,F401

TITLE = "串口调试软件"


def run(*args, timeout=30):
    return subprocess.run(args, check=True, capture_output=True, text=True,
                          timeout=timeout).stdout


def windows_titled(title_part):
    """Visible windows whose title contains title_part. The title is read as window managers
    read it (_NET_WM_NAME first): a program under Wine in a locale this machine lacks sets the
    older WM_NAME with its Chinese turned into question marks, and "xdotool search --name"
    reads only that."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""],
                           capture_output=True, text=True, timeout=30).stdout.split()
    return [window for window in found
            if title_part in subprocess.run(["xdotool", "getwindowname", window],
                                            capture_output=True, text=True, timeout=30).stdout]


def visible_windows(pid):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", ""],
                           capture_output=True, text=True, timeout=30).stdout.split()
    return set(found)


class Tool:
    """One running tool and its main window."""

    def __init__(self, binary, com1, launcher=(), environment=None):
        """Starts the tool with COM1 at com1 and the environment's variables added; launcher is
        a command that starts it (nohup, env)."""
        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen([*launcher, binary],
                                        env=dict(os.environ, COMFRAME_COM1=com1,
                                                 **(environment or {})),
                                        stdout=subprocess.DEVNULL, stderr=self.errors)
        # Generous: on a loaded machine the first window of a fresh process can take a while.
        deadline = time.monotonic() + 90
        self.id = None
        while self.id is None and time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError(f"the tool ended at start with status {self.process.returncode}:"
                                   f" {self.error_output()}")
            # One tool runs at a time, so its window is the one with the title.
            found = windows_titled(TITLE)
            if found:
                self.id = found[0]
            time.sleep(0.1)
        if self.id is None:
            self.process.kill()
            self.process.wait()
            raise RuntimeError(f"the tool's window did not come up: {self.error_output()}")
        geometry = dict(line.split("=") for line in
                        run("xdotool", "getwindowgeometry", "--shell", self.id).split())
        # A program that draws its own frame (Wine, with no window manager) has its client area
        # inside equal side and bottom borders, below the caption; others have no frame here.
        border = (int(geometry["WIDTH"]) - CLIENT_SIZE[0]) // 2
        caption = int(geometry["HEIGHT"]) - CLIENT_SIZE[1] - border
        self.x, self.y = int(geometry["X"]) + border, int(geometry["Y"]) + caption
        # The process that owns the windows: the tool itself, or the one a launcher started.
        owner = subprocess.run(["xdotool", "getwindowpid", self.id], capture_output=True,
                               text=True, timeout=30).stdout.strip()
        self.window_pid = int(owner) if owner.isdigit() else self.process.pid
        where = dict(line.split("=") for line in
                     run("xdotool", "getmouselocation", "--shell").split())
        self.pointer = (int(where["X"]), int(where["Y"]))
        self.windows_at_start = visible_windows(self.window_pid)

    def error_output(self):
        self.errors.seek(0)
        return self.errors.read()[-2000:].decode(errors="replace")

    def alive(self):
        return self.process.poll() is None

    def click(self, control):
        cx, cy = CONTROLS[control]
        self.click_at(self.x + cx, self.y + cy)
        time.sleep(0.15)

    def paste_into(self, control, text):
        """Puts text on the clipboard and pastes it over the field's content with Ctrl+V."""
        # xclip stays behind to serve the clipboard until another program takes it over.
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text.encode(),
                       timeout=60, check=True)
        self.click(control)
        run("xdotool", "key", "--clearmodifiers", "ctrl+a", "ctrl+v")

    def type_into(self, control, text):
        """Types text over the field's content, key by key."""
        self.click(control)
        run("xdotool", "key", "--clearmodifiers", "ctrl+a", "BackSpace")
        run("xdotool", "type", "--delay", "20", text)

    def box_copies(self):
        """What each box up puts on the clipboard on Ctrl+C: its caption, text and buttons."""
        copies = []
        for box in self.boxes_up():
            subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=b"", timeout=30,
                           check=True)
            self.focus(box)
            run("xdotool", "key", "--clearmodifiers", "ctrl+c")
            time.sleep(0.2)
            copies.append(subprocess.run(["xclip", "-o", "-selection", "clipboard"],
                                         capture_output=True, timeout=30).stdout.decode())
        return copies

    def focus(self, window):
        """There is no window manager, so a click is what gives a window the keyboard. It goes
        to the left edge halfway down, inside any frame the program draws and clear of the
        buttons along a box's bottom."""
        geometry = dict(line.split("=") for line in
                        run("xdotool", "getwindowgeometry", "--shell", window).split())
        self.click_at(int(geometry["X"]) + 10, int(geometry["Y"]) + int(geometry["HEIGHT"]) // 2)

    def click_at(self, x, y):
        """Clicks at a place on the screen."""
        # A move that has nowhere to go makes "mousemove --sync" wait some 15 s for motion.
        if self.pointer != (x, y):
            run("xdotool", "mousemove", "--sync", str(x), str(y))
            self.pointer = (x, y)
        run("xdotool", "click", "1")

    def boxes_up(self):
        """Windows the tool shows besides those it started with: its message boxes."""
        return visible_windows(self.window_pid) - self.windows_at_start

    def close_boxes(self):
        """Presses Enter in each box."""
        for box in self.boxes_up():
            self.focus(box)
            run("xdotool", "key", "Return")
            time.sleep(0.2)
        # A box under Wine takes a moment longer to go.
        return bool(wait_for(lambda: not self.boxes_up(), 3))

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


def start_device(binary, link, *options):
    """Starts the simulated device with its terminal linked at link, once the link is there."""
    device = subprocess.Popen([binary, "--link", link, *options], stdout=subprocess.PIPE,
                              text=True)
    if not device.stdout.readline():
        raise RuntimeError(f"the simulated device did not start: status {device.wait()}")
    return device


def crc16(data):
    """CRC-16/XMODEM, bit by bit."""
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def frame_of(body):
    """The command frame of a body with the default STX and ETX and no byte codes."""
    return b"\x02" + body + crc16(body).to_bytes(2, "big") + b"\x03"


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

    def receive(self, most):
        """Up to most bytes of what the tool wrote, without waiting; b"" when none wait."""
        try:
            return os.read(self.master, most)
        except BlockingIOError:
            return b""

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


class Results:
    """Checks in rows: what was done, what was expected, what was seen, and whether it held."""

    def __init__(self):
        self.rows, self.failures = [], []

    def check(self, what, expected, seen, ok):
        self.rows.append((what, expected, seen, "ok" if ok else "FAIL"))
        if not ok:
            self.failures.append(what)

    def run(self, cases, only=None):
        """Runs each case, or only those named in only (comma-separated); a case that raises is
        a failed row."""
        names = [case.__name__ for case in cases]
        chosen = only.split(",") if only else names
        for name in chosen:
            if name not in names:
                self.check(name, "a case of that name", f"the cases are {', '.join(names)}",
                           False)
        for case in cases:
            if case.__name__ not in chosen:
                continue
            started = time.monotonic()
            try:
                case()
            except Exception as error:  # one broken case must not hide the others
                self.check(case.__name__, "runs to the end", f"raised {error!r}", False)
            print(f"{case.__name__}: {time.monotonic() - started:.1f} s", flush=True)

    def report(self, subject):
        """Prints the rows as a table whose first column is headed subject; the exit status."""
        print(f"| {subject} | expected | seen | result |")
        print("|---|---|---|---|")
        for row in self.rows:
            print("| " + " | ".join(row) + " |")
        print(f"{len(self.rows) - len(self.failures)} passed, {len(self.failures)} failed")
        return 1 if self.failures else 0

# SPDX-License-Identifier: MIT
"""One program at a time in an X server of its own, with an empty home folder of its own.

Shared by the whole-program figures: the X server's process is known, so its CPU time can be
read, and no window manager runs, so nothing but the program draws or answers events. Needs
Debian's python3-xlib (run these scripts with /usr/bin/python3).
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

from Xlib import X, Xatom, display

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from windowcontrols import CONTROLS  # noqa: E402


def cpu_seconds(pid):
    """User and system CPU time of a process, all its threads, from /proc/PID/stat."""
    with open(f"/proc/{pid}/stat") as stat:
        # The command name may hold spaces; the fields after it are fixed.
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def resident_bytes(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


class XServer:
    """Xvfb on a free display number picked at random, 1024x768, 24 bits."""

    def __init__(self):
        for _ in range(100):
            number = random.randint(50, 99)
            if not os.path.exists(f"/tmp/.X{number}-lock") and \
                    not os.path.exists(f"/tmp/.X11-unix/X{number}"):
                break
        else:
            raise RuntimeError("no free display number between 50 and 99")
        self.name = f":{number}"
        self.process = subprocess.Popen(
            ["Xvfb", self.name, "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pid = self.process.pid
        deadline = time.monotonic() + 20
        while not os.path.exists(f"/tmp/.X11-unix/X{number}"):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"Xvfb {self.name} did not start")
            time.sleep(0.02)
        time.sleep(0.1)

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class Home:
    """An empty home folder, with the settings a program is given written into it."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="comframe-peer-home-")

    def write(self, relative, text):
        path = os.path.join(self.path, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as out:
            out.write(text)

    def environment(self, server, extra=None):
        environment = dict(os.environ, HOME=self.path, DISPLAY=server.name,
                           XDG_CONFIG_HOME=os.path.join(self.path, ".config"),
                           XDG_CACHE_HOME=os.path.join(self.path, ".cache"),
                           XDG_DATA_HOME=os.path.join(self.path, ".local", "share"))
        environment.pop("XAUTHORITY", None)
        environment.update(extra or {})
        return environment

    def close(self):
        shutil.rmtree(self.path, ignore_errors=True)


def cutecom_settings(port):
    """CuteCom's default session on `port` at 9600 8N1, read and write, no reconnecting."""
    return ("[sessions]\n"
            "1\\BaudRate=9600\n1\\DataBits=8\n"
            f"1\\Device={port}\n"
            "1\\FlowControl=0\n1\\OpenMode=3\n1\\Parity=0\n1\\StopBits=1\n"
            "1\\autoReconnect=false\n1\\name=Default\n"
            "1\\showCtrlCharacters=false\n1\\showTimestamp=false\n"
            "size=1\n")


def gtkterm_settings(port):
    """GTKTerm's default configuration, so that it does not stop at a first-run message."""
    return ("[default]\n"
            f"port\t= {port}\nspeed\t= 9600\nbits\t= 8\nstopbits\t= 1\nparity\t= none\n"
            "flow\t= none\nfont\t= \"Monospace 12\"\n")


def with_udev_entry(port, command):
    """`command` in a mount namespace of its own where udev knows `port`.

    GTKTerm asks udev for its port's device and closes a port whose device udev does not know
    by the same file name, as it knows no pseudo-terminal. In the namespace, /sys/dev/char gets
    an entry for the terminal's device number leading to the tty class's device, whose uevent
    (the bare file bound over, so that the folder stays on sysfs) names the terminal."""
    device = os.stat(port).st_rdev
    number = f"{os.major(device)}:{os.minor(device)}"
    uevent = f"MAJOR={os.major(device)}\\nMINOR={os.minor(device)}\\nDEVNAME={port[len('/dev/'):]}\\n"
    script = ('mount --make-rprivate / && entries=$(mktemp -d) && '
              'for entry in /sys/dev/char/*; do ln -s "$(readlink -f "$entry")" "$entries"; done; '
              f'ln -s /sys/devices/virtual/tty/tty "$entries/{number}" && '
              f'printf "{uevent}" >"$entries.uevent" && '
              'mount --bind "$entries.uevent" /sys/devices/virtual/tty/tty/uevent && '
              'mount --bind "$entries" /sys/dev/char && exec "$@"')
    return ["unshare", "--mount", "sh", "-c", script, "sh"] + command


class Peer:
    """How a program is started on a port and made to show what it receives as numbers.

    `clicks` are client coordinates, clicked in turn once the window is shown: comframe's
    打开端口; CuteCom's Open and its "Hex output" box; GTKTerm's View menu and its
    Hexadecimal view (GTKTerm opens the port named on its command line itself). `then`, when
    given, is called after the clicks with the server, the client origin and the home folder,
    for what clicks alone cannot do."""

    def __init__(self, name, title, command, settings, clicks, then=None):
        self.name, self.title = name, title
        self.command, self.settings, self.clicks = command, settings, clicks
        self.then = then


def start_capture(entries_from_end, file_name):
    """comframe's capture to a file, started as a user would: the raw box's context menu, the
    entry `entries_from_end` up from its end (2: the text log, 3: raw bytes; 1 is 帧监视), and
    the file typed into the file dialog."""
    def then(server, left, top, home):
        environment = dict(os.environ, DISPLAY=server.name)
        environment.pop("XAUTHORITY", None)

        def xdotool(*arguments):
            subprocess.run(["xdotool", *arguments], check=True, env=environment,
                           capture_output=True, timeout=30)
        x, y = CONTROLS["mReceive"]
        xdotool("mousemove", "--sync", str(left + x), str(top + y), "click", "3")
        time.sleep(0.7)
        xdotool("key", *["Up"] * entries_from_end, "Return")
        time.sleep(1.5)
        path = os.path.join(home.path, file_name)
        xdotool("key", "ctrl+a")
        xdotool("type", path)
        xdotool("key", "Return")
        deadline = time.monotonic() + 10
        while not os.path.exists(path):
            if time.monotonic() > deadline:
                raise RuntimeError(f"the capture to {path} did not start")
            time.sleep(0.1)
    return then


def open_monitor(server, left, top, home):
    """comframe's frame monitor, opened with F2 as a user would, where the settings put it."""
    environment = dict(os.environ, DISPLAY=server.name)
    environment.pop("XAUTHORITY", None)
    x, y = CONTROLS["Label1"]
    subprocess.run(["xdotool", "mousemove", "--sync", str(left + x), str(top + y), "click", "1",
                    "key", "F2"], check=True, env=environment, capture_output=True, timeout=30)
    time.sleep(1)


def in_turn(*steps):
    """Each of a peer's `then` steps, one after the other."""
    def then(server, left, top, home):
        for step in steps:
            step(server, left, top, home)
    return then


def peers(comframe, modem_lines=None):
    """The programs by name. `modem_lines`: the library that gives GTKTerm's pseudo-terminal
    modem lines (comframe-modemlines)."""
    def monitor_below(home, port):
        home.write(".config/comframe/comframe.ini", "[General]\nmonitorPlace=0 545 1024 220\n")
        return {"COMFRAME_COM1": port or "/dev/null"}

    return {
        "comframe": Peer("comframe", "串口调试软件", lambda port: [comframe],
                         lambda home, port: {"COMFRAME_COM1": port or "/dev/null"},
                         [CONTROLS["btnOpenPort"]]),
        # comframe capturing what it receives, in either form.
        "comframe+raw": Peer("comframe+raw", "串口调试软件", lambda port: [comframe],
                             lambda home, port: {"COMFRAME_COM1": port or "/dev/null"},
                             [CONTROLS["btnOpenPort"]], start_capture(3, "capture.bin")),
        "comframe+log": Peer("comframe+log", "串口调试软件", lambda port: [comframe],
                             lambda home, port: {"COMFRAME_COM1": port or "/dev/null"},
                             [CONTROLS["btnOpenPort"]], start_capture(2, "capture.log")),
        # comframe with its frame monitor open, below the main window.
        "comframe+monitor": Peer("comframe+monitor", "串口调试软件", lambda port: [comframe],
                                 monitor_below, [CONTROLS["btnOpenPort"]], open_monitor),
        # Everything on: a capture in either form and the frame monitor open.
        "comframe+raw+monitor": Peer("comframe+raw+monitor", "串口调试软件",
                                     lambda port: [comframe], monitor_below,
                                     [CONTROLS["btnOpenPort"]],
                                     in_turn(start_capture(3, "capture.bin"), open_monitor)),
        "comframe+log+monitor": Peer("comframe+log+monitor", "串口调试软件",
                                     lambda port: [comframe], monitor_below,
                                     [CONTROLS["btnOpenPort"]],
                                     in_turn(start_capture(2, "capture.log"), open_monitor)),
        # CuteCom reads the modem lines on opening and puts up an error box when that fails,
        # which would leave the rest of its window unanswered.
        "cutecom": Peer("cutecom", "CuteCom", lambda port: ["cutecom"],
                        lambda home, port: home.write(".config/CuteCom/CuteCom5.conf",
                                                      cutecom_settings(port or "/dev/null"))
                        or ({"LD_PRELOAD": modem_lines} if modem_lines and port else {}),
                        [(50, 43), (102, 640)]),
        "gtkterm": Peer("gtkterm", "GTKTerm",
                        lambda port: with_udev_entry(port, [
                            "gtkterm", "-p", port, "-s", "9600", "-b", "8", "-t", "1"])
                        if port else ["gtkterm", "-p", "/dev/null"],
                        lambda home, port: home.write(".config/.gtktermrc",
                                                      gtkterm_settings(port or "/dev/null"))
                        or ({"LD_PRELOAD": modem_lines} if modem_lines and port else {}),
                        [(358, 12), (406, 62)]),
    }


class Connection:
    """An Xlib connection to a server, with the atoms the figures use."""

    def __init__(self, server):
        self.display = display.Display(server.name)
        self.root = self.display.screen().root
        self.atom = self.display.intern_atom

    def top_level(self, pid):
        """The largest mapped top-level window whose _NET_WM_PID is `pid`, or None."""
        pid_atom = self.atom("_NET_WM_PID")
        best = None
        for window in self.root.query_tree().children:
            try:
                if window.get_attributes().map_state != X.IsViewable:
                    continue
                owner = window.get_full_property(pid_atom, Xatom.CARDINAL)
                if not owner or owner.value[0] != pid:
                    continue
                geometry = window.get_geometry()
            except Exception:  # gone meanwhile
                continue
            area = geometry.width * geometry.height
            if best is None or area > best[0]:
                best = (area, window, geometry)
        return best and best[1]

    def wait_top_level(self, pid, seconds=30):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            window = self.top_level(pid)
            if window is not None:
                return window
            time.sleep(0.05)
        raise RuntimeError(f"process {pid} showed no window in {seconds} s")

    def origin(self, window):
        place = window.translate_coords(self.root, 0, 0)
        return -place.x, -place.y

    def protocols(self, window):
        found = window.get_full_property(self.atom("WM_PROTOCOLS"), Xatom.ATOM)
        return [self.display.get_atom_name(atom) for atom in (found.value if found else [])]

    def close(self):
        self.display.close()


def end_program(program):
    """Ends a program started for a case, if it still runs: asked first, then killed."""
    if program.poll() is not None:
        return
    program.terminate()
    try:
        program.wait(timeout=10)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()


def click(server, x, y):
    environment = dict(os.environ, DISPLAY=server.name)
    environment.pop("XAUTHORITY", None)
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"],
                   check=True, env=environment, capture_output=True, timeout=30)


def screenshot(server, path):
    environment = dict(os.environ, DISPLAY=server.name)
    environment.pop("XAUTHORITY", None)
    subprocess.run(["import", "-window", "root", path], env=environment,
                   capture_output=True, timeout=60)

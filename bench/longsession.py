#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A long session: hundreds of megabytes received at full speed, memory followed all along.

Each program starts afresh in an X server of its own with no window manager and a fresh home
folder, its port the slave of a pseudo-terminal pair; the script is the device on the master and
writes lines a device might send as fast as the program takes them. Every 10 s it reads the
program's VmRSS and prints it beside the megabytes received so far: the growth curve. Once
everything is read and the program has settled, comframe is asked, through its window, to
scroll its raw box to the very top (Ctrl+Home), select the first line (Shift+End) and copy it
(Ctrl+C); each action is timed from the key, sent through XTEST, to the window's answer to a
_NET_WM_PING sent right after it and to the last paint of the window that follows (X DAMAGE,
still for 300 ms; the caret's blinks aside). The copied text must be the first line sent.

The peers (CuteCom, GTKTerm) receive the same stream for the memory curve alone; a peer whose
VmRSS passes --rss-limit is stopped there, and its curve says how far it came.
"""
import argparse
import os
import select
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from linerate import Line, device_stream, settle, start_program  # noqa: E402
from windowcontrols import CONTROLS  # noqa: E402
from xsession import (Connection, Home, XServer, click, end_program, peers,  # noqa: E402
                      resident_bytes)
from Xlib import X, XK  # noqa: E402
from Xlib.ext import damage, xtest  # noqa: E402
from Xlib.protocol import event  # noqa: E402

MB = 1000 * 1000
# The first line the device sends, looked for at the top of the raw box at the end; shorter
# than the 16 characters at which the box would break it (see ReceiveView).
FIRST_LINE = b"FIRST-LINE-01"
# The device's lines repeat with this period; each is a seeded stream like the peers case's.
PATTERN_BYTES = 1 << 20
WRITE_PIECE = 1 << 16
# No byte taken for this long: the program has stopped reading.
STALLED_FOR = 120.0
# The longest wait for the program to read what is queued and settle.
SETTLE_LIMIT = 600.0
# An action is over once the window has answered and drawn nothing for this long.
STILL = 0.3
# A caret's blink redraws a band this narrow or narrower, which is no answer to a key: the
# receive box updates the caret's rectangle and a pixel each side.
CARET_BAND = 4
ACTION_LIMIT = 300.0
RAW_BOX = CONTROLS["mReceive"]


class WindowActions:
    """Keys sent to the program's window through XTEST, each followed by a ping, timed to the
    answer and to the last paint after it, on a connection of its own."""

    def __init__(self, server, window_id):
        self.connection = Connection(server)
        self.display = self.connection.display
        self.display.damage_query_version()
        self.window = self.display.create_resource_object("window", window_id)
        self.connection.root.change_attributes(
            event_mask=X.SubstructureNotifyMask | X.StructureNotifyMask)
        self.window.damage_create(damage.DamageReportRawRectangles)
        self.protocols = self.connection.atom("WM_PROTOCOLS")
        self.ping = self.connection.atom("_NET_WM_PING")
        self.stamp = 1
        self.display.sync()
        self.drain()

    def drain(self):
        while self.display.pending_events():
            self.display.next_event()

    def keycode(self, name):
        return self.display.keysym_to_keycode(XK.string_to_keysym(name))

    def press(self, *names):
        """(seconds to the ping's answer, seconds to the last paint) for one key combination."""
        self.drain()
        codes = [self.keycode(name) for name in names]
        started = time.monotonic()
        for code in codes:
            xtest.fake_input(self.display, X.KeyPress, code)
        for code in reversed(codes):
            xtest.fake_input(self.display, X.KeyRelease, code)
        stamp = self.stamp
        self.stamp += 1
        message = event.ClientMessage(window=self.window, client_type=self.protocols,
                                      data=(32, [self.ping, stamp, self.window.id, 0, 0]))
        self.window.send_event(message, event_mask=0)
        self.display.flush()
        answered = painted = None
        while True:
            now = time.monotonic()
            if now - started > ACTION_LIMIT:
                raise RuntimeError(f"{'+'.join(names)}: no answer in {ACTION_LIMIT:.0f} s")
            if answered is not None and now - max(answered, painted or 0) >= STILL:
                return answered - started, max(answered, painted or answered) - started
            select.select([self.display.fileno()], [], [], 0.01)
            while self.display.pending_events():
                reply = self.display.next_event()
                at = time.monotonic()
                if type(reply).__name__ == "DamageNotify":  # a class python-xlib makes
                    if reply.area.width > CARET_BAND:
                        painted = at
                elif reply.type == X.ClientMessage and reply.client_type == self.protocols \
                        and reply.data[1][0] == self.ping and reply.data[1][1] == stamp:
                    answered = at

    def close(self):
        self.connection.close()


def clipboard(server):
    environment = dict(os.environ, DISPLAY=server.name)
    environment.pop("XAUTHORITY", None)
    copied = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=environment,
                            capture_output=True, timeout=120)
    return copied.stdout.decode("utf-8", "replace") if copied.returncode == 0 else ""


def start(peer, server, home, line):
    """The program on the line's slave, its port opened by the peer's clicks; returns the
    process, its top-level window's id and the window's client origin."""
    connection = Connection(server)
    try:
        program, window, origin = start_program(peer, server, home, line, connection)
        return program, window.id, origin
    finally:
        connection.close()


def feed(program, line, pattern, total, options, report):
    """Writes `total` bytes of the repeating pattern as fast as the program takes them, calling
    `report(received, rss)` every sample period. Returns (bytes written, why it stopped)."""
    doubled = memoryview(pattern + pattern)
    period = len(pattern)
    next_sample = time.monotonic()
    last_taken, taken = time.monotonic(), 0
    head = FIRST_LINE + b"\r\n"
    while line.written < len(head):
        select.select([], [line.master], [], 0.1)
        line.write(head[line.written:])
    while line.written < total:
        now = time.monotonic()
        if now >= next_sample:
            rss = resident_bytes(program.pid)
            report(line.written - line.waiting(), rss)
            next_sample += options.sample_seconds
            if rss > options.rss_limit * MB:
                return line.written, f"VmRSS passed {options.rss_limit} MB"
        if program.poll() is not None:
            return line.written, f"the program ended ({program.returncode})"
        select.select([], [line.master], [], 0.1)
        at = (line.written - len(head)) % period
        count = min(WRITE_PIECE, total - line.written)
        line.write(doubled[at:at + count])
        line.drain()
        received = line.written - line.waiting()
        if received != taken:
            taken, last_taken = received, now
        elif now - last_taken > STALLED_FOR:
            return line.written, f"nothing taken for {STALLED_FOR:.0f} s"
    return line.written, None


def long_session(peer, pattern, total, options):
    server, home, line = XServer(), Home(), Line()
    program = actions = None
    result = {"curve": []}
    try:
        program, window_id, (left, top) = start(peer, server, home, line)
        result["rss_start"] = resident_bytes(program.pid)
        started = time.monotonic()

        def report(received, rss):
            result["curve"].append((received, rss))
            print(f"  {peer.name:9} {time.monotonic() - started:6.0f} s  "
                  f"{received / MB:8.1f} MB received  {rss / MB:8.1f} MB resident", flush=True)

        written, stopped = feed(program, line, pattern, total, options, report)
        result["stopped"] = stopped
        if program.poll() is None:
            settle(program, line, time.monotonic() + SETTLE_LIMIT)
            received = line.written - line.waiting()
            result["seconds"] = time.monotonic() - started
            report(received, resident_bytes(program.pid))
        result["received"] = result["curve"][-1][0]
        if peer.name != "comframe" or stopped:
            return result

        # The raw box focused by a click, then the actions, each timed through the window.
        click(server, left + RAW_BOX[0], top + RAW_BOX[1])
        time.sleep(1.0)
        actions = WindowActions(server, window_id)
        result["top"] = actions.press("Control_L", "Home")
        result["select"] = actions.press("Shift_L", "End")
        result["copy"] = actions.press("Control_L", "c")
        copied = clipboard(server)
        expected = FIRST_LINE.decode()
        result["copied"] = copied
        result["copied_ok"] = copied == expected
        result["rss_end"] = resident_bytes(program.pid)
        return result
    finally:
        if actions:
            actions.close()
        if program:
            end_program(program)
        line.close()
        server.close()
        home.close()


def growth(curve, received_from):
    """MB resident gained per 100 MB received over the curve's part from `received_from` on."""
    part = [(r, m) for r, m in curve if r >= received_from]
    if len(part) < 2 or part[-1][0] == part[0][0]:
        return None
    return (part[-1][1] - part[0][1]) / (part[-1][0] - part[0][0]) * 100


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--comframe", required=True, help="the comframe program")
    parser.add_argument("--modem-lines", help="comframe-modemlines, loaded into the peers")
    parser.add_argument("--programs", default="comframe,cutecom,gtkterm")
    parser.add_argument("--megabytes", type=float, default=200.0,
                        help="megabytes (10^6 bytes) each program receives")
    parser.add_argument("--peer-megabytes", type=float,
                        help="megabytes for the peers, if fewer than --megabytes")
    parser.add_argument("--sample-seconds", type=float, default=10.0)
    parser.add_argument("--rss-limit", type=float, default=2000.0,
                        help="MB of VmRSS at which a program is stopped")
    parser.add_argument("--seed", type=int, default=9600)
    options = parser.parse_args()

    known = peers(options.comframe, options.modem_lines)
    pattern = device_stream(options.seed, PATTERN_BYTES)
    names = [name.strip() for name in options.programs.split(",") if name.strip()]
    failures = []
    results = {}
    for name in names:
        megabytes = options.megabytes
        if name != "comframe" and options.peer_megabytes is not None:
            megabytes = min(megabytes, options.peer_megabytes)
        print(f"== {name}: {megabytes:g} MB at full speed", flush=True)
        try:
            results[name] = long_session(known[name], pattern, int(megabytes * MB), options)
        except Exception as error:  # a program that fails is reported, not measured
            failures.append(f"{name}: {error}")
            print(f"  {name} FAILED: {error}", flush=True)

    print("\n  program   received MB  time s  start MB  end MB  MB per 100 MB: whole  last half"
          "  stopped")
    for name, r in results.items():
        curve = r["curve"]
        end = curve[-1][1] if curve else 0
        whole = growth(curve, 0)
        half = growth(curve, r["received"] / 2)

        def form(value):
            return "n/a" if value is None else f"{value:.1f}"
        print(f"  {name:9} {r['received'] / MB:11.1f} {r.get('seconds', 0):7.0f} "
              f"{r['rss_start'] / MB:8.1f} {end / MB:7.1f} {form(whole):>20} {form(half):>10}"
              f"  {r['stopped'] or ''}")
    if "comframe" in results and "top" in results["comframe"]:
        r = results["comframe"]
        for key, what in (("top", "scroll to the top (Ctrl+Home)"),
                          ("select", "select the first line (Shift+End)"),
                          ("copy", "copy it (Ctrl+C)")):
            answered, painted = r[key]
            print(f"  comframe {what}: answered {answered * 1e3:.0f} ms, "
                  f"painted {painted * 1e3:.0f} ms")
        print(f"  comframe copied {r['copied']!r}: "
              f"{'the first line sent' if r['copied_ok'] else 'NOT the first line sent'}")
        if not r["copied_ok"]:
            failures.append("comframe: the copied line is not the first line sent")
    if "comframe" in results and results["comframe"]["stopped"]:
        failures.append(f"comframe: stopped: {results['comframe']['stopped']}")
    for failure in failures:
        print(f"  FAILED: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

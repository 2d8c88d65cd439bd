#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""comframe beside CuteCom and GTKTerm, each receiving the same paced stream on a serial line.

Every case starts the program afresh in an X server of its own with no window manager, a fresh
home folder and a pseudo-terminal whose slave is its port at 9600 8N1, opens the port (and the
hexadecimal view of the peers: comframe shows every byte in its decimal box), and then:
- idle: the port open, nothing sent, for 10 s;
- at a rate (bytes per second): a seeded stream written into the master every 10 ms in pieces
  of the rate's share, for a warm-up and then the timed window;
- full speed: N bytes written as fast as the program takes them, until the slave's input queue
  is empty for good and the program's CPU has settled.
It reads the program's and the X server's CPU time (utime + stime) and the program's VmRSS at
the start and end of the timed window, and pings the program's window with _NET_WM_PING every
100 ms (--ping-period) all along the window, keeping the longest round trip.

The stream looks like a device talking: lines of printable ASCII ending CR LF, with zero bytes,
control bytes and high bytes mixed in, the same bytes for every program. comframe's decimal box
is copied through the clipboard after each paced case and must hold every byte written, in
order; the peers are shown receiving by a screenshot of each paced case (in --shots) and by
their CPU time growing with the rate.
"""
import argparse
import fcntl
import os
import random
import select
import signal
import statistics
import struct
import subprocess
import sys
import termios
import threading
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from windowcontrols import CONTROLS  # noqa: E402
from xsession import (Connection, Home, XServer, click, cpu_seconds, end_program, peers,  # noqa: E402
                      resident_bytes, screenshot)
from Xlib import X  # noqa: E402
from Xlib.protocol import event  # noqa: E402

WARM_UP = 3.0
IDLE_SECONDS = 10.0
PACE = 0.01
PING_PERIOD = 0.1
# The slave's queue empty this long: everything written has been read.
QUEUE_EMPTY_FOR = 0.3
# Under this share of a core over SETTLE_WINDOW: the program has done its work.
SETTLED_SHARE, SETTLE_WINDOW = 0.02, 0.5
FULL_SPEED_LIMIT = 600.0
# comframe's decimal box, in client coordinates from its window definition.
DECIMAL_BOX = CONTROLS["Memo1"]


def device_stream(seed, count):
    """`count` bytes of lines a device might send, from a seeded generator."""
    rng = random.Random(seed)
    printable = bytes(range(0x20, 0x7F))
    binary = bytes([0]) + bytes(b for b in range(1, 0x20) if b not in (10, 13)) + \
        bytes(range(0x80, 0x100))
    out = bytearray()
    while len(out) < count:
        line = bytearray(rng.choices(printable, k=rng.randint(8, 72)))
        # One line in eight carries a few binary bytes.
        if rng.random() < 0.125:
            for _ in range(rng.randint(1, 6)):
                line.insert(rng.randrange(len(line) + 1), rng.choice(binary))
        out += line + b"\r\n"
    return bytes(out[:count])


def queued(fd):
    """Bytes waiting in a terminal's input queue."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


class Line:
    """A pseudo-terminal pair: the master is the device, the slave the program's port."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        attributes = termios.tcgetattr(self.slave)
        attributes[4] = attributes[5] = termios.B9600
        termios.tcsetattr(self.slave, termios.TCSANOW, attributes)
        os.set_blocking(self.master, False)
        self.port = os.ttyname(self.slave)
        self.written = 0

    def write(self, data):
        try:
            done = os.write(self.master, data)
        except BlockingIOError:
            done = 0
        self.written += done
        return done

    def drain(self):
        """Reads and drops what the program sends back, so that it never waits on the line."""
        try:
            while os.read(self.master, 65536):
                pass
        except (BlockingIOError, OSError):
            pass

    def waiting(self):
        return queued(self.slave)

    def close(self):
        os.close(self.master)
        os.close(self.slave)


class Pinger(threading.Thread):
    """_NET_WM_PING to the window every 100 ms, on a connection of its own; keeps the longest
    round trip of those sent while `measuring` is set (and one still unanswered at the end)."""

    def __init__(self, server, window_id, period):
        super().__init__(daemon=True)
        self.period = period
        self.connection = Connection(server)
        self.window = self.connection.display.create_resource_object("window", window_id)
        # The answer goes to the root window: GTK's with SubstructureNotify in its mask, Qt's
        # with StructureNotify (both with SubstructureRedirect, which a window manager selects).
        self.connection.root.change_attributes(
            event_mask=X.SubstructureNotifyMask | X.StructureNotifyMask)
        self.protocols = self.connection.atom("WM_PROTOCOLS")
        self.ping = self.connection.atom("_NET_WM_PING")
        self.measuring = False
        self.stopping = threading.Event()
        self.sent = {}
        self.longest = 0.0
        self.answered = 0

    def run(self):
        display = self.connection.display
        stamp = 1
        next_ping = time.monotonic()
        while not self.stopping.is_set():
            now = time.monotonic()
            if now >= next_ping:
                self.sent[stamp] = (now, self.measuring)
                message = event.ClientMessage(window=self.window, client_type=self.protocols,
                                              data=(32, [self.ping, stamp, self.window.id, 0, 0]))
                self.window.send_event(message, event_mask=0)
                display.flush()
                stamp += 1
                next_ping += self.period
            select.select([display.fileno()], [], [], max(0.0, next_ping - time.monotonic()))
            while display.pending_events():
                reply = display.next_event()
                if reply.type != X.ClientMessage or reply.client_type != self.protocols:
                    continue
                values = reply.data[1]
                if values[0] != self.ping or values[1] not in self.sent:
                    continue
                sent, measured = self.sent.pop(values[1])
                if measured:
                    self.longest = max(self.longest, time.monotonic() - sent)
                    self.answered += 1

    def stop(self):
        self.stopping.set()
        self.join(timeout=5)
        now = time.monotonic()
        for sent, measured in self.sent.values():
            if measured:
                self.longest = max(self.longest, now - sent)
        self.connection.close()


class Snapshot:
    def __init__(self, program, server, line):
        self.time = time.monotonic()
        self.program = cpu_seconds(program)
        self.server = cpu_seconds(server)
        self.rss = resident_bytes(program)
        self.received = line.written - line.waiting()


def settle(program, line, limit):
    """Waits until the program has read for good, then until its CPU has settled, no later than
    limit (a monotonic time); returns when it settled, or when the wait ended."""
    # Read for good: the queue empty for a while (a terminal refills it from what it holds back a
    # moment after each read).
    empty_since = None
    while time.monotonic() < limit:
        now = time.monotonic()
        if line.waiting() > 0:
            empty_since = None
        elif empty_since is None:
            empty_since = now
        elif now - empty_since >= QUEUE_EMPTY_FOR:
            break
        line.drain()
        time.sleep(0.01)
    settled = time.monotonic()
    while time.monotonic() < limit:
        before, at = cpu_seconds(program.pid), time.monotonic()
        time.sleep(SETTLE_WINDOW)
        if cpu_seconds(program.pid) - before < SETTLED_SHARE * SETTLE_WINDOW:
            return at
    return settled


def decimal_values(server, left, top):
    """comframe's decimal box through the clipboard, as byte values."""
    environment = dict(os.environ, DISPLAY=server.name)
    environment.pop("XAUTHORITY", None)
    click(server, left + DECIMAL_BOX[0], top + DECIMAL_BOX[1])
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=b"", env=environment,
                   timeout=30, check=True)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a", "ctrl+c"], env=environment,
                   timeout=30, check=True)
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        copied = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=environment,
                                capture_output=True, timeout=120)
        if copied.returncode == 0 and copied.stdout.strip():
            return [int(word) for word in copied.stdout.split()]
        time.sleep(0.5)
    return []


def start_program(peer, server, home, line, connection):
    """Starts the program on the line's slave and opens its port by the peer's clicks; returns
    the process, its top-level window and the window's client origin. A program that does not
    get as far is ended."""
    environment = home.environment(server, peer.settings(home, line.port))
    program = subprocess.Popen(peer.command(line.port), env=environment,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = connection.wait_top_level(program.pid)
        time.sleep(1.0)  # the first paint and the controls' settling
        left, top = connection.origin(window)
        for x, y in peer.clicks:
            click(server, left + x, top + y)
            time.sleep(0.4)
        if peer.then:
            peer.then(server, left, top, home)
        if not any(os.readlink(f"/proc/{program.pid}/fd/{fd}") == line.port
                   for fd in os.listdir(f"/proc/{program.pid}/fd")):
            raise RuntimeError(f"{peer.name} did not open {line.port}")
        return program, window, (left, top)
    except BaseException:
        end_program(program)
        raise


def run_case(peer, case, stream, options, shot=None):
    """One start of `peer` and one case: ("idle", seconds), ("rate", bytes a second, seconds) or
    ("full", bytes). Returns its figures."""
    server, home, line = XServer(), Home(), Line()
    connection = program = pinger = None
    try:
        connection = Connection(server)
        program, window, (left, top) = start_program(peer, server, home, line, connection)
        pingable = "_NET_WM_PING" in connection.protocols(window) and options.ping_period > 0
        pinger = Pinger(server, window.id, options.ping_period) if pingable else None
        if pinger:
            pinger.start()

        kind = case[0]
        result = {"pingable": pingable}
        if kind == "idle":
            time.sleep(WARM_UP)
            start = Snapshot(program.pid, server.pid, line)
            if pinger:
                pinger.measuring = True
            time.sleep(case[1])
            end = Snapshot(program.pid, server.pid, line)
        elif kind == "rate":
            rate, seconds = case[1], case[2]
            began = time.monotonic()
            start = None
            while True:
                now = time.monotonic()
                if start is None and now - began >= WARM_UP:
                    start = Snapshot(program.pid, server.pid, line)
                    if pinger:
                        pinger.measuring = True
                if start is not None and now - start.time >= seconds:
                    break
                due = min(int(rate * (now - began)), len(stream)) - line.written
                if due > 0:
                    line.write(stream[line.written:line.written + due])
                line.drain()
                time.sleep(PACE - (time.monotonic() - began) % PACE)
            end = Snapshot(program.pid, server.pid, line)
        else:
            total = case[1]
            time.sleep(WARM_UP)
            start = Snapshot(program.pid, server.pid, line)
            if pinger:
                pinger.measuring = True
            limit = start.time + FULL_SPEED_LIMIT
            while line.written < total and time.monotonic() < limit:
                select.select([], [line.master], [], 0.1)
                line.write(stream[line.written:min(total, line.written + 4096)])
                line.drain()
            settled = settle(program, line, limit)
            end = Snapshot(program.pid, server.pid, line)
            end.time = settled
            result["complete"] = line.written == total and line.waiting() == 0
        if pinger:
            pinger.stop()
            result["ping_ms"] = pinger.longest * 1e3
            result["pings"] = pinger.answered
            pinger = None
        span = end.time - start.time
        received = end.received - start.received
        result.update(seconds=span, received=received,
                      program_cpu=end.program - start.program,
                      server_cpu=end.server - start.server,
                      rss_growth=end.rss - start.rss)
        if shot:
            screenshot(server, shot)
        if kind == "rate" and peer.name.startswith("comframe") and options.check_comframe:
            values = decimal_values(server, left, top)
            expected = list(stream[:line.written - line.waiting()])
            result["shown_ok"] = values == expected[:len(values)] and \
                len(values) >= len(expected) - int(case[1] * 0.2)
            result["shown"] = len(values)
        return result
    finally:
        if pinger:
            pinger.stop()
        if connection:
            connection.close()
        if program:
            end_program(program)
        line.close()
        server.close()
        home.close()


def spread(values, form="{:.1f}"):
    values = [v for v in values if v is not None]
    if not values:
        return "n/a"
    low, high = min(values), max(values)
    if form.format(low) == form.format(high):
        return form.format(low)
    return f"{form.format(low)}-{form.format(high)}"


def main():
    # Stopped, it ends what it started on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--comframe", required=True, help="the comframe program")
    parser.add_argument("--modem-lines", help="comframe-modemlines, loaded into GTKTerm")
    parser.add_argument("--programs", default="comframe,cutecom,gtkterm")
    parser.add_argument("--rates", default="960,11520", help="bytes a second, comma-separated")
    parser.add_argument("--seconds", type=float, default=60.0, help="timed window of each rate")
    parser.add_argument("--idle-seconds", type=float, default=IDLE_SECONDS)
    parser.add_argument("--full-bytes", type=int, default=10 * 1000 * 1000,
                        help="bytes of the full-speed case; 0 leaves it out")
    parser.add_argument("--passes", type=int, default=2)
    parser.add_argument("--seed", type=int, default=9600)
    parser.add_argument("--ping-period", type=float, default=PING_PERIOD,
                        help="seconds between window pings; 0 sends none (each ping wakes the "
                             "program twice, which costs more than a poll at low rates)")
    parser.add_argument("--shots", help="folder for a screenshot at the end of each paced case")
    parser.add_argument("--no-check", dest="check_comframe", action="store_false",
                        help="skip reading comframe's decimal box back after each paced case")
    options = parser.parse_args()

    known = peers(options.comframe, options.modem_lines)
    names = [name.strip() for name in options.programs.split(",") if name.strip()]
    rates = [int(rate) for rate in options.rates.split(",") if rate.strip()]
    longest_paced = int(max(rates, default=0) * (options.seconds + WARM_UP + 1))
    stream = device_stream(options.seed, max(options.full_bytes, longest_paced))
    if options.shots:
        os.makedirs(options.shots, exist_ok=True)

    cases = [("idle", options.idle_seconds)] + \
        [("rate", rate, options.seconds) for rate in rates] + \
        ([("full", options.full_bytes)] if options.full_bytes else [])
    results = {name: {case: [] for case in cases} for name in names}
    failures = []
    for run in range(options.passes):
        # Alternate the order of the programs, so that none always follows another.
        for name in names if run % 2 == 0 else list(reversed(names)):
            for case in cases:
                label = "/".join(str(part) for part in case)
                shot = None
                if options.shots and case[0] != "idle":
                    shot = os.path.join(options.shots, f"{name}-{case[0]}-{case[1]}-{run}.png")
                try:
                    figures = run_case(known[name], case, stream, options, shot)
                except Exception as error:  # a program that fails is reported, not measured
                    failures.append(f"{name} {label} pass {run + 1}: {error}")
                    print(f"  {name:9} {label:14} FAILED: {error}", flush=True)
                    continue
                figures["pass"] = run
                results[name][case].append(figures)
                share = figures["program_cpu"] / figures["seconds"] * 100
                xshare = figures["server_cpu"] / figures["seconds"] * 100
                extra = ""
                if "shown_ok" in figures:
                    extra = f", decimal box {figures['shown']} values " + \
                        ("in order" if figures["shown_ok"] else "WRONG")
                    if not figures["shown_ok"]:
                        failures.append(f"{name} {label} pass {run + 1}: decimal box wrong")
                if "complete" in figures and not figures["complete"]:
                    extra += ", NOT all read within the limit"
                print(f"  {name:9} {label:14} {figures['received']:>9} B in "
                      f"{figures['seconds']:6.1f} s: program {share:5.2f} %, X {xshare:5.2f} %, "
                      f"RSS {figures['rss_growth'] / 1024:+8.0f} KB, longest ping "
                      f"{figures.get('ping_ms', float('nan')):6.0f} ms{extra}", flush=True)

    def per_case(name, case, measure):
        return [measure(figures) for figures in results[name][case]]

    def share(key):
        return lambda f: f[key] / f["seconds"] * 100

    def per_mb(key):
        return lambda f: f[key] / (f["received"] / 1e6) if f["received"] else None

    def per_byte(f):
        return f["rss_growth"] / f["received"] if f["received"] else None

    headers = ["program", "idle %"] + [f"CPU % @{rate}" for rate in rates] + \
        [f"X % @{rate}" for rate in rates]
    if options.full_bytes:
        headers += ["CPU s/MB full", "X s/MB full", "B/rx byte full"]
    headers += [f"B/rx byte @{rates[-1]}"] if rates else []
    headers += ["longest ping ms"]
    rows = []
    for name in names:
        row = [name, spread(per_case(name, cases[0], share("program_cpu")), "{:.2f}")]
        paced = [case for case in cases if case[0] == "rate"]
        row += [spread(per_case(name, case, share("program_cpu")), "{:.2f}") for case in paced]
        row += [spread(per_case(name, case, share("server_cpu")), "{:.2f}") for case in paced]
        if options.full_bytes:
            full = cases[-1]
            row += [spread(per_case(name, full, per_mb("program_cpu")), "{:.2f}"),
                    spread(per_case(name, full, per_mb("server_cpu")), "{:.2f}"),
                    spread(per_case(name, full, per_byte), "{:.1f}")]
        if paced:
            row.append(spread(per_case(name, paced[-1], per_byte), "{:.1f}"))
        # The longest of each pass, over all its cases.
        longest = {}
        for case in cases:
            for f in results[name][case]:
                if f.get("ping_ms") is not None:
                    longest[f["pass"]] = max(longest.get(f["pass"], 0.0), f["ping_ms"])
        pingable = all(f["pingable"] for case in cases for f in results[name][case])
        row.append(spread(list(longest.values()), "{:.0f}") if pingable else "n/a")
        rows.append(row)
    widths = [max(len(str(row[i])) for row in rows + [headers]) for i in range(len(headers))]
    print(f"\n  {options.passes} passes, {options.seconds:.0f} s a rate, "
          f"{options.full_bytes} B full speed, seed {options.seed}; ranges over passes")
    for row in [headers] + rows:
        print("  " + "  ".join(str(cell).rjust(width) for cell, width in zip(row, widths)))
    medians = {name: statistics.median(per_case(name, cases[-1], per_mb("program_cpu")) or [0])
               for name in names} if options.full_bytes else {}
    if "comframe" in medians:
        for name in names:
            if name != "comframe" and medians[name]:
                print(f"  full speed CPU per MB, comframe / {name}: "
                      f"{medians['comframe'] / medians[name]:.2f} x")
    # What capturing or the monitor costs: against comframe alone, paced case by case, as a
    # ratio and in points of a core.
    for name in names:
        if name.startswith("comframe+") and "comframe" in names:
            for case in cases:
                if case[0] != "rate":
                    continue
                alone = per_case("comframe", case, share("program_cpu"))
                capturing = per_case(name, case, share("program_cpu"))
                if alone and capturing and statistics.median(alone):
                    print(f"  CPU at {case[1]} B/s, {name} / comframe: "
                          f"{statistics.median(capturing) / statistics.median(alone):.2f} x, "
                          f"{statistics.median(capturing) - statistics.median(alone):+.2f} "
                          "points of a core")
    for failure in failures:
        print(f"  FAILED: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

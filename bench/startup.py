#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Start-up time of comframe beside a window of its texts alone, CuteCom and GTKTerm.

Each run starts one program in an X server of its own, with no window manager and a fresh home
folder, and times from the spawn to the program's top-level window mapped and fully painted:
the last drawing into the window before it stays still for 300 ms. Drawing is seen through the
X DAMAGE extension: a damage object is made on every top-level window as it is created (before
it can be drawn into), reporting every rectangle drawn, so the last paint is known to the
moment the server took it, without reading pixels back (repeated XGetImage would load the
server that is drawing, and could miss a paint that changes nothing). The window is the mapped
one whose _NET_WM_PID is the program's. A caret that blinks first blinks 500 ms or more after
its window shows, after the still period.

The yardstick (comframe-textwindow) draws every text of comframe's main window in the same
faces and sizes in one plain widget: the part of the start-up any program showing that window
must pay. One untimed run of each program first, then the programs in turns, alternating the
order, medians compared. Needs Debian's python3-xlib.
"""
import argparse
import os
import select
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import Connection, Home, XServer, end_program, peers  # noqa: E402
from Xlib import X, Xatom  # noqa: E402
from Xlib.ext import damage  # noqa: E402

STILL = 0.3
LIMIT = 30.0


def time_to_painted(command, environment_of, settings=None):
    """Seconds from spawn to the last paint of the program's window, and to its map."""
    server, home = XServer(), Home()
    connection = program = None
    try:
        connection = Connection(server)
        display = connection.display
        display.damage_query_version()
        # A damage object on an input-only window fails with BadMatch: nothing draws there.
        display.set_error_handler(lambda error, request: None)
        connection.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        display.sync()
        pid_atom = connection.atom("_NET_WM_PID")
        environment = home.environment(server, settings(home) if settings else None)
        environment.update(environment_of)

        last_paint = {}
        mapped = {}
        window = None
        started = time.monotonic()
        program = subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        while True:
            now = time.monotonic()
            if now - started > LIMIT:
                raise RuntimeError(f"{command[0]}: no window painted in {LIMIT:.0f} s")
            if window is not None and now - max(last_paint.get(window, 0), mapped[window]) >= STILL:
                return (max(last_paint.get(window, 0), mapped[window]) - started,
                        mapped[window] - started)
            select.select([display.fileno()], [], [], 0.01)
            while display.pending_events():
                event = display.next_event()
                at = time.monotonic()
                if event.type == X.CreateNotify:
                    try:
                        event.window.damage_create(damage.DamageReportRawRectangles)
                    except Exception:  # gone already
                        pass
                elif event.type == X.MapNotify:
                    mapped[event.window.id] = at
                    if window is None:
                        try:
                            owner = event.window.get_full_property(pid_atom, Xatom.CARDINAL)
                        except Exception:
                            owner = None
                        if owner and owner.value[0] == program.pid:
                            window = event.window.id
                elif type(event).__name__ == "DamageNotify":  # a class python-xlib makes
                    last_paint[event.drawable.id] = at
    finally:
        if connection:
            connection.close()
        if program:
            end_program(program)
        server.close()
        home.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tool", required=True, help="the comframe program")
    parser.add_argument("--texts", required=True, help="comframe-textwindow")
    parser.add_argument("--runs", type=int, default=9, help="runs of each program")
    parser.add_argument("--programs", default="comframe,texts,cutecom,gtkterm")
    options = parser.parse_args()

    known = peers(options.tool)
    # No port is opened at start: comframe's COM1 and the peers' ports lead nowhere.
    programs = {
        "comframe": ([options.tool], {"COMFRAME_COM1": "/dev/null"}, None),
        "texts": ([options.texts], {}, None),
        "cutecom": (known["cutecom"].command(None), {},
                    lambda home: known["cutecom"].settings(home, None)),
        "gtkterm": (known["gtkterm"].command(None), {},
                    lambda home: known["gtkterm"].settings(home, None)),
    }
    names = [name.strip() for name in options.programs.split(",") if name.strip()]
    # One untimed run of each: the first start reads fonts and libraries from disk.
    for name in names:
        time_to_painted(*programs[name])
    times = {name: [] for name in names}
    maps = {name: [] for name in names}
    for run in range(options.runs):
        # Alternate the order, so that none always follows another.
        for name in names if run % 2 == 0 else list(reversed(names)):
            painted, mapped = time_to_painted(*programs[name])
            times[name].append(painted)
            maps[name].append(mapped)

    medians = {name: statistics.median(times[name]) for name in names}
    for name in names:
        print(f"  {name:9} runs (ms): " + " ".join(f"{t * 1e3:.0f}" for t in times[name]) +
              f"   (mapped at, median: {statistics.median(maps[name]) * 1e3:.0f} ms)")
    print(f"  spawn to window mapped and painted, median of {options.runs}: " +
          ", ".join(f"{name} {medians[name] * 1e3:.0f} ms" for name in names))
    if "comframe" not in medians:
        return 0
    targets = {"texts": 1.2, "cutecom": 1.0, "gtkterm": 1.0}
    for name in names:
        if name == "comframe":
            continue
        ratio = medians["comframe"] / medians[name]
        target = targets[name]
        verdict = "met" if ratio <= target else "MISSED"
        print(f"  comframe / {name}: {ratio:.2f} x  (target < {target:.1f} x: {verdict})")
    return 0


if __name__ == "__main__":
    sys.exit(main())

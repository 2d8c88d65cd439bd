#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs a Windows program of comframe under Wine, with its COM ports wired to Linux devices.

    winerun.py --prefix DIR [--port COM1=/dev/pts/3] [--null-modem COM1:COM11]
               [--locale zh_CN.UTF-8] -- prog.exe ARGS

Wine reaches a COM port through a link in the prefix's dosdevices folder, which it makes at
start from the registry (HKLM\\Software\\Wine\\Ports) and from the serial ports it finds itself.
This sets those registry values, restarts Wine so that they take, and runs the program.

- --port COMn=PATH: COMn is PATH (a terminal, or anything else to see how the program copes).
  COMFRAME_COMn in the environment does the same, as it does for the Linux tool.
- --null-modem COMa:COMb: COMa and COMb are the two ends of a cable: two pseudo-terminals whose
  device sides this script joins, so that a Windows program can play the device on COMb. Each
  direction holds at most a few kilobytes, so a device end that stops reading stalls the other.

--locale gives Wine the user's locale, and with it the ANSI code page (zh_CN: 936, GBK).

The prefix is made on first use and kept; one program runs in it at a time (a lock file). The
exit status is the program's. On SIGTERM or SIGINT the program and Wine are ended, and the
prefix is left with no Wine process in it.
"""
import argparse
import fcntl
import os
import pty
import re
import select
import signal
import subprocess
import sys
import tempfile
import threading
import tty

# What each direction of the cable holds before it stops taking bytes.
CABLE_BUFFER = 4096


def wine_environment(prefix, locale=None):
    chosen = {"LC_ALL": locale} if locale else {}
    return dict(
        os.environ,
        **chosen,
        WINEPREFIX=prefix,
        WINEDEBUG=os.environ.get("WINEDEBUG", "-all"),
        # No .NET or browser engine is needed, and installing them would ask on screen.
        WINEDLLOVERRIDES="mscoree,mshtml=",
    )


def end_wine(environment):
    """Lets Wine's server and its services end, as they do once no program is left; ends them
    if they linger. (Killed at once, the server prints all its objects.)"""
    try:
        subprocess.run(["wineserver", "--wait"], env=environment, check=False, timeout=30)
    except subprocess.TimeoutExpired:
        subprocess.run(["wineserver", "--kill"], env=environment, check=False)
        subprocess.run(["wineserver", "--wait"], env=environment, check=False)


def ensure_prefix(prefix):
    if os.path.exists(os.path.join(prefix, "system.reg")):
        return
    os.makedirs(prefix, exist_ok=True)
    subprocess.run(["wineboot", "--init"], env=wine_environment(prefix), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end_wine(wine_environment(prefix))


def set_ports(prefix, ports):
    """Makes the registry name exactly these ports, then restarts Wine so that it links them."""
    lines = ["REGEDIT4", "", "[-HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]", "",
             "[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]"]
    for name, path in sorted(ports.items()):
        escaped = path.replace("\\", "\\\\").replace('"', '\\"')
        lines.append(f'"{name}"="{escaped}"')
    with tempfile.NamedTemporaryFile("w", suffix=".reg", delete=False) as registry:
        registry.write("\r\n".join(lines) + "\r\n")
    try:
        environment = wine_environment(prefix)
        subprocess.run(["wine", "regedit", "/S", registry.name], env=environment, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Wine links the ports as it starts, so the next start must be a new server.
        end_wine(environment)
    finally:
        os.unlink(registry.name)
    # Links of earlier runs stay until something replaces them; Wine makes the ones named now.
    devices = os.path.join(prefix, "dosdevices")
    for name in os.listdir(devices):
        if re.fullmatch(r"com[0-9]+", name):
            os.unlink(os.path.join(devices, name))


class NullModem:
    """Two pseudo-terminals joined at their device sides, like a crossed serial cable."""

    def __init__(self):
        self.ends = []
        for _ in range(2):
            master, slave = pty.openpty()
            tty.setraw(slave)
            os.set_blocking(master, False)
            # Held open, so that the device side never reads as hung up between openers.
            self.ends.append((master, slave, os.ttyname(slave)))
        self.stop_read, self.stop_write = os.pipe()
        self.thread = threading.Thread(target=self._relay, daemon=True)
        self.thread.start()

    def paths(self):
        return self.ends[0][2], self.ends[1][2]

    def _relay(self):
        masters = [self.ends[0][0], self.ends[1][0]]
        pending = [b"", b""]  # bytes read from end i, on their way to the other end
        while True:
            readers = [self.stop_read] + [m for i, m in enumerate(masters)
                                          if len(pending[i]) < CABLE_BUFFER]
            writers = [masters[1 - i] for i in range(2) if pending[i]]
            readable, writable, _ = select.select(readers, writers, [])
            if self.stop_read in readable:
                return
            for i, master in enumerate(masters):
                if master in readable:
                    try:
                        pending[i] += os.read(master, CABLE_BUFFER - len(pending[i]))
                    except OSError:  # nothing to move now, or that end is gone
                        pass
                if masters[1 - i] in writable and pending[i]:
                    try:
                        sent = os.write(masters[1 - i], pending[i])
                        pending[i] = pending[i][sent:]
                    except OSError:  # nothing to move now, or that end is gone
                        pass

    def close(self):
        os.write(self.stop_write, b"x")
        self.thread.join()
        for master, slave, _ in self.ends:
            os.close(master)
            os.close(slave)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--prefix", required=True, help="the Wine prefix to use (made if absent)")
    parser.add_argument("--port", action="append", default=[], metavar="COMn=PATH")
    parser.add_argument("--null-modem", action="append", default=[], metavar="COMa:COMb")
    parser.add_argument("--locale", help="the locale Wine runs the program in")
    parser.add_argument("program", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    program = options.program[1:] if options.program[:1] == ["--"] else options.program
    if not program:
        parser.error("no program to run")

    def port_name(text):
        if not re.fullmatch(r"COM[1-9][0-9]?", text.upper()):
            parser.error(f"not a port name: {text}")
        return text.upper()

    prefix = os.path.abspath(options.prefix)
    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    lock = open(prefix + ".lock", "w")
    fcntl.flock(lock, fcntl.LOCK_EX)

    ports = {}
    for number in range(1, 100):
        path = os.environ.get(f"COMFRAME_COM{number}")
        if path:
            ports[f"COM{number}"] = path
    for entry in options.port:
        name, _, path = entry.partition("=")
        ports[port_name(name)] = path
    cables = []
    for entry in options.null_modem:
        near, _, far = entry.partition(":")
        cable = NullModem()
        cables.append(cable)
        ports[port_name(near)], ports[port_name(far)] = cable.paths()

    environment = wine_environment(prefix, options.locale)
    child = None

    def stop(signum, _frame):
        if child is not None and child.poll() is None:
            subprocess.run(["wineserver", "--kill"], env=environment, check=False)
        sys.exit(128 + signum)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    try:
        ensure_prefix(prefix)
        set_ports(prefix, ports)
        # The server started here, not by the program, so that what it prints as it ends (a
        # dump of its objects) does not run into the program's own output.
        subprocess.run(["wineserver", "--persistent=5"], env=environment, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        child = subprocess.Popen(["wine"] + program, env=environment)
        status = child.wait()
    finally:
        # Nothing of Wine outlives the run: no server holds a port or the prefix.
        end_wine(environment)
        for cable in cables:
            cable.close()
    return status


if __name__ == "__main__":
    sys.exit(main())

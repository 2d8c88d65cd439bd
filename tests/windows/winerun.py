#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs a Windows program of comframe under Wine, with its COM ports wired to Linux devices.

    winerun.py --prefix DIR [--port COM1=/dev/pts/3] [--null-modem COM1:COM11]
               [--line-mirror COM4] [--locale zh_CN.UTF-8] -- prog.exe ARGS

Wine reaches a COM port through a link in the prefix's dosdevices folder, which it makes at
start from the registry (HKLM\\Software\\Wine\\Ports) and from the serial ports it finds itself.
This sets those registry values, restarts Wine so that they take, and runs the program.

- --port COMn=PATH: COMn is PATH (a terminal, or anything else to see how the program copes).
  COMFRAME_COMn in the environment does the same, as it does for the Linux tool.
- --null-modem COMa:COMb: COMa and COMb are the two ends of a cable: two pseudo-terminals whose
  device sides this script joins, so that a Windows program can play the device on COMb. Each
  direction holds at most a few kilobytes, so a device end that stops reading stalls the other.
- --line-mirror COMn: COMn is a pseudo-terminal whose device side answers each "?" it receives
  with the line the terminal is set to, as Linux reads it back, in one line of text: the rate,
  the data bits, parity and stop bits, and the flow control (rtscts, xonxoff, both joined by
  "+", or none), such as "250000 8N2 rtscts". What Wine made of a program's line settings can so
  be checked from the program. A pseudo-terminal keeps 8 data bits and no parity whatever is
  asked, so those read back as 8N.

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
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import tty

# What each direction of the cable holds before it stops taking bytes.
CABLE_BUFFER = 4096
# Where Debian's fonts-wine puts Wine's own fonts.
WINE_FONTS = "/usr/share/wine/fonts"
# A face with the Chinese glyphs (Debian's fonts-arphic-uming), a Song face as SimSun (宋体) is:
# it stands in for SimSun, which a Chinese Windows draws its dialogs in and which the faces
# without Chinese link to, so that no text is drawn as boxes.
CJK_FONT = "/usr/share/fonts/truetype/arphic/uming.ttc"
CJK_FACE = "AR PL UMing CN"
SIMSUN_NAMES = ["SimSun", "宋体", "NSimSun", "新宋体"]
# Faces Wine draws its own dialogs, message boxes, menus and window captions in, whatever the
# locale; Wine links Tahoma to SimSun itself.
LINKED_FACES = ["MS Shell Dlg", "MS Shell Dlg 2", "MS Sans Serif", "Microsoft Sans Serif",
                "Arial"]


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


def multi_string(*strings):
    """A REG_MULTI_SZ value, as a registry file of version 5 writes one (UTF-16)."""
    data = ("".join(text + "\0" for text in strings) + "\0").encode("utf-16-le")
    return "hex(7):" + ",".join(f"{byte:02x}" for byte in data)


def set_registry(prefix, ports):
    """Makes the registry name exactly these ports, Wine draw the windows' frames itself, and
    the Chinese face stand in for SimSun; then restarts Wine so that it links the ports."""
    lines = ["Windows Registry Editor Version 5.00", "",
             "[-HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]", "",
             "[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]"]
    for name, path in sorted(ports.items()):
        escaped = path.replace("\\", "\\\\").replace('"', '\\"')
        lines.append(f'"{name}"="{escaped}"')
    # Wine draws the windows' frames itself, as Windows does, rather than leaving them to a
    # window manager (there is none in the tests' X servers): the X window is then the whole
    # window, frame included, where Windows would place it.
    lines += ["", "[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]", '"Managed"="N"']
    # Without them GDI draws Chinese as boxes: in Wine's own dialogs and in every window's
    # caption, whose face is SimSun on a Chinese Windows, or one without Chinese glyphs.
    lines += ["", "[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]"]
    lines += [f'"{name}"="{CJK_FACE}"' for name in SIMSUN_NAMES]
    lines += ["", "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\"
              "FontLink\\SystemLink]"]
    link = multi_string(f"{os.path.basename(CJK_FONT)},{CJK_FACE}")
    lines += [f'"{face}"={link}' for face in LINKED_FACES]
    # Version 5 files are UTF-16 with a byte-order mark, so that any path or name is kept.
    with tempfile.NamedTemporaryFile("w", suffix=".reg", delete=False,
                                     encoding="utf-16") as registry:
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


def install_fonts(prefix):
    """Puts Wine's own fonts (Debian's fonts-wine: MS Sans Serif, Tahoma and the others that
    stand in for the faces every Windows has) in the prefix's Windows font folder, where Wine
    looks for the faces its registry names; this Wine does not look in its own data folder.
    Without them the windows are drawn in whatever face Linux offers, and their texts no longer
    fit as designed, so a run without them fails. The Chinese face those faces link to goes
    there too."""
    for needed, package in [(os.path.join(WINE_FONTS, "sserife.fon"), "Wine's own fonts"),
                            (CJK_FONT, "the Chinese face")]:
        if not os.path.exists(needed):
            sys.exit(f"winerun.py: {package} ({needed}) missing; install it "
                     "(scripts/install-deps.sh --windows)")
    fonts = os.path.join(prefix, "drive_c", "windows", "Fonts")
    os.makedirs(fonts, exist_ok=True)
    sources = [os.path.join(WINE_FONTS, name) for name in sorted(os.listdir(WINE_FONTS))]
    for source in sources + [CJK_FONT]:
        copy = os.path.join(fonts, os.path.basename(source))
        if not os.path.exists(copy):
            shutil.copyfile(source, copy)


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


# Linux's request for the settings record that holds any rate (struct termios2: four flag
# words, the line discipline, 19 control characters, the input and output rates), encoded as
# _IOR('T', 0x2A, struct termios2) on the architectures whose ioctl numbers have that layout.
TERMIOS2 = struct.Struct("=4IB19B2I")
TCGETS2 = (2 << 30) | (TERMIOS2.size << 16) | (ord("T") << 8) | 0x2A
# Mark or space parity; the termios module does not name it.
CMSPAR = 0o10000000000


def describe_line(fd):
    """The line the terminal fd is set to, as --line-mirror tells it."""
    fields = TERMIOS2.unpack(fcntl.ioctl(fd, TCGETS2, bytes(TERMIOS2.size)))
    iflag, cflag, ospeed = fields[0], fields[2], fields[-1]
    sizes = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}
    if not cflag & termios.PARENB:
        parity = "N"
    elif cflag & CMSPAR:
        parity = "M" if cflag & termios.PARODD else "S"
    else:
        parity = "O" if cflag & termios.PARODD else "E"
    stop_bits = 2 if cflag & termios.CSTOPB else 1
    flow = []
    if cflag & termios.CRTSCTS:
        flow.append("rtscts")
    if iflag & termios.IXON and iflag & termios.IXOFF:
        flow.append("xonxoff")
    return f"{ospeed} {sizes[cflag & termios.CSIZE]}{parity}{stop_bits} {'+'.join(flow) or 'none'}"


class LineMirror:
    """A pseudo-terminal whose device side answers each "?" with the line it is set to."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        # The slave is held open, so that the device side never reads as hung up.
        self.path = os.ttyname(self.slave)
        self.stop_read, self.stop_write = os.pipe()
        self.thread = threading.Thread(target=self._answer, daemon=True)
        self.thread.start()

    def _answer(self):
        while True:
            readable, _, _ = select.select([self.stop_read, self.master], [], [])
            if self.stop_read in readable:
                return
            try:
                asked = os.read(self.master, 4096).count(b"?")
                for _ in range(asked):
                    os.write(self.master, (describe_line(self.master) + "\n").encode())
            except OSError:  # nothing to read now
                pass

    def close(self):
        os.write(self.stop_write, b"x")
        self.thread.join()
        for fd in (self.master, self.slave, self.stop_read, self.stop_write):
            os.close(fd)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--prefix", required=True, help="the Wine prefix to use (made if absent)")
    parser.add_argument("--port", action="append", default=[], metavar="COMn=PATH")
    parser.add_argument("--null-modem", action="append", default=[], metavar="COMa:COMb")
    parser.add_argument("--line-mirror", action="append", default=[], metavar="COMn")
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
    relays = []
    for entry in options.null_modem:
        near, _, far = entry.partition(":")
        cable = NullModem()
        relays.append(cable)
        ports[port_name(near)], ports[port_name(far)] = cable.paths()
    for name in options.line_mirror:
        mirror = LineMirror()
        relays.append(mirror)
        ports[port_name(name)] = mirror.path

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
        install_fonts(prefix)
        set_registry(prefix, ports)
        # The server started here, not by the program, so that what it prints as it ends (a
        # dump of its objects) does not run into the program's own output.
        subprocess.run(["wineserver", "--persistent=5"], env=environment, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        child = subprocess.Popen(["wine"] + program, env=environment)
        status = child.wait()
    finally:
        # Nothing of Wine outlives the run: no server holds a port or the prefix.
        end_wine(environment)
        for relay in relays:
            relay.close()
    return status


if __name__ == "__main__":
    sys.exit(main())

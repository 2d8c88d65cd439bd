#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""comframe-modemlines, loaded into a real process on a real pseudo-terminal pair: modem-line
requests on a terminal succeed with every line up, and nothing else changes.

Usage: modemlines_test.py path/to/libcomframe-modemlines.so
"""
import errno
import fcntl
import json
import os
import select
import struct
import subprocess
import sys
import termios
import tty

ALL_UP = termios.TIOCM_DTR | termios.TIOCM_RTS | termios.TIOCM_CTS | termios.TIOCM_DSR | \
    termios.TIOCM_CAR


def attempt(fd, request, value=0):
    """(result value or None, errno name or None) of one ioctl with an int argument."""
    try:
        out = fcntl.ioctl(fd, request, struct.pack("i", value))
        return struct.unpack("i", out)[0], None
    except OSError as error:
        return None, errno.errorcode[error.errno]


def probe():
    """Runs in the child: every case on a pseudo-terminal and a pipe, as JSON."""
    master, slave = os.openpty()
    tty.setraw(slave)
    reader, _ = os.pipe()
    os.write(master, b"12345")
    # The terminal hands written bytes to its reader's side a moment later.
    select.select([slave], [], [], 5)
    results = {
        "TIOCMGET on a terminal": attempt(slave, termios.TIOCMGET),
        "TIOCMBIS on a terminal": attempt(slave, termios.TIOCMBIS, termios.TIOCM_DTR),
        "TIOCMBIC on a terminal": attempt(slave, termios.TIOCMBIC, termios.TIOCM_RTS),
        "TIOCMSET on a terminal": attempt(slave, termios.TIOCMSET, ALL_UP),
        "TIOCMGET on a pipe": attempt(reader, termios.TIOCMGET),
        "FIONREAD on a terminal": attempt(slave, termios.FIONREAD),
    }
    print(json.dumps(results))


def run(library):
    environment = dict(os.environ)
    environment.pop("LD_PRELOAD", None)
    if library:
        environment["LD_PRELOAD"] = library
    out = subprocess.run([sys.executable, __file__, "--probe"], env=environment,
                         capture_output=True, text=True, check=True, timeout=30).stdout
    return {name: tuple(value) for name, value in json.loads(out).items()}


def main():
    if sys.argv[1:] == ["--probe"]:
        probe()
        return 0
    library = os.path.abspath(sys.argv[1])
    bare, loaded = run(None), run(library)
    # (case, without the library, with it); None where the value does not matter.
    expected = [
        ("TIOCMGET on a terminal", (None, "ENOTTY"), (ALL_UP, None)),
        ("TIOCMBIS on a terminal", (None, "ENOTTY"), (None, None)),
        ("TIOCMBIC on a terminal", (None, "ENOTTY"), (None, None)),
        ("TIOCMSET on a terminal", (None, "ENOTTY"), (None, None)),
        ("TIOCMGET on a pipe", (None, "ENOTTY"), (None, "ENOTTY")),
        ("FIONREAD on a terminal", (5, None), (5, None)),
    ]
    failed = 0
    for case, without, with_library in expected:
        for label, want, got in (("without", without, bare[case]),
                                 ("with", with_library, loaded[case])):
            value_ok = want[0] is None or want[0] == got[0]
            if not value_ok or want[1] != got[1]:
                failed += 1
                print(f"FAIL {case}, {label} the library: got {got}, want {want}")
    print(f"{2 * len(expected) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""comframe.exe, a window program, answers its command line on the console it was started from.

    console_e2e.py --tool comframe.exe --console-start consolestart.exe --prefix DIR
                   --version 1.0.0

Each case starts the tool from a console program (consolestart.exe) as a command prompt starts
a window program: with no standard output or error of its own. What the tool wrote must be on
that console, and its exit status as the command line asks. Wine gives a console program a
console when its standard input is a terminal, so Wine runs here on a pseudo-terminal. The Wine
prefix is made afresh.
"""
import argparse
import os
import pty
import shutil
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))


def run_on_console(options, arguments):
    """(status, the console's lines) of the tool started with these arguments."""
    master, slave = pty.openpty()
    # Whatever Wine's console shows on the terminal is read away, so that it never fills up.
    drain = threading.Thread(target=lambda: _drain(master), daemon=True)
    drain.start()
    try:
        run = subprocess.run(
            [sys.executable, os.path.join(HERE, "winerun.py"), "--prefix", options.prefix, "--",
             options.console_start, options.tool, *arguments],
            stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    finally:
        os.close(slave)
    sys.stderr.write(run.stderr.decode(errors="replace"))
    lines = [line.rstrip("\r") for line in run.stdout.decode(errors="replace").split("\n")]
    while lines and not lines[-1]:
        lines.pop()
    return run.returncode, lines


def _drain(master):
    try:
        while os.read(master, 4096):
            pass
    except OSError:  # the terminal's other side is closed
        pass
    finally:
        os.close(master)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--console-start", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--version", required=True)
    options = parser.parse_args()
    shutil.rmtree(options.prefix, ignore_errors=True)

    # name, arguments, exit status, the console's first line and a line it must hold
    cases = [
        ("version", ["--version"], 0, f"comframe {options.version}", None),
        ("help", ["--help"], 0, "Usage: comframe [--help | --version] [Qt options]",
         "  --version      show the version and end"),
        ("unknown_option", ["--colour"], 2,
         "comframe: unknown option: --colour (see comframe --help)", None),
    ]
    failures = []
    for name, arguments, status, first, holds in cases:
        got_status, lines = run_on_console(options, arguments)
        if got_status != status:
            failures.append(f"{name}: exit status {got_status}, want {status}")
        if not lines or lines[0] != first:
            failures.append(f"{name}: the console shows {lines[:3]!r}, want {first!r} first")
        if holds is not None and holds not in lines:
            failures.append(f"{name}: the console lacks {holds!r}")

    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(cases) - min(len(cases), len(failures))} passed, {len(failures)} failed")
    if not failures:
        shutil.rmtree(options.prefix, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

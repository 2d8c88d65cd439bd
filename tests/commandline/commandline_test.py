#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The real program's command line: what each command line prints, where, and its status.

The program runs with no display to reach, so a command line that got as far as the window
ends with status 1 and the one-line no-display report, while --help, --version and a wrong
command line must be answered before that.
"""
import argparse
import os
import subprocess
import sys

NO_DISPLAY = "cannot open the window: no display could be reached"


def rows(version):
    """(name, arguments, status, standard output, standard error[, environment]): an exact
    text, or a (must contain, must not contain) pair; the environment's variables are added."""
    refused = "comframe: {} (see comframe --help)\n"
    return [
        ("help", ["--help"], 0, ("Usage: comframe [--help | --version]", "\x1b"), ""),
        ("short help", ["-h"], 0, ("\nOptions:\n  -h, --help", "\x1b"), ""),
        ("version", ["--version"], 0, f"comframe {version}\n", ""),
        ("version after Qt's option", ["-platform", "xcb", "--version"], 0,
         f"comframe {version}\n", ""),
        ("Qt's option with two dashes", ["--style", "fusion", "--version"], 0,
         f"comframe {version}\n", ""),
        ("unknown option", ["--verbose"], 2, "", refused.format("unknown option: --verbose")),
        ("unknown option before help", ["--verbose", "--help"], 2, "",
         refused.format("unknown option: --verbose")),
        ("unknown single-dash option", ["-x"], 2, "", refused.format("unknown option: -x")),
        ("Qt's option in a form it does not take", ["-style=fusion"], 2, "",
         refused.format("unknown option: -style=fusion")),
        ("argument", ["COM1"], 2, "", refused.format("unexpected argument: COM1")),
        ("Qt's option without its value", ["-platform"], 2, "",
         refused.format("option -platform needs a value")),
        ("control characters shown, not sent to the terminal", ["--\x1b[2J\x07bell"], 2, "",
         refused.format("unknown option: --\\x1b[2J\\x07bell")),
        # Bytes that are not UTF-8 (passed through surrogate escapes), a one-byte CSI and a
        # right-to-left override: each shown by its code, readable text as it is.
        ("bytes and bidi characters shown by their codes",
         ["/dev/\udcff\udcfe\u009b2J\u202e串口"], 2, "",
         refused.format("unexpected argument: /dev/\\xff\\xfe\\xc2\\x9b2J<U+202E>串口")),
        ("no option opens the window", [], 1, "", (NO_DISPLAY, "Usage")),
        ("Qt's option reaches Qt", ["-platform", "nosuchplatform"], 1, "",
         (NO_DISPLAY, "Usage")),
        # The no-display report quotes the environment: a title, a bell, a cleared screen.
        ("environment value shown, not sent to the terminal", [], 1, "",
         ("(DISPLAY=\\x1b]0;title\\x07\\x1b[2J:99\\xff, QT_QPA_PLATFORM=xcb)", "\x1b"),
         {"DISPLAY": "\x1b]0;title\x07\x1b[2J:99\udcff"}),
    ]


def matches(text, expected):
    if isinstance(expected, str):
        return text == expected
    present, absent = expected
    return present in text and absent not in text and text.count("\n") >= 1


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--version", required=True, help="the version the program must report")
    options = parser.parse_args()

    environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    environment["QT_QPA_PLATFORM"] = "xcb"

    failures = 0
    for name, arguments, status, out, err, *added in rows(options.version):
        # Bytes that are not UTF-8 come back as surrogate escapes, where no row expects them.
        result = subprocess.run([options.tool, *arguments], capture_output=True, text=True,
                                errors="surrogateescape", env={**environment, **dict(*added)},
                                timeout=30)
        problems = []
        if result.returncode != status:
            problems.append(f"status {result.returncode}, expected {status}")
        if not matches(result.stdout, out):
            problems.append(f"standard output {result.stdout!r}, expected {out!r}")
        if not matches(result.stderr, err):
            problems.append(f"standard error {result.stderr!r}, expected {err!r}")
        if isinstance(err, tuple) and result.stderr.count("\n") != 1:
            problems.append(f"standard error is not one line: {result.stderr!r}")
        print(f"{'FAIL' if problems else 'ok  '} {name}: {arguments!r}")
        for problem in problems:
            print(f"     {problem}")
        failures += bool(problems)
    print(f"{failures} of {len(rows(options.version))} rows failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

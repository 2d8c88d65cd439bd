#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Windows installer under Wine, as a user or an administrator's script runs it.

    installer_e2e.py --installer comframe-1.0.0-win64-setup.exe --version 1.0.0 --prefix DIR
                     --e2e-command '...'

In a Wine prefix made afresh: a silent install into a folder of the test's choosing; the
program, the uninstaller and the licences in it, the Start-menu entry, and Windows' entry for
the installed program (the values its list of programs shows); the installed program passes
the end-to-end run (--e2e-command, with {tool} and {launcher} filled in); the silent
uninstall that entry names leaves nothing in the folder and removes the Start-menu entry and
the registry key. Run it in an X server (xvfb-run).
"""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\comframe"
# A folder that is not the default, so that /D= is seen to take.
INSTALL_DIR = r"C:\Tools\comframe"
START_MENU_ENTRY = "ProgramData/Microsoft/Windows/Start Menu/Programs/comframe.lnk"


class Wine:
    def __init__(self, prefix):
        self.prefix = prefix
        self.runner = [sys.executable, os.path.join(HERE, "winerun.py"), "--prefix", prefix]

    def run(self, *command, check=True):
        """Runs a Windows program to its end, and every process it started to theirs."""
        result = subprocess.run(self.runner + ["--", *command], capture_output=True, text=True,
                                timeout=300)
        if check and result.returncode != 0:
            raise RuntimeError(f"{command[0]} ended with {result.returncode}: {result.stderr}")
        return result

    def path(self, windows_path):
        """The Linux path of a path on the prefix's drive C."""
        drive, _, rest = windows_path.partition(":\\")
        assert drive.upper() == "C"
        return os.path.join(self.prefix, "drive_c", *rest.split("\\"))

    def uninstall_entry(self):
        """{value: data} of the uninstall key, or None when the key is absent."""
        result = self.run("reg", "query", UNINSTALL_KEY, check=False)
        if result.returncode != 0:
            return None
        values = {}
        for line in result.stdout.splitlines():
            match = re.match(r"\s+(\S+)\s+(REG_\w+)\s+(.*)$", line)
            if match:
                name, kind, data = match.groups()
                values[name] = int(data, 16) if kind == "REG_DWORD" else data
        return values


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(root, name), folder)
                  for root, _, names in os.walk(folder) for name in names)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--installer", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--e2e-command", required=True)
    options = parser.parse_args()
    shutil.rmtree(options.prefix, ignore_errors=True)
    wine = Wine(options.prefix)
    folder = wine.path(INSTALL_DIR)
    failures = []

    # NSIS reads /D= unquoted and last, as a command prompt passes it.
    wine.run(options.installer, "/S", "/D=" + INSTALL_DIR)
    installed = files_under(folder) if os.path.isdir(folder) else []
    for name in ["comframe.exe", "Qt6Core.dll", os.path.join("platforms", "qwindows.dll"),
                 "uninstall.exe", "README.txt", "LICENSE.txt",
                 os.path.join("licenses", "THIRD-PARTY.txt")]:
        if name not in installed:
            failures.append(f"install: {name} is not in {INSTALL_DIR} (holds {installed})")
    if not os.path.exists(os.path.join(options.prefix, "drive_c", START_MENU_ENTRY)):
        failures.append("install: no Start-menu entry")

    entry = wine.uninstall_entry() or {}
    uninstaller = INSTALL_DIR + r"\uninstall.exe"
    want = {
        "DisplayName": f"comframe {options.version}",
        "DisplayVersion": options.version,
        "DisplayIcon": INSTALL_DIR + r"\comframe.exe,0",
        "InstallLocation": INSTALL_DIR,
        "UninstallString": f'"{uninstaller}"',
        "QuietUninstallString": f'"{uninstaller}" /S',
        "NoModify": 1,
        "NoRepair": 1,
    }
    for name, data in want.items():
        if entry.get(name) != data:
            failures.append(f"registry: {name} is {entry.get(name)!r}, want {data!r}")
    if not entry.get("Publisher"):
        failures.append("registry: no Publisher")
    # Windows shows the size in KB: that of the files installed, within a few percent.
    size = sum(os.path.getsize(os.path.join(folder, name)) for name in installed)
    if not 0.9 * size / 1024 <= entry.get("EstimatedSize", 0) <= 1.1 * size / 1024:
        failures.append(f"registry: EstimatedSize {entry.get('EstimatedSize')} KB for "
                        f"{size // 1024} KB installed")

    launcher = " ".join(shlex.quote(part) for part in wine.runner) + " --locale zh_CN.UTF-8"
    command = [part.replace("{tool}", os.path.join(folder, "comframe.exe"))
               .replace("{launcher}", launcher) for part in shlex.split(options.e2e_command)]
    e2e = subprocess.run(command, capture_output=True, text=True, timeout=300)
    if e2e.returncode != 0:
        failures.append("the installed program fails the end-to-end run:\n"
                        + e2e.stdout + e2e.stderr)

    # As Windows' list of programs removes it, silently.
    quiet = shlex.split(entry.get("QuietUninstallString", f'"{uninstaller}" /S'), posix=False)
    wine.run(*[part.strip('"') for part in quiet])
    left = files_under(folder) if os.path.isdir(folder) else []
    if left:
        failures.append(f"uninstall: left {left} behind in {INSTALL_DIR}")
    elif os.path.isdir(folder):
        failures.append(f"uninstall: left the empty folder {INSTALL_DIR}")
    if os.path.exists(os.path.join(options.prefix, "drive_c", START_MENU_ENTRY)):
        failures.append("uninstall: the Start-menu entry is still there")
    if wine.uninstall_entry() is not None:
        failures.append("uninstall: the registry key is still there")

    for failure in failures:
        print("FAIL:", failure)
    checks = 4  # installed files and entries, registry, end-to-end run, uninstalled
    print(f"{checks - min(checks, len(failures))} passed, {len(failures)} failed")
    if not failures:
        shutil.rmtree(options.prefix, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

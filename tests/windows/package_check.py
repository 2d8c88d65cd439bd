#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks what a Windows user gets, as staged for the zip and the installer.

    package_check.py resources --exe comframe.exe --version 1.0.0 --license LICENSE
    package_check.py contents --stage DIR --license LICENSE --qt-source-version 6.4.2+dfsg-10

resources: the program is a window program (no console opens beside it) and carries its icon
at every usual size, its version information and its application manifest, read back from the
file's bytes. contents: every program and library is stripped of debug sections, the licences
of everything shipped are there, and the texts for Windows users are UTF-8 marked as such, with
Windows line ends.
Prints one line per failed check and the count of passed and failed checks.
"""
import argparse
import os
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peimage  # noqa: E402

ICON_SIZES = {16, 20, 24, 32, 40, 48, 64, 128, 256}
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
ASSEMBLY = "urn:schemas-microsoft-com:asm.v1"


def copyright_line(license_path):
    with open(license_path, encoding="utf-8") as license_file:
        return next(line.strip() for line in license_file if line.startswith("Copyright "))


def image_size(data):
    """(width, height) of an icon image: PNG, or a DIB whose height counts the mask too."""
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        return struct.unpack_from(">II", data, 16)
    header_size, width, height = struct.unpack_from("<Iii", data, 0)
    if header_size != 40:
        raise ValueError(f"neither PNG nor a bitmap (header of {header_size} bytes)")
    return width, height // 2


def check_icon(image):
    group = image.resource(peimage.RT_GROUP_ICON)
    if group is None:
        return ["no icon group"]
    failures = []
    _, kind, count = struct.unpack_from("<HHH", group, 0)
    icons = {name: data for (k, name, _), data in image.resources().items()
             if k == peimage.RT_ICON}
    sizes = set()
    for i in range(count):
        width, height, _, _, _, _, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        width, height = width or 256, height or 256
        if icon_id not in icons:
            failures.append(f"icon {icon_id} ({width}x{height}) named by the group is missing")
            continue
        shown = image_size(icons[icon_id])
        if shown != (width, height):
            failures.append(f"icon {icon_id} is {shown}, the group says {width}x{height}")
        sizes.add(width)
    if kind != 1 or sizes != ICON_SIZES:
        failures.append(f"icon sizes {sorted(sizes)}, want {sorted(ICON_SIZES)}")
    return failures


def check_version(image, version, copyright_text):
    data = image.resource(peimage.RT_VERSION)
    if data is None:
        return ["no version information"]
    fixed, strings = peimage.version_info(data)
    failures = []
    want_fixed = tuple(int(part) for part in version.split(".")) + (0,)
    if fixed != want_fixed:
        failures.append(f"file version {fixed}, want {want_fixed}")
    want = {"ProductName": "comframe", "ProductVersion": version, "FileVersion": version,
            "OriginalFilename": "comframe.exe", "LegalCopyright": copyright_text}
    for key, value in want.items():
        if strings.get(key) != value:
            failures.append(f"{key} {strings.get(key)!r}, want {value!r}")
    if not strings.get("FileDescription"):
        failures.append("no FileDescription")
    return failures


def check_manifest(image, version):
    data = image.resource(peimage.RT_MANIFEST, 1)
    if data is None:
        return ["no application manifest (RT_MANIFEST 1)"]
    root = ElementTree.fromstring(data)
    failures = []
    identity = root.find(f"{{{ASSEMBLY}}}assemblyIdentity")
    if identity is None or identity.get("version") != version + ".0":
        failures.append("the manifest's assembly version is not the program's")
    controls = [element for element in root.iter(f"{{{ASSEMBLY}}}assemblyIdentity")
                if element.get("name") == "Microsoft.Windows.Common-Controls"]
    if not controls or controls[0].get("version") != "6.0.0.0":
        failures.append("no dependency on common controls 6")
    local = {element.tag.split("}")[-1]: (element.text or "").strip() for element in root.iter()}
    if "PerMonitorV2" not in local.get("dpiAwareness", "").replace(" ", "").split(","):
        failures.append(f"dpiAwareness {local.get('dpiAwareness')!r}, want PerMonitorV2 first")
    supported = {element.get("Id").lower() for element in root.iter()
                 if element.tag.endswith("}supportedOS")}
    if WINDOWS_10 not in supported:
        failures.append(f"supportedOS {sorted(supported)} lacks Windows 10 and 11")
    # The ANSI code page stays the system's: the default text encoding depends on it.
    if "activeCodePage" in local:
        failures.append("the manifest sets activeCodePage")
    return failures


def check_resources(options):
    image = peimage.PeImage(options.exe)
    failures = []
    if image.subsystem != peimage.SUBSYSTEM_WINDOWS_GUI:
        failures.append(f"subsystem {image.subsystem}: a console would open beside the window")
    failures += check_icon(image)
    failures += check_version(image, options.version, copyright_line(options.license))
    failures += check_manifest(image, options.version)
    return failures, 4


def read_text(path):
    with open(path, "rb") as text_file:
        return text_file.read()


def check_contents(options):
    stage = options.stage
    failures = []
    binaries = [os.path.join(folder, name) for folder, _, names in os.walk(stage)
                for name in names if name.lower().endswith((".exe", ".dll"))]
    if len(binaries) < 9:
        failures.append(f"only {len(binaries)} programs and libraries staged")
    for binary in binaries:
        debug = [name for name, *_ in peimage.PeImage(binary).sections if name.startswith(".debug")]
        if debug:
            failures.append(f"{os.path.relpath(binary, stage)} keeps {', '.join(debug)}")

    texts = {}
    for folder, _, names in os.walk(stage):
        for name in names:
            if name.lower().endswith(".txt"):
                path = os.path.join(folder, name)
                texts[os.path.relpath(path, stage).replace(os.sep, "/")] = read_text(path)
    for name, text in sorted(texts.items()):
        if not text.endswith(b"\r\n") or re.search(rb"(?<!\r)\n", text):
            failures.append(f"{name} does not end every line in CR LF")
        # Marked as UTF-8, or Notepad may read it in the ANSI code page.
        if not text.startswith(b"\xef\xbb\xbf"):
            failures.append(f"{name} has no UTF-8 byte-order mark")
        try:
            texts[name] = text.removeprefix(b"\xef\xbb\xbf").decode("utf-8").encode("utf-8")
        except UnicodeDecodeError as error:
            failures.append(f"{name} is not UTF-8: {error}")

    with open(options.license, "rb") as license_file:
        ours = license_file.read().replace(b"\r\n", b"\n")
    qt = peimage.version_info(peimage.PeImage(os.path.join(stage, "Qt6Core.dll")).resource(
        peimage.RT_VERSION))[1]["ProductVersion"]
    qt = ".".join(qt.split(".")[:3])
    # Each shipped text and what it must say.
    wanted = {
        "LICENSE.txt": [ours.split(b"\n")[0], copyright_line(options.license).encode()],
        "README.txt": [b"COM1", "默认".encode(), b"%APPDATA%\\comframe\\comframe.ini",
                       b"--version", b"licenses\\THIRD-PARTY.txt"],
        "licenses/THIRD-PARTY.txt": [f"Qt {qt}".encode(),
                                     f"qt6-base source package, version {options.qt_source_version}"
                                     .encode()],
        "licenses/LGPL-3.txt": [b"GNU LESSER GENERAL PUBLIC LICENSE", b"Version 3"],
        "licenses/GPL-3.txt": [b"GNU GENERAL PUBLIC LICENSE", b"Version 3"],
        "licenses/Qt-copyright.txt": [b"The Qt Company", b"LGPL-3"],
        "licenses/GCC-copyright.txt": [b"GCC RUNTIME LIBRARY EXCEPTION", b"libstdc++"],
        "licenses/MinGW-w64-copyright.txt": [b"winpthreads"],
    }
    for name, phrases in wanted.items():
        if name not in texts:
            failures.append(f"{name} is missing")
            continue
        for phrase in phrases:
            # A phrase may be broken across lines.
            pattern = rb"\s+".join(re.escape(word) for word in phrase.split(b" "))
            if not re.search(pattern, texts[name]):
                failures.append(f"{name} does not say {phrase.decode()!r}")
    if "LICENSE.txt" in texts and texts["LICENSE.txt"].replace(b"\r\n", b"\n") != ours:
        failures.append("LICENSE.txt is not the project's licence")
    return failures, 3 + len(wanted)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    resources = commands.add_parser("resources")
    resources.add_argument("--exe", required=True)
    resources.add_argument("--version", required=True)
    resources.add_argument("--license", required=True)
    contents = commands.add_parser("contents")
    contents.add_argument("--stage", required=True)
    contents.add_argument("--license", required=True)
    contents.add_argument("--qt-source-version", required=True)
    options = parser.parse_args()

    failures, checks = (check_resources if options.command == "resources" else check_contents)(
        options)
    for failure in failures:
        print("FAIL:", failure)
    print(f"{checks - min(checks, len(failures))} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

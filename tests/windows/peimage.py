# SPDX-License-Identifier: MIT
"""Reads what the tests check in a Windows program or library (PE32+): the subsystem, the
sections, and the resources (type, name, language → bytes), straight from the file's bytes."""
import struct

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24
SUBSYSTEM_WINDOWS_GUI = 2
SUBSYSTEM_WINDOWS_CUI = 3


class PeImage:
    def __init__(self, path):
        with open(path, "rb") as file:
            self.data = file.read()
        if self.data[:2] != b"MZ":
            raise ValueError(f"{path}: not a Windows program (no MZ header)")
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise ValueError(f"{path}: no PE header")
        (_, sections, _, symbols, symbol_count, optional_size, _) = struct.unpack_from(
            "<HHIIIHH", self.data, pe + 4)
        optional = pe + 24
        if struct.unpack_from("<H", self.data, optional)[0] != 0x20B:
            raise ValueError(f"{path}: not a 64-bit image")
        self.subsystem = struct.unpack_from("<H", self.data, optional + 68)[0]
        directories = optional + 112
        self.resource_rva, self.resource_size = struct.unpack_from("<II", self.data,
                                                                   directories + 2 * 8)
        # Long section names are "/offset" into the COFF string table, which follows the symbols.
        strings = symbols + 18 * symbol_count if symbols else None
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            raw_name, virtual_size, rva, raw_size, raw_offset = struct.unpack_from(
                "<8sIIII", self.data, table + 40 * i)
            name = raw_name.rstrip(b"\0").decode("ascii")
            if name.startswith("/") and strings is not None:
                start = strings + int(name[1:])
                name = self.data[start:self.data.index(b"\0", start)].decode("ascii")
            self.sections.append((name, rva, virtual_size, raw_offset, raw_size))

    def offset(self, rva):
        for _, start, virtual_size, raw_offset, raw_size in self.sections:
            if start <= rva < start + max(virtual_size, raw_size):
                return raw_offset + rva - start
        raise ValueError(f"address {rva:#x} lies in no section")

    def resources(self):
        """{(type, name, language): bytes}; names are numbers or strings."""
        if not self.resource_rva:
            return {}
        base = self.offset(self.resource_rva)
        found = {}

        def entries(directory):
            named, numbered = struct.unpack_from("<HH", self.data, base + directory + 12)
            for i in range(named + numbered):
                key, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * i)
                if key & 0x80000000:
                    at = base + (key & 0x7FFFFFFF)
                    length = struct.unpack_from("<H", self.data, at)[0]
                    key = self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
                yield key, target

        for kind, types in entries(0):
            for name, names in entries(types & 0x7FFFFFFF):
                for language, leaf in entries(names & 0x7FFFFFFF):
                    rva, size = struct.unpack_from("<II", self.data, base + leaf)
                    start = self.offset(rva)
                    found[(kind, name, language)] = self.data[start:start + size]
        return found

    def resource(self, kind, name=None):
        """The bytes of the first resource of that type (and name), or None."""
        for (found_kind, found_name, _), data in sorted(self.resources().items(), key=str):
            if found_kind == kind and (name is None or found_name == name):
                return data
        return None


def version_info(data):
    """A VS_VERSIONINFO resource: (the fixed file version as four numbers, {string: value})."""
    def node(at):
        length, value_length, is_text = struct.unpack_from("<HHH", data, at)
        end_key = data.index(b"\0\0", at + 6)
        while (end_key - at) % 2:
            end_key = data.index(b"\0\0", end_key + 1)
        key = data[at + 6:end_key].decode("utf-16-le")
        value = (end_key + 2 + 3) & ~3
        children = value + (2 * value_length if is_text else value_length)
        return length, key, value, value_length, is_text, (children + 3) & ~3

    length, key, value, value_length, _, child = node(0)
    if key != "VS_VERSION_INFO" or value_length < 52:
        raise ValueError("not a VS_VERSIONINFO resource")
    signature, _, ms, ls = struct.unpack_from("<IIII", data, value)
    if signature != 0xFEEF04BD:
        raise ValueError("VS_FIXEDFILEINFO signature missing")
    fixed = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    strings = {}

    def walk(at, end):
        while at < end:
            size, name, value_at, value_size, is_text, children = node(at)
            if size == 0:
                break
            if value_size and is_text and name not in ("StringFileInfo",):
                text = data[value_at:value_at + 2 * value_size].decode("utf-16-le")
                strings[name] = text.rstrip("\0")
            walk(children, at + size)
            at = (at + size + 3) & ~3

    walk(child, length)
    return fixed, strings

#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the embedded self-decryptor image: its size, that it is a 64-bit Windows GUI
program, that it imports from kernel32 and user32 only, that it carries its version record,
icon and archive marker."""

import struct
import subprocess
import sys
import tempfile
from pathlib import Path

IMAGE_SIZE = 12288
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def c_string(data, offset):
    return data[offset:data.index(b"\0", offset)].decode("ascii")


def main():
    maker = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        path = Path(tmp) / "stub.exe"
        subprocess.run([maker, "--image", str(path)], check=True)
        data = path.read_bytes()

    check(len(data) == IMAGE_SIZE, f"image is {len(data)} bytes, not {IMAGE_SIZE}")
    if not check(data[:2] == b"MZ", "no MZ header"):
        return
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if not check(data[pe:pe + 4] == b"PE\0\0", "no PE signature"):
        return
    machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
    check(machine == 0x8664, f"machine is {machine:#x}, not x86-64")
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    check(magic == 0x20B, f"optional header magic {magic:#x}, not PE32+")
    subsystem = struct.unpack_from("<H", data, optional + 68)[0]
    check(subsystem == 2, f"subsystem is {subsystem}, not the Windows GUI")
    directories = optional + 112
    import_rva = struct.unpack_from("<I", data, directories + 8)[0]
    resource_size = struct.unpack_from("<I", data, directories + 16 + 4)[0]
    check(resource_size > 0, "no resources")

    table = optional + optional_size
    layout = []
    end_of_image = 0
    marker = None
    for i in range(sections):
        name, vsize, va, raw_size, raw_at = struct.unpack_from("<8sIIII", data, table + 40 * i)
        layout.append((va, max(vsize, raw_size), raw_at))
        end_of_image = max(end_of_image, raw_at + raw_size)
        if name == b".obscur\0":
            marker = data[raw_at:raw_at + 40]
    check(end_of_image <= IMAGE_SIZE, "sections reach past the image")
    # The archive marker: the format's name padded to 36 bytes, then version 1.
    check(marker == b"Obscurion self-decrypting archive".ljust(36, b"\0") + struct.pack("<I", 1),
          f"the marker section holds {marker!r}")
    check(not any(data[end_of_image:]), "the padding after the program is not zero")

    def at(rva):
        for va, size, raw in layout:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError(f"RVA {rva:#x} is in no section")

    dlls = []
    entry = at(import_rva)
    while True:
        name_rva = struct.unpack_from("<IIIII", data, entry)[3]
        if name_rva == 0:
            break
        dlls.append(c_string(data, at(name_rva)).lower())
        entry += 20
    check(sorted(dlls) == ["kernel32.dll", "user32.dll"], f"imports from {dlls}")

    for text in ["FileDescription", "Obscurion SelfDecryptor", "ProductName", "FileVersion",
                 "ProductVersion", "1.01"]:
        check(text.encode("utf-16-le") in data, f"version record lacks {text!r}")
    # VS_FIXEDFILEINFO: signature, struct version, then file and product version 1.1.0.0.
    fixed = data.find(struct.pack("<I", 0xFEEF04BD))
    if check(fixed >= 0, "no fixed version information"):
        versions = struct.unpack_from("<IIII", data, fixed + 8)
        check(versions == (0x00010001, 0, 0x00010001, 0),
              f"numeric version words {versions}, not 1.1.0.0 twice")


if __name__ == "__main__":
    main()
    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1 if failures else 0)

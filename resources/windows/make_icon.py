#!/usr/bin/env python3
"""Writes recorder.ico, the Windows program's icon, from the program's PNG icons.

Each picture goes into the icon file as it is (Windows reads PNG pictures inside an icon). Run it
after changing resources/MAINICON.png or resources/desktop/recorder.png; the icon file is kept in
the repository and compiled into the Windows program by the build.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCES = [os.path.join(HERE, "..", "MAINICON.png"),
           os.path.join(HERE, "..", "desktop", "recorder.png")]


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    return struct.unpack(">II", data[16:24])


def main():
    pictures = [open(path, "rb").read() for path in SOURCES]
    header = struct.pack("<HHH", 0, 1, len(pictures))
    offset = 6 + 16 * len(pictures)
    entries, bodies = b"", b""
    for data in pictures:
        w, h = png_size(data)
        # 0 stands for 256 in the one-byte width and height.
        entries += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(data), offset)
        bodies += data
        offset += len(data)
    with open(os.path.join(HERE, "recorder.ico"), "wb") as f:
        f.write(header + entries + bodies)


if __name__ == "__main__":
    main()

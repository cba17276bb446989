#!/usr/bin/env python3
"""Draws the program's own bitmaps, cursor and icon into this folder.

Run it after changing a picture; the files it writes are kept in the repository and compiled
into the program by the build.
"""
import struct
import zlib

OLIVE = (128, 128, 0)  # the slider images' transparent background
FACE, LIGHT, WHITE = (212, 208, 200), (232, 230, 226), (255, 255, 255)
SHADOW, DARK, BLACK = (128, 128, 128), (64, 64, 64), (0, 0, 0)


def bmp24(path, pixels):
    h, w = len(pixels), len(pixels[0])
    stride = (w * 3 + 3) & ~3
    data = b""
    for row in reversed(pixels):
        line = b"".join(bytes((b, g, r)) for (r, g, b) in row)
        data += line + b"\0" * (stride - len(line))
    header = b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 3780, 3780, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def png_rgba(pixels):
    h, w = len(pixels), len(pixels[0])
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in pixels)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def grid(w, h, fill):
    return [[fill] * w for _ in range(h)]


def thumb(w, h, pressed, vertical):
    """A raised knob with a point toward the ticks (down, or right when vertical)."""
    g = grid(w, h, OLIVE)
    length, thick = (w, h) if vertical else (h, w)
    body = length - thick // 2
    face = LIGHT if pressed else FACE
    for a in range(length):  # a runs along the pointing direction
        if a < body:
            lo, hi = 0, thick - 1
        else:
            lo, hi = a - body, thick - 1 - (a - body)
        if lo > hi:
            continue
        for b in range(lo, hi + 1):
            if b == lo and a < body or a == 0:
                c = WHITE
            elif b == hi:
                c = BLACK if a < body or b == hi else DARK
            elif b == hi - 1 and a < body:
                c = SHADOW
            else:
                c = face
            if a >= body and b == lo:
                c = WHITE
            if a >= body and b == hi:
                c = BLACK
            x, y = (a, b) if vertical else (b, a)
            g[y][x] = c
    return g


def side_by_side(a, b):
    return [ra + rb for ra, rb in zip(a, b)]


def ruler(length, thick, vertical):
    """A sunken groove across the middle, end caps 2 pixels long."""
    g = grid(thick if vertical else length, length if vertical else thick, OLIVE)
    top = thick // 2 - 2
    colours = [SHADOW, DARK, FACE, WHITE]
    for a in range(length):
        for i, c in enumerate(colours):
            if a == 0 and i in (1, 2):
                c = SHADOW
            if a == length - 1 and i in (1, 2):
                c = WHITE
            x, y = (top + i, a) if vertical else (a, top + i)
            g[y][x] = c
    return g


HAND = [
    "......XX........",
    ".....X..X.......",
    ".....X..X.......",
    ".....X..X.......",
    ".....X..XXX.....",
    ".....X..X..XXX..",
    ".XXX.X..X..X..X.",
    "X...XX.........X",
    "X....X.........X",
    ".X.............X",
    "..X............X",
    "..X...........X.",
    "...X..........X.",
    "...X.........X..",
    "....X........X..",
    "....XXXXXXXXXX..",
]


def hand_cursor():
    size = 32
    g = grid(size, size, (0, 0, 0, 0))
    for y, line in enumerate(HAND):
        inside = False
        for x, ch in enumerate(line):
            if ch == "X":
                g[y][x] = (0, 0, 0, 255)
    # fill the inside of the outline white, row by row between the outermost edges
    for y, line in enumerate(HAND):
        xs = [x for x, ch in enumerate(line) if ch == "X"]
        if len(xs) >= 2 and 0 < y < len(HAND) - 1:
            for x in range(xs[0] + 1, xs[-1]):
                if line[x] == "." and not (y < 7 and (x < 5 or x > 8 and y < 4)):
                    g[y][x] = (255, 255, 255, 255)
    png = png_rgba(g)
    hot_x, hot_y = 6, 0
    # A cursor file: header, one directory entry with the hot spot, then the PNG.
    header = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, hot_x, hot_y, len(png), 6 + 16)
    return header + entry + png


def record_icon():
    size = 32
    g = grid(size, size, (0, 0, 0, 0))
    c = (size - 1) / 2
    for y in range(size):
        for x in range(size):
            d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
            if d <= 13:
                g[y][x] = (200, 30, 30, 255)
            elif d <= 14.5:
                g[y][x] = (90, 10, 10, 255)
    return png_rgba(g)


if __name__ == "__main__":
    bmp24("W95_HTB.bmp", side_by_side(thumb(11, 22, False, False), thumb(11, 22, True, False)))
    bmp24("W95_HRL.bmp", ruler(10, 10, False))
    bmp24("W95_VTB.bmp", side_by_side(thumb(22, 11, False, True), thumb(22, 11, True, True)))
    bmp24("W95_VRL.bmp", ruler(10, 8, True))
    with open("AD_HAND.cur", "wb") as f:
        f.write(hand_cursor())
    with open("MAINICON.png", "wb") as f:
        f.write(record_icon())

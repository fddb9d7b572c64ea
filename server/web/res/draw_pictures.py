#!/usr/bin/env python3
"""Draws the pictures of the web pages into this folder as 24-bit BMP files:
the banner (kolven.bmp), the menu panels (3rec.bmp, 2rec.bmp) and the play
and pause buttons of the lines page (play.bmp, pause.bmp). Run it again after
changing a picture here; the BMP files it writes are committed beside it."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write_bmp(name, width, height, pixel):
    """pixel(x, y) -> (r, g, b), y from the top."""
    row_size = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (row_size - len(row))
        data += row
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(header + info + data)


def mix(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


TEAL = (0x40, 0x8A, 0x97)
NAVY = (0x33, 0x33, 0x66)
WHITE = (255, 255, 255)
PALE = (0xE4, 0xEF, 0xF1)


def banner(x, y, w=300, h=70):
    # A teal band with a sound wave running across it.
    base = mix(NAVY, TEAL, x / w)
    wave = h / 2 + math.sin(x / 9.0) * (h / 3.2) * math.sin(math.pi * x / w)
    if abs(y - wave) < 2.2:
        return WHITE
    if abs(y - wave) < 4:
        return mix(base, WHITE, 0.5)
    return base


def panel(w, h):
    def pixel(x, y):
        edge = min(x, y, w - 1 - x, h - 1 - y)
        if edge < 2:
            return TEAL
        return mix(WHITE, PALE, y / h)
    return pixel


def play(x, y, size=16):
    # A teal disc with a white triangle pointing right.
    c = (size - 1) / 2
    if (x - c) ** 2 + (y - c) ** 2 > (c + 0.3) ** 2:
        return WHITE
    if 5 <= x <= 11 and abs(y - c) <= (12 - x) * 0.55:
        return WHITE
    return TEAL


def pause(x, y, size=16):
    c = (size - 1) / 2
    if (x - c) ** 2 + (y - c) ** 2 > (c + 0.3) ** 2:
        return WHITE
    if 4 <= y <= 11 and (4 <= x <= 6 or 9 <= x <= 11):
        return WHITE
    return NAVY


write_bmp("kolven.bmp", 300, 70, banner)
write_bmp("3rec.bmp", 290, 110, panel(290, 110))
write_bmp("2rec.bmp", 290, 80, panel(290, 80))
write_bmp("play.bmp", 16, 16, play)
write_bmp("pause.bmp", 16, 16, pause)

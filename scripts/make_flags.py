#!/usr/bin/env python3
"""Draws the flag pictures of the shipped language files as 48 x 32 BMP files."""
import struct
import sys

W, H = 48, 32


def bmp(path, pixel):
    row = W * 3
    pad = (4 - row % 4) % 4
    data = bytearray()
    for y in range(H - 1, -1, -1):  # bottom-up
        for x in range(W):
            r, g, b = pixel(x, y)
            data += bytes((b, g, r))
        data += b"\0" * pad
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def vertical(*colours):
    return lambda x, y: colours[x * len(colours) // W]


def horizontal(*colours):
    return lambda x, y: colours[y * len(colours) // H]


def cross(x, y):  # white field, red cross
    return (200, 16, 46) if abs(x - W // 2) < 4 or abs(y - H // 2) < 4 else (255, 255, 255)


def default(x, y):  # a neutral grey field with a light band
    return (230, 230, 230) if H // 3 <= y < 2 * H // 3 else (150, 150, 150)


out = sys.argv[1] if len(sys.argv) > 1 else "data/LANGUAGE"
bmp(f"{out}/Italiano.bmp", vertical((0, 146, 70), (255, 255, 255), (206, 43, 55)))
bmp(f"{out}/Deutsch.bmp", horizontal((0, 0, 0), (221, 0, 0), (255, 206, 0)))
bmp(f"{out}/English.bmp", cross)
bmp(f"{out}/DefaultFlag.bmp", default)

#!/usr/bin/env python3
"""Draws the program's icon (a monitor showing a CPU-load bar chart with its threshold line) at
32x32 and 16x16 and writes both images into one Windows .ico file.

The icon is committed (server/ui/win32/TarvexServer.ico) so that the build needs no image tool;
rerun this script after changing the drawing:

    python3 scripts/make-icon.py server/ui/win32/TarvexServer.ico

The output is byte-for-byte reproducible: nothing but the drawing below goes into it.
"""
import struct
import sys

TRANSPARENT = None
FRAME = (0x40, 0x40, 0x48)
SCREEN = (0x10, 0x20, 0x50)
BAR = (0x30, 0xC0, 0x50)
PEAK = (0xE0, 0x40, 0x30)
STAND = (0x80, 0x80, 0x88)


def draw(size):
    """The picture as rows of colours (top row first), None for transparent pixels."""
    s = size / 32.0

    def px(v):
        return int(round(v * s))

    image = [[TRANSPARENT] * size for _ in range(size)]

    def fill(x0, y0, x1, y1, colour):
        for y in range(px(y0), max(px(y1), px(y0) + 1)):
            for x in range(px(x0), max(px(x1), px(x0) + 1)):
                if 0 <= x < size and 0 <= y < size:
                    image[y][x] = colour

    # The monitor: frame, screen, stand and foot.
    fill(1, 2, 31, 24, FRAME)
    fill(3, 4, 29, 22, SCREEN)
    fill(13, 24, 19, 27, STAND)
    fill(8, 27, 24, 30, STAND)
    # Load bars of four processes; the third one stands above the threshold.
    for left, top in ((5, 15), (11, 12), (17, 7), (23, 17)):
        fill(left, top, left + 4, 21, BAR if top > 10 else PEAK)
    # The threshold line across the screen.
    fill(4, 10, 28, 11, (0xF0, 0xF0, 0x60))
    return image


def bitmap(image):
    """One icon image: BITMAPINFOHEADER, 32-bit BGRA rows bottom-up, then the 1-bit AND mask."""
    size = len(image)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(image):
        for colour in row:
            if colour is None:
                pixels += b"\0\0\0\0"
            else:
                r, g, b = colour
                pixels += bytes((b, g, r, 0xFF))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(image):
        bits = bytearray(mask_stride)
        for x, colour in enumerate(row):
            if colour is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + mask


def icon(sizes):
    images = [bitmap(draw(size)) for size in sizes]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    return bytes(out)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make-icon.py OUTPUT.ico")
    with open(sys.argv[1], "wb") as f:
        f.write(icon((32, 16)))

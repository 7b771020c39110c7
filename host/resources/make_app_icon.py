#!/usr/bin/env python3
"""Writes the application icon of velmo.exe: a white "V" on a rounded blue
square, as one .ico file holding 16, 32, 48, 64, 128 and 256-pixel square
images, each a 32-bit BGRA bitmap with its 1-bit mask.

  make_app_icon.py OUTPUT.ico
"""

import math
import struct
import sys

SIZES = (16, 32, 48, 64, 128, 256)
SUPERSAMPLING = 4  # samples per pixel along each axis

# Colours as (red, green, blue).
TOP_COLOUR = (0x2F, 0x80, 0xED)
BOTTOM_COLOUR = (0x1B, 0x4F, 0xB8)
LETTER_COLOUR = (0xFF, 0xFF, 0xFF)


def _inside_rounded_square(x, y):
    """(x, y) in the unit square; corners rounded with radius 0.22."""
    radius = 0.22
    margin = 0.04
    lo, hi = margin, 1.0 - margin
    if not (lo <= x <= hi and lo <= y <= hi):
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius**2


def _distance_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def _inside_letter(x, y):
    """The "V": two strokes meeting at the bottom, y growing downwards."""
    half_width = 0.075
    top, bottom = 0.26, 0.76
    left, middle, right = 0.27, 0.5, 0.73
    return (
        _distance_to_segment(x, y, left, top, middle, bottom) <= half_width
        or _distance_to_segment(x, y, right, top, middle, bottom) <= half_width
    )


def render(size):
    """Rows of (red, green, blue, alpha) pixels, top row first."""
    rows = []
    samples = SUPERSAMPLING * SUPERSAMPLING
    for row in range(size):
        pixels = []
        for column in range(size):
            covered = 0
            letter = 0
            for sy in range(SUPERSAMPLING):
                for sx in range(SUPERSAMPLING):
                    x = (column + (sx + 0.5) / SUPERSAMPLING) / size
                    y = (row + (sy + 0.5) / SUPERSAMPLING) / size
                    if _inside_rounded_square(x, y):
                        covered += 1
                        if _inside_letter(x, y):
                            letter += 1
            if covered == 0:
                pixels.append((0, 0, 0, 0))
                continue
            t = (row + 0.5) / size
            background = [
                TOP_COLOUR[i] + (BOTTOM_COLOUR[i] - TOP_COLOUR[i]) * t
                for i in range(3)
            ]
            share = letter / covered
            colour = [
                round(background[i] + (LETTER_COLOUR[i] - background[i]) * share)
                for i in range(3)
            ]
            alpha = round(255 * covered / samples)
            pixels.append((colour[0], colour[1], colour[2], alpha))
        rows.append(pixels)
    return rows


def bitmap_image(size):
    """An icon image: BITMAPINFOHEADER, BGRA rows bottom-up, AND mask."""
    rows = render(size)
    header = struct.pack(
        "<IiiHHIIiiII",
        40,  # header size
        size,
        size * 2,  # colour rows plus mask rows
        1,  # planes
        32,  # bits per pixel
        0,  # BI_RGB
        size * size * 4,
        0,
        0,
        0,
        0,
    )
    colour = bytearray()
    for pixels in reversed(rows):
        for red, green, blue, alpha in pixels:
            colour += bytes((blue, green, red, alpha))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for pixels in reversed(rows):
        line = bytearray(mask_stride)
        for column, pixel in enumerate(pixels):
            if pixel[3] == 0:
                line[column // 8] |= 0x80 >> (column % 8)
        mask += line
    return header + bytes(colour) + bytes(mask)


def icon_file(sizes):
    images = [bitmap_image(size) for size in sizes]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, image in zip(sizes, images):
        dimension = 0 if size == 256 else size  # 0 stands for 256
        entries += struct.pack(
            "<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(image), offset
        )
        offset += len(image)
    return directory + entries + b"".join(images)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_app_icon.py OUTPUT.ico\n")
        return 2
    with open(argv[1], "wb") as out:
        out.write(icon_file(SIZES))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

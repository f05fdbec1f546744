#!/usr/bin/env python3
"""Draws the application icon (a white "V" on a rounded blue square) and writes it as
app-icon.ico: 32x32 and 48x48 images, each a 32-bit BGRA bitmap with its AND mask.

Run from this folder after changing the drawing; the .ico is committed."""
import struct

SIZES = (32, 48)
SUPERSAMPLE = 4
BACKGROUND = (0x1D, 0x4E, 0x89)  # RGB
FOREGROUND = (0xFF, 0xFF, 0xFF)


def inside_rounded_square(x, y, radius):
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def distance_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return ((px - ax - t * dx) ** 2 + (py - ay - t * dy) ** 2) ** 0.5


def inside_letter(x, y):
    half_stroke = 0.075
    left = distance_to_segment(x, y, 0.27, 0.25, 0.5, 0.76)
    right = distance_to_segment(x, y, 0.73, 0.25, 0.5, 0.76)
    return min(left, right) <= half_stroke


def render(size):
    """Returns rows top first of (r, g, b, a) tuples."""
    rows = []
    samples = SUPERSAMPLE * SUPERSAMPLE
    for row in range(size):
        pixels = []
        for col in range(size):
            cover = letter = 0
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    x = (col + (sx + 0.5) / SUPERSAMPLE) / size
                    y = (row + (sy + 0.5) / SUPERSAMPLE) / size
                    if inside_rounded_square(x, y, 0.2):
                        cover += 1
                        letter += inside_letter(x, y)
            if cover == 0:
                pixels.append((0, 0, 0, 0))
                continue
            mix = letter / cover
            rgb = tuple(round(b + (f - b) * mix) for b, f in zip(BACKGROUND, FOREGROUND))
            pixels.append(rgb + (round(255 * cover / samples),))
        rows.append(pixels)
    return rows


def dib(size):
    rows = render(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for col, pixel in enumerate(row):
            if pixel[3] == 0:  # transparent: AND bit set
                line[col // 8] |= 0x80 >> (col % 8)
        mask += line
    return header + colour + bytes(mask)


def main():
    images = [dib(size) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    out += b"".join(images)
    with open("app-icon.ico", "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Draws the setup program's wizard pictures from the About icon's pixel map, one per display scale.

Usage:
    make_wizard_pictures.py ICON.txt OUT_DIR

Writes OUT_DIR/wizard-<scale>.bmp (the welcome and finish pages' left picture, 164 x 314 at 100 %)
and OUT_DIR/header-<scale>.bmp (the other pages' header picture, 150 x 57 at 100 %) for the scales
100, 125, 150, 175 and 200. The setup program picks the one of the display's scale, so MUI2 stretches
a picture only by what the font's dialog units add. The icon is enlarged by a whole factor, pixel by
pixel, so that its edges stay sharp at every scale.
"""

import os
import struct
import sys

from make_icons import IconError, parse_map

SCALES = (100, 125, 150, 175, 200)
WIZARD_SIZE = (164, 314)
HEADER_SIZE = (150, 57)
# The welcome page's text stands on white: a pale band of the icon's blue leads into it.
WIZARD_TOP = (0xE8, 0xF0, 0xFA)
WIZARD_BOTTOM = (0x9C, 0xBC, 0xE4)
HEADER_BACKGROUND = (0xFF, 0xFF, 0xFF)


def scaled(size, scale):
    return tuple((side * scale + 50) // 100 for side in size)


def blend(top, bottom, fraction):
    return tuple(round(a + (b - a) * fraction) for a, b in zip(top, bottom))


def canvas(width, height, top, bottom):
    rows = []
    for y in range(height):
        colour = blend(top, bottom, y / max(height - 1, 1))
        rows.append([colour] * width)
    return rows


def paste(rows, grid, factor, left, top):
    for y, line in enumerate(grid):
        for x, pixel in enumerate(line):
            if pixel is None:
                continue
            for dy in range(factor):
                row = rows[top + y * factor + dy]
                for dx in range(factor):
                    row[left + x * factor + dx] = pixel


def wizard(grid, scale):
    width, height = scaled(WIZARD_SIZE, scale)
    rows = canvas(width, height, WIZARD_TOP, WIZARD_BOTTOM)
    factor = (3 * scale + 50) // 100
    side = len(grid) * factor
    paste(rows, grid, factor, (width - side) // 2, height // 4)
    return rows


def header(grid, scale):
    width, height = scaled(HEADER_SIZE, scale)
    rows = canvas(width, height, HEADER_BACKGROUND, HEADER_BACKGROUND)
    # Whole factors only, and room above and below for the header's own line.
    factor = (scale + 25) // 100
    side = len(grid) * factor
    # MUI2 puts the header picture at the right edge: the icon keeps a margin from it.
    margin = (height - side) // 2
    paste(rows, grid, factor, width - side - margin, margin)
    return rows


def bmp(rows):
    """A 24-bit bottom-up BMP, the form that LoadImage and MUI2 take."""
    height, width = len(rows), len(rows[0])
    stride = (width * 3 + 3) // 4 * 4
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        pixels += line + bytes(stride - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    offset = 14 + len(info)
    head = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return head + info + bytes(pixels)


def main(argv):
    if len(argv) != 2 or any(a.startswith("-") for a in argv):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    source, out = argv
    try:
        with open(source, encoding="utf-8") as f:
            grid = parse_map(f.read(), source)
        os.makedirs(out, exist_ok=True)
        for scale in SCALES:
            for name, draw in (("wizard", wizard), ("header", header)):
                with open(os.path.join(out, f"{name}-{scale}.bmp"), "wb") as f:
                    f.write(bmp(draw(grid, scale)))
        return 0
    except (IconError, OSError) as e:
        print(f"make_wizard_pictures.py: error: {e}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""Builds 32x32 Windows .ico files from text pixel maps, and checks .ico files.

Usage:
    make_icons.py SRC.txt OUT.ico [--order 8,4]
    make_icons.py --check FILE.ico

Pixel map format (see resources/icons/*.txt):
    # comment lines start with '#'; blank lines are ignored
    C = RRGGBB          legend: character C is the colour RRGGBB (hex)
    C = transparent     legend: character C is a transparent pixel
    a legend line may end with "# note"; '#' itself cannot be a pixel.
    then 32 rows of 32 legend characters, top row first.
"""

import re
import struct
import sys

SIZE = 32

# Standard 16-colour Windows VGA palette; 4-bit pixels store these indices,
# so the order must stay as Windows defines it.
VGA16 = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]

LEGEND_RE = re.compile(r"^(\S)\s*=\s*(\S+)(?:\s+#.*)?$")


class IconError(Exception):
    pass


def parse_map(text, name):
    """Returns a SIZE x SIZE grid of (r, g, b) tuples, or None for transparent."""
    legend = {}
    rows = []
    for lineno, raw in enumerate(text.splitlines(), 1):
        line = raw.rstrip()
        if not line or line.startswith("#"):
            continue
        m = LEGEND_RE.match(line)
        # Rows hold no spaces (a space cannot be a legend character), so a
        # 32-character line without one is a row even if it contains '='.
        if m and not rows and (" " in line or len(line) != SIZE):
            char, value = m.groups()
            if char in legend:
                raise IconError(f"{name}:{lineno}: character {char!r} defined twice")
            if value.lower() == "transparent":
                legend[char] = None
            elif re.fullmatch(r"[0-9A-Fa-f]{6}", value):
                legend[char] = tuple(int(value[i:i + 2], 16) for i in (0, 2, 4))
            else:
                raise IconError(f"{name}:{lineno}: bad colour {value!r} for {char!r} "
                                "(want RRGGBB or 'transparent')")
            continue
        if m and rows and len(line) != SIZE:
            raise IconError(f"{name}:{lineno}: legend line after the first row")
        if len(line) != SIZE:
            raise IconError(f"{name}:{lineno}: row is {len(line)} pixels wide, want {SIZE}")
        row = []
        for col, char in enumerate(line, 1):
            if char not in legend:
                raise IconError(f"{name}:{lineno}:{col}: character {char!r} is not in the legend")
            row.append(legend[char])
        rows.append(row)
    if len(rows) != SIZE:
        raise IconError(f"{name}: map has {len(rows)} rows, want {SIZE}")
    return rows


def nearest_vga(rgb):
    # Ties go to the lower index so the result never depends on iteration quirks.
    return min(range(16), key=lambda i: (sum((a - b) ** 2 for a, b in zip(rgb, VGA16[i])), i))


def build_palette8(grid):
    """Index 0 is black so transparent pixels can use it; other colours follow in
    first-seen order, which keeps the output stable for a given map."""
    palette = [(0, 0, 0)]
    for row in grid:
        for px in row:
            if px is not None and px not in palette:
                palette.append(px)
    if len(palette) > 256:
        raise IconError(f"map uses {len(palette)} colours, an 8-bit icon holds 256")
    return palette


def row_stride(bits_per_pixel):
    return (SIZE * bits_per_pixel + 31) // 32 * 4  # rows pad to whole DWORDs


def pack_row(values, bits):
    out = bytearray(row_stride(bits))
    per_byte = 8 // bits
    for x, v in enumerate(values):
        shift = 8 - bits * (x % per_byte + 1)
        out[x // per_byte] |= v << shift
    return bytes(out)


def encode_image(grid, bpp):
    if bpp == 8:
        palette = build_palette8(grid)
        index_of = {c: i for i, c in enumerate(palette)}
        lookup = index_of.__getitem__
        palette += [(0, 0, 0)] * (256 - len(palette))
    else:
        palette = list(VGA16)
        lookup = nearest_vga
    xor_rows, and_rows = [], []
    for row in reversed(grid):  # DIB rows are stored bottom-up
        xor_rows.append(pack_row([0 if px is None else lookup(px) for px in row], bpp))
        and_rows.append(pack_row([1 if px is None else 0 for px in row], 1))
    xor, mask = b"".join(xor_rows), b"".join(and_rows)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, bpp, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    return header + table + xor + mask


def build_ico(grid, order):
    images = [encode_image(grid, bpp) for bpp in order]
    offset = 6 + 16 * len(images)
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    for bpp, data in zip(order, images):
        colours = 16 if bpp == 4 else 0  # 0 means "256 or more" in an ICONDIRENTRY
        out += struct.pack("<BBBBHHII", SIZE, SIZE, colours, 0, 1, bpp, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    return bytes(out)


def read_ico(data):
    """Validates an .ico and returns a list of (entry dict, decoded pixel grid)."""
    if len(data) < 6:
        raise IconError("file too short for an ICONDIR")
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        raise IconError(f"not an icon: reserved={reserved} type={kind}")
    if count == 0:
        raise IconError("icon has no images")
    if len(data) < 6 + 16 * count:
        raise IconError("file too short for its directory")
    result, spans = [], []
    for n in range(count):
        w, h, colours, res, planes, bits, size, offset = struct.unpack_from(
            "<BBBBHHII", data, 6 + 16 * n)
        w, h = w or 256, h or 256
        entry = dict(index=n, width=w, height=h, colours=colours, bits=bits,
                     size=size, offset=offset)
        where = f"image {n}"
        if res != 0 or planes != 1:
            raise IconError(f"{where}: bReserved={res} wPlanes={planes}, want 0 and 1")
        if bits not in (1, 4, 8):
            raise IconError(f"{where}: wBitCount={bits} is not a paletted depth")
        if colours != (1 << bits if bits < 8 else 0):
            raise IconError(f"{where}: bColorCount={colours} does not match {bits} bpp")
        if offset < 6 + 16 * count or offset + size > len(data):
            raise IconError(f"{where}: data at {offset}+{size} lies outside the file")
        spans.append((offset, offset + size))
        blob = data[offset:offset + size]
        if size < 40:
            raise IconError(f"{where}: too small for a BITMAPINFOHEADER")
        (bi_size, bi_w, bi_h, bi_planes, bi_bits, bi_comp, bi_image, _, _,
         bi_used, _) = struct.unpack_from("<IiiHHIIiiII", blob, 0)
        if bi_size != 40:
            raise IconError(f"{where}: biSize={bi_size}, want 40 (PNG images unsupported)")
        if (bi_w, bi_h, bi_planes, bi_bits, bi_comp) != (w, 2 * h, 1, bits, 0):
            raise IconError(f"{where}: DIB header {bi_w}x{bi_h} planes={bi_planes} "
                            f"bits={bi_bits} compression={bi_comp} disagrees with entry")
        ncolours = bi_used or (1 << bits)
        xor_len = (w * bits + 31) // 32 * 4 * h
        and_len = (w + 31) // 32 * 4 * h
        want = 40 + 4 * ncolours + xor_len + and_len
        if size != want:
            raise IconError(f"{where}: {size} bytes, want {want} for this header")
        if bi_image not in (0, xor_len + and_len):
            raise IconError(f"{where}: biSizeImage={bi_image}, want {xor_len + and_len}")
        table = [(blob[40 + 4 * i + 2], blob[40 + 4 * i + 1], blob[40 + 4 * i])
                 for i in range(ncolours)]
        xor_stride, and_stride = xor_len // h, and_len // h
        xor_base, and_base = 40 + 4 * ncolours, 40 + 4 * ncolours + xor_len
        grid = []
        for y in range(h):
            src = h - 1 - y
            row = []
            for x in range(w):
                bit = x * bits
                byte = blob[xor_base + src * xor_stride + bit // 8]
                idx = (byte >> (8 - bits - bit % 8)) & ((1 << bits) - 1)
                masked = (blob[and_base + src * and_stride + x // 8] >> (7 - x % 8)) & 1
                if idx >= ncolours:
                    raise IconError(f"{where}: pixel ({x},{y}) uses colour {idx} of {ncolours}")
                # A masked pixel that is not black would be XORed onto the screen.
                if masked and table[idx] != (0, 0, 0):
                    raise IconError(f"{where}: transparent pixel ({x},{y}) is not black")
                row.append(None if masked else table[idx])
            grid.append(row)
        result.append((entry, grid))
    spans.sort()
    for (_, end), (start, _) in zip(spans, spans[1:]):
        if start < end:
            raise IconError("image data blocks overlap")
    if spans[-1][1] != len(data):
        raise IconError(f"{len(data) - spans[-1][1]} stray bytes after the last image")
    return result


def check(path):
    with open(path, "rb") as f:
        images = read_ico(f.read())
    print(f"{path}: {len(images)} image(s)")
    for entry, _ in images:
        print("  #{index}: {width}x{height} colours={colours} bits={bits} "
              "bytes={size} offset={offset}".format(**entry))


def parse_order(text):
    try:
        order = [int(part) for part in text.split(",")]
    except ValueError:
        order = []
    if sorted(order) != [4, 8]:
        raise IconError(f"--order {text!r}: want 8,4 or 4,8")
    return order


def generate(src, out, order):
    with open(src, encoding="utf-8") as f:
        grid = parse_map(f.read(), src)
    data = build_ico(grid, order)
    # Decode what was just encoded so a packing or row-order slip fails the build.
    for (entry, decoded), bpp in zip(read_ico(data), order):
        expect = grid if bpp == 8 else [
            [None if px is None else VGA16[nearest_vga(px)] for px in row] for row in grid]
        if entry["bits"] != bpp or decoded != expect:
            raise IconError(f"{out}: image {entry['index']} does not decode to the map")
    with open(out, "wb") as f:
        f.write(data)


def main(argv):
    args = list(argv)
    try:
        if args[:1] == ["--check"] and len(args) == 2:
            check(args[1])
            return 0
        order = [8, 4]
        if "--order" in args:
            i = args.index("--order")
            if i + 1 >= len(args):
                raise IconError("--order needs a value")
            order = parse_order(args[i + 1])
            del args[i:i + 2]
        if len(args) != 2 or any(a.startswith("-") for a in args):
            print(__doc__.split("\n\n")[1], file=sys.stderr)
            return 2
        generate(args[0], args[1], order)
        return 0
    except (IconError, OSError) as e:
        print(f"make_icons.py: error: {e}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

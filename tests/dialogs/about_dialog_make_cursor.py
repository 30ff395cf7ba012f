"""Writes a 32 x 32 monochrome cursor file (an arrow-like wedge, hot spot 0, 0) to the path given."""
import struct
import sys

size = 32
rows = []
for y in range(size):
    # AND mask 0 and XOR mask 0 draw black; AND 1 and XOR 0 leave the screen as it is.
    rows.append([x <= y // 2 for x in range(size)])


def mask(bit_of):
    data = b""
    for y in reversed(range(size)):  # bottom-up
        value = 0
        for x in range(size):
            value = (value << 1) | bit_of(rows[y][x])
        data += struct.pack(">I", value)
    return data


xor = mask(lambda inside: 0)
and_ = mask(lambda inside: 0 if inside else 1)
header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 1, 0, len(xor) + len(and_), 0, 0, 2, 0)
palette = struct.pack("<II", 0x000000, 0xFFFFFF)
image = header + palette + xor + and_
directory = struct.pack("<HHH", 0, 2, 1) + struct.pack("<BBBBHHII", size, size, 0, 0, 0, 0, len(image), 22)
with open(sys.argv[1], "wb") as out:
    out.write(directory + image)

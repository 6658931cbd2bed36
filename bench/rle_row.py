#!/usr/bin/env python3
"""Writes an RLE8 BMP of WIDTH x HEIGHT pixels, each row runs of 255 pixels
of alternating colours (2 bytes a run, 128 pixels a byte: as dense as a
run-length stream gets), for bench/rle.sh.

    bench/rle_row.py OUT.bmp WIDTH [HEIGHT]
"""
import struct
import sys

out, width = sys.argv[1], int(sys.argv[2])
height = int(sys.argv[3]) if len(sys.argv) > 3 else 1
full, rest = divmod(width, 255)
row = b"".join(struct.pack("BB", 255, 1 + i % 2) for i in range(full))
if rest:
    row += struct.pack("BB", rest, 3)
stream = (row + b"\0\0") * (height - 1) + row + b"\0\1"
palette = b"\0\0\0\0" + b"\0\0\xff\0" + b"\xff\0\0\0" + b"\0\xff\0\0"
offset = 14 + 40 + len(palette)
with open(out, "wb") as f:
    f.write(struct.pack("<2sIHHI", b"BM", offset + len(stream), 0, 0, offset))
    f.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(stream), 2835, 2835, 4, 0))
    f.write(palette)
    f.write(stream)

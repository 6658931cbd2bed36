#!/usr/bin/env python3
"""Writes a 24-bit BMP that repeats a bottom-up 24-bit BMP ACROSS x DOWN
times, row by row (never the whole picture in memory). Past 4 GiB the
header's 32-bit size fields cannot hold the pixel data: the file size is
written modulo 2^32, as writers do, and the image size as 0 (allowed for
uncompressed data).

    bench/make_huge_bmp.py SOURCE.bmp ACROSS DOWN OUT.bmp
"""
import struct
import sys

source, across, down, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
with open(source, "rb") as src, open(out, "wb") as f:
    head = src.read(54)
    offset, = struct.unpack_from("<I", head, 10)
    width, height = struct.unpack_from("<ii", head, 18)
    bits, = struct.unpack_from("<H", head, 28)
    if head[:2] != b"BM" or bits != 24 or height <= 0 or struct.unpack_from("<I", head, 30)[0] != 0:
        sys.exit("the source must be a bottom-up, uncompressed 24-bit BMP")
    stride = (width * 3 + 3) // 4 * 4
    W, H = width * across, height * down
    out_stride = (W * 3 + 3) // 4 * 4
    pad = b"\0" * (out_stride - W * 3)
    size = 54 + out_stride * H
    f.write(struct.pack("<2sIHHIIiiHHIIiiII", b"BM", size % 2**32, 0, 0, 54, 40, W, H, 1, 24, 0, 0, 2835, 2835, 0, 0))
    for _ in range(down):  # bottom-up: the source's stored rows, again and again
        src.seek(offset)
        for _ in range(height):
            f.write(src.read(stride)[: width * 3] * across + pad)

#!/usr/bin/env python3
"""Writes the inputs of bench/memory.sh into WORKDIR (once; kept between runs).

eol-40000.bmp   RLE8, 40000 x 40000, a stream of end-of-line codes as long as
                the loader asks of so large a picture (12.5 MB)
solid/          a solid map of 3950 x 3950 tiles of 64 x 64, 15.6 million,
                each tile one byte: every record is walked and every tile
                read (and found to be no image) without decoding costs
png/            a solid map of 1000 x 1000 tiles, every tile the same black
                PNG (zlib from Python's standard library): decoded in full
idx/            a solid map of 6000 x 5000 tiles whose solid.idx is 240 MB of
                zeros (sparse) and solid.dat empty
big.map         a descriptor of 1 GB (sparse)
tile/           a dir map of one tile whose file is 3 GB (sparse)

Usage: memory_inputs.py WORKDIR
"""
import os
import struct
import sys
import zlib

CRLF = b"\r\n"


def descriptor(kind, nw, nh):
    lines = [b"caption\t=m", b"TileW\t=64", b"TileH\t=64", b"NW\t=%d" % nw, b"NH\t=%d" % nh,
             b"Generator\t=tessellor.exe v0.31 (c) Tessellor developers", b"Storage\t=" + kind + b":..\\data\\m",
             b"Waymarks\t=..\\marks\\m.txt", b"Points\t=..\\points\\m.txt", b"Geo1\t=", b"Geo2\t=", b"Geo3\t="]
    return CRLF.join(lines) + CRLF


def make_map(root, kind, nw, nh):
    os.makedirs(os.path.join(root, "maps"), exist_ok=True)
    os.makedirs(os.path.join(root, "data", "m"), exist_ok=True)
    with open(os.path.join(root, "maps", "m.map"), "wb") as f:
        f.write(descriptor(kind, nw, nh))
    return os.path.join(root, "data", "m")


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def black_png(width, height):
    rows = (b"\x00" + b"\x00" * (3 * width)) * height
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(rows, 9)) +
            chunk(b"IEND", b""))


def solid_map(root, side, tile):
    """A solid map of side x side copies of `tile`."""
    if os.path.exists(os.path.join(root, "data", "m", "solid.idx")):
        return
    folder = make_map(root, b"solid", side, side)
    count = side * side
    batch = 100000
    with open(os.path.join(folder, "solid.dat"), "wb") as dat, open(os.path.join(folder, "solid.idx.part"), "wb") as idx:
        for start in range(0, count, batch):
            n = min(batch, count - start)
            dat.write(tile * n)
            idx.write(b"".join(struct.pack("<ii", (start + i) * len(tile), len(tile)) for i in range(n)))
    os.rename(os.path.join(folder, "solid.idx.part"), os.path.join(folder, "solid.idx"))


def sparse(path, size, head=b""):
    with open(path, "wb") as f:
        f.write(head)
        f.truncate(size)


def main():
    work = sys.argv[1]
    bmp = os.path.join(work, "eol-40000.bmp")
    if not os.path.exists(bmp):
        side = 40000
        stream = side * side // 128
        palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
        off = 14 + 40 + len(palette)
        head = b"BM" + struct.pack("<IHHI", off + stream, 0, 0, off)
        head += struct.pack("<IiiHHIIiiII", 40, side, side, 1, 8, 1, stream, 2835, 2835, 2, 0)
        sparse(bmp, off + stream, head + palette)  # zero bytes: "0 0", end of line

    solid_map(os.path.join(work, "solid"), 3950, b"x")
    solid_map(os.path.join(work, "png"), 1000, black_png(64, 64))

    idx = os.path.join(work, "idx")
    folder = make_map(idx, b"solid", 6000, 5000)
    sparse(os.path.join(folder, "solid.dat"), 0)
    sparse(os.path.join(folder, "solid.idx"), 6000 * 5000 * 8)

    sparse(os.path.join(work, "big.map"), 1 << 30)

    tile = os.path.join(work, "tile")
    folder = make_map(tile, b"dir", 1, 1)
    sparse(os.path.join(folder, "0.png"), 3 << 30, black_png(64, 64))


main()

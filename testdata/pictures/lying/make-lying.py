#!/usr/bin/env python3
"""Pictures whose headers claim far more than their data: each must be
refused at once, in little memory, naming what it would need.

  wide-2147483647x1.png        69 bytes, RGB 8-bit, one row of 2^31-1 pixels
  interlaced-40000x40000.png   69 bytes, RGB 8-bit, Adam7
  tiled-100000x40000.tif       a tiled TIFF whose 6250 tiles of 16 x 40000
                               pixels all point at one deflated black tile
                               (a valid picture of 12 GB of pixels)

Written with struct and zlib only, so that no encoder's limits get in the way.
Run from this folder: python3 make-lying.py
"""
import struct
import zlib


def png(path, width, height, interlace):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, interlace)
    data = zlib.compress(b"\0" * 4)  # a few bytes of what would be the first row
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) + chunk(b"IEND", b""))


def tiff(path, width, height, tile_w, tile_h):
    tile = zlib.compress(b"\0" * (tile_w * tile_h * 3), 9)
    tiles = -(-width // tile_w) * -(-height // tile_h)
    entries = 13
    ifd_at = 8
    ifd_bytes = 2 + entries * 12 + 4
    bps_at = ifd_at + ifd_bytes
    offsets_at = bps_at + 6
    counts_at = offsets_at + 4 * tiles
    data_at = counts_at + 4 * tiles
    tags = [
        (256, 4, 1, width),          # ImageWidth
        (257, 4, 1, height),         # ImageLength
        (258, 3, 3, bps_at),         # BitsPerSample 8,8,8
        (259, 3, 1, 8),              # Compression: Deflate
        (262, 3, 1, 2),              # Photometric: RGB
        (277, 3, 1, 3),              # SamplesPerPixel
        (284, 3, 1, 1),              # PlanarConfig: contiguous
        (317, 3, 1, 1),              # Predictor: none
        (322, 4, 1, tile_w),         # TileWidth
        (323, 4, 1, tile_h),         # TileLength
        (324, 4, tiles, offsets_at), # TileOffsets
        (325, 4, tiles, counts_at),  # TileByteCounts
        (339, 3, 1, 1),              # SampleFormat: unsigned
    ]
    assert len(tags) == entries
    out = bytearray(b"II*\0" + struct.pack("<I", ifd_at))
    out += struct.pack("<H", entries)
    for tag, kind, count, value in tags:
        if kind == 3 and count == 1:
            out += struct.pack("<HHIHH", tag, kind, count, value, 0)
        else:
            out += struct.pack("<HHII", tag, kind, count, value)
    out += struct.pack("<I", 0)
    out += struct.pack("<HHH", 8, 8, 8)
    out += struct.pack("<%dI" % tiles, *([data_at] * tiles))
    out += struct.pack("<%dI" % tiles, *([len(tile)] * tiles))
    out += tile
    with open(path, "wb") as f:
        f.write(out)


png("wide-2147483647x1.png", 2147483647, 1, 0)
png("interlaced-40000x40000.png", 40000, 40000, 1)
tiff("tiled-100000x40000.tif", 100000, 40000, 16, 40000)

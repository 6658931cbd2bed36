#!/usr/bin/env python3
"""Writes the committed fuzzing seeds. Run once; the output is committed.

bmp/     every BMP variant of testdata/bmp cut down to its first ROWS stored
         rows, headers, masks and colour tables kept as they are, so that each
         variant's header path is covered by a seed of a few kilobytes.
verify/  small real maps (1 and 4 tiles of 64 x 64, PNG and JPEG, every store)
         made by tessellor-cli, each packed as verify_fuzz reads its input:
         the descriptor, then "\n@@ NAME\n" and the bytes of each store file.

Usage: make-seeds.py PATH/TO/tessellor-cli
"""
import glob
import os
import struct
import subprocess
import sys
import tempfile

ROWS = 4
HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.join(HERE, "..", "..", "testdata", "bmp")


def cut_rle(stream, rle4, rows):
    out = bytearray()
    p = 0
    done = 0
    while p + 1 < len(stream) and done < rows:
        count, code = stream[p], stream[p + 1]
        if count > 0 or code in (0, 1):
            step = 2
        elif code == 2:
            step = 4
        else:
            n = (code + 1) // 2 if rle4 else code
            step = 2 + n + (n & 1)
        out += stream[p:p + step]
        p += step
        if count == 0 and code == 0:
            done += 1
        if count == 0 and code == 1:
            return bytes(out)
    return bytes(out) + b"\x00\x01"


def cut(data):
    off_bits = struct.unpack_from("<I", data, 10)[0]
    info = struct.unpack_from("<I", data, 14)[0]
    head = bytearray(data[:off_bits])
    if info == 12:
        width, height, _, bits = struct.unpack_from("<HHHH", data, 18)
        struct.pack_into("<H", head, 20, ROWS)
        compression = 0
    else:
        width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
        struct.pack_into("<i", head, 22, -ROWS if height < 0 else ROWS)
    if compression in (1, 2):
        pixels = cut_rle(data[off_bits:], compression == 2, ROWS)
    else:
        stride = (width * bits + 31) // 32 * 4
        pixels = data[off_bits:off_bits + stride * ROWS]
    if info != 12:
        struct.pack_into("<I", head, 34, len(pixels))
    struct.pack_into("<I", head, 2, len(head) + len(pixels))
    return bytes(head) + pixels


def write_bmp24(data, width, height, path):
    """The bottom-left width x height pixels of a 24-bit bottom-up BMP."""
    off_bits = struct.unpack_from("<I", data, 10)[0]
    src_width = struct.unpack_from("<i", data, 18)[0]
    src_stride = (src_width * 24 + 31) // 32 * 4
    stride = (width * 24 + 31) // 32 * 4
    rows = bytearray()
    for y in range(height):
        start = off_bits + y * src_stride
        rows += data[start:start + width * 3] + bytes(stride - width * 3)
    head = b"BM" + struct.pack("<IHHI", 54 + len(rows), 0, 0, 54)
    head += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(head + rows)


def verify_seeds(cli):
    out_dir = os.path.join(HERE, "verify")
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(SRC, "osm-300x200-24bpp.bmp"), "rb") as f:
        picture = f.read()
    with tempfile.TemporaryDirectory() as tmp:
        for tiles, (width, height) in (("1", (40, 30)), ("4", (100, 80))):
            source = os.path.join(tmp, "src-%s.bmp" % tiles)
            write_bmp24(picture, width, height, source)
            for store in ("dir", "block64", "solid"):
                for compression in ("png", "jpeg"):
                    out = os.path.join(tmp, "%s-%s-%s" % (store, compression, tiles))
                    subprocess.run([cli, "generate", source, "--name", "m", "--out", out + "/",
                                    "--tile-width", "64", "--tile-height", "64", "--store", store,
                                    "--compression", compression, "--quality", "50", "--quiet"]
                                   + (["--depth", "8"] if tiles == "1" else []), check=True)
                    with open(os.path.join(out, "maps", "m.map"), "rb") as f:
                        packed = f.read()
                    data = os.path.join(out, "data", "m")
                    for name in sorted(os.listdir(data)):
                        with open(os.path.join(data, name), "rb") as f:
                            packed += b"\n@@ " + name.encode() + b"\n" + f.read()
                    with open(os.path.join(out_dir, os.path.basename(out)), "wb") as f:
                        f.write(packed)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    verify_seeds(sys.argv[1])
    out_dir = os.path.join(HERE, "bmp")
    os.makedirs(out_dir, exist_ok=True)
    for path in sorted(glob.glob(os.path.join(SRC, "*.bmp"))):
        with open(path, "rb") as f:
            data = f.read()
        with open(os.path.join(out_dir, os.path.basename(path)), "wb") as f:
            f.write(cut(data))
    return 0


if __name__ == "__main__":
    sys.exit(main())

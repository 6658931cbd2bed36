#!/usr/bin/python3
"""Makes 64 x 64 tiles of kinds a map's tile must not be, cut from the
OpenStreetMap test picture, for verify's tests: each is a complete, decodable
image, but not a baseline one-scan JPEG or an 8-bit truecolour PNG as
generate writes them. Written by Pillow (python3-pil), cjpeg
(libjpeg-turbo-progs) and, for 16-bit samples, by hand with zlib.

Run it from anywhere: /usr/bin/python3 testdata/tiles/make-tiles.py
"""
import os
import struct
import subprocess
import tempfile
import zlib

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
TILE = Image.open(os.path.join(HERE, "..", "pictures", "map", "osm-300x200.png")).convert("RGB").crop(
    (100, 60, 164, 124))


def out(name):
    return os.path.join(HERE, name)


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def write_rgb16_png(path, image):
    """Truecolour at 16 bits a sample: each 8-bit value v stored as v * 257."""
    rows = b""
    for y in range(image.height):
        rows += b"\0" + b"".join(struct.pack(">HHH", *(v * 257 for v in image.getpixel((x, y))))
                                for x in range(image.width))
    header = struct.pack(">IIBBBBB", image.width, image.height, 16, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(rows, 9)) +
                png_chunk(b"IEND", b""))


def main():
    TILE.save(out("progressive.jpg"), quality=80, progressive=True)
    # Sequential, but one scan a component: a baseline frame (SOF0) of 3 scans.
    with tempfile.TemporaryDirectory() as tmp:
        ppm = os.path.join(tmp, "tile.ppm")
        scans = os.path.join(tmp, "scans.txt")
        TILE.save(ppm)
        with open(scans, "w") as f:
            f.write("0;\n1;\n2;\n")
        subprocess.run(["cjpeg", "-quality", "80", "-scans", scans, "-outfile", out("three-scans.jpg"), ppm],
                       check=True)
    TILE.quantize(16).save(out("palette.png"))
    TILE.convert("L").save(out("grey.png"))
    write_rgb16_png(out("rgb16.png"), TILE)
    for name in ("progressive.jpg", "three-scans.jpg", "palette.png", "grey.png", "rgb16.png"):
        assert Image.open(out(name)).size == (64, 64), name
        Image.open(out(name)).load()


if __name__ == "__main__":
    main()

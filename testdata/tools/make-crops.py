#!/usr/bin/python3
"""Rebuilds ../crop/: rectangles cut out of the BMP variants' expected pixels
(../bmp/*.ppm) with Pillow, each saved as its own 24-bit BMP. A map made with
--crop from the variant must equal, tile by tile, the map of the cut-out.

Run with Debian's python3 and python3-pil: /usr/bin/python3 make-crops.py
"""
import os
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
BMP = os.path.join(HERE, "..", "bmp")
OUT = os.path.join(HERE, "..", "crop")

# variant, left, top, width, height (the table in tests/cli_sets_test.cpp)
CROPS = [
    ("osm-300x200-24bpp", 37, 21, 100, 70),
    ("osm-303x200-24bpp", 203, 130, 100, 70),   # to the right and bottom edges
    ("osm-301x200-4bpp", 37, 21, 100, 70),      # starts inside a byte
    ("osm-301x200-1bpp", 13, 5, 100, 70),       # starts inside a byte
    ("osm-300x200-8bpp-rle8", 37, 21, 100, 70),
    ("osm-300x200-24bpp-topdown", 100, 50, 64, 100),
    ("osm-300x200-16bpp-565-bitfields", 37, 21, 100, 70),
]

os.makedirs(OUT, exist_ok=True)
for name, x, y, w, h in CROPS:
    picture = Image.open(os.path.join(BMP, name + ".ppm")).convert("RGB")
    cut = picture.crop((x, y, x + w, y + h))
    cut.save(os.path.join(OUT, f"{name}-crop-{x}-{y}-{w}x{h}.bmp"), format="BMP")

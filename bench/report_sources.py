#!/usr/bin/env python3
"""The source-format part of the report of bench/run.sh: tessellor-cli and
vips dzsave, JPEG mode, on the same map as BMP, PNG, JPEG and tiled TIFF.

    bench/report_sources.py SOURCES CORES WORKDIR
"""
import os
import sys

rows, spread = {}, {}
for line in open(sys.argv[1]):
    p = line.split()
    if p[0] == "spread":
        spread[p[1]] = p[2:]
    else:
        rows[p[0]] = (float(p[1]), float(p[2]), float(p[3]))
cores, work = int(sys.argv[2]), sys.argv[3]
picture_mb = 16000 * 12000 * 3 / 2**20
files = {"bmp": "map-16000x12000.bmp", "v": "map-16000x12000.v", "png": "map.png", "jpg": "map.jpg", "tif": "map.tif"}
names = {"bmp": "BMP", "v": "vips format", "png": "PNG", "jpg": "JPEG q90", "tif": "TIFF tiled Deflate"}


def cell(key, i, fmt):
    return fmt.format(rows[key][i]) if key in rows else "-"


print()
print(f"Source formats, JPEG mode: 16000 x 12000 ({picture_mb:.0f} MB of 24-bit pixels), tiles 192, "
      f"quality 70, {cores} cores; best of three (BMP: of five)")
print()
print("| source | file MB | tessellor wall s | CPU s | peak MB | peak / pixels | vips wall s | CPU s | peak MB | vips / tessellor |")
print("| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |")
for f in ("bmp", "v", "png", "jpg", "tif"):
    t, v = f + "-tessellor", f + "-vips"
    size = os.path.getsize(os.path.join(work, files[f])) / 2**20
    peak = f"{100 * rows[t][2] / picture_mb:.1f} %" if t in rows else "-"
    ratio = f"{rows[v][0] / rows[t][0]:.2f} x" if t in rows and v in rows else "-"
    print(f"| {names[f]} | {size:.0f} | {cell(t, 0, '{:.2f}')} | {cell(t, 1, '{:.2f}')} | {cell(t, 2, '{:.0f}')} | {peak} "
          f"| {cell(v, 0, '{:.2f}')} | {cell(v, 1, '{:.2f}')} | {cell(v, 2, '{:.0f}')} | {ratio} |")
print()
print("| check | value | goal |")
print("| --- | ---: | --- |")
for f in ("png", "jpg", "tif"):
    t, v = f + "-tessellor", f + "-vips"
    print(f"| {names[f]}: vips / tessellor | {rows[v][0] / rows[t][0]:.2f} x | at least 3 x |")
for f in ("png", "jpg", "tif"):
    t = f + "-tessellor"
    print(f"| {names[f]}: tessellor peak / 24-bit pixels | {100 * rows[t][2] / picture_mb:.1f} % | at most 15 % |")
print()
print("Repeated runs, best / median / worst (seconds):")
print()
for k, (best, median, worst) in spread.items():
    print(f"- {k}: {best} / {median} / {worst}")

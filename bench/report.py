#!/usr/bin/env python3
"""Turns the measurements of bench/run.sh into the report's tables.

    bench/report.py RESULTS CORES PICTURE

After `bench/run.sh --jpeg` only the JPEG rows and checks are there.
"""
import sys, os
rows = {}
floor = {}
spread = {}
single = {}
store = {}
for line in open(sys.argv[1]):
    p = line.split()
    if p[0] == "floor-single-core":
        floor.update({p[i]: float(p[i + 1]) for i in range(3, len(p), 2)})
        continue
    if p[0] == "spread":
        spread[p[1]] = p[2:]
        continue
    if p[0] == "bytes":
        store[p[1]] = int(p[2])
        continue
    if p[0].endswith("-single-core"):  # floor-jpeg-only, floor-jpeg-optimized
        single[p[0][: -len("-single-core")]] = float(p[1])
        continue
    rows[p[0]] = (float(p[1]), float(p[2]), float(p[3]))
cores = int(sys.argv[2])
picture_mb = os.path.getsize(sys.argv[3]) / 2**20
print()
print(f"picture: 16000 x 12000, {picture_mb:.0f} MB as 24-bit BMP; tiles 192 x 192; quality 70; {cores} cores")
print()
print("| run | wall s | CPU s | peak MB | peak / picture |")
print("| --- | ---: | ---: | ---: | ---: |")
for k, (w, c, m) in rows.items():
    print(f"| {k} | {w:.2f} | {c:.2f} | {m:.0f} | {100 * m / picture_mb:.1f} % |")
print()
print("| check | value | goal |")
print("| --- | ---: | --- |")
j = rows["tessellor-jpeg"][0]
if "vips-jpeg" in rows:
    print(f"| vips-jpeg / tessellor-jpeg | {rows['vips-jpeg'][0] / j:.2f} x | at least 4 x |")
floor["jpeg"] = single["floor-jpeg-only"]  # a JPEG run encodes nothing else between tiles
for mode in ("jpeg", "png", "adaptive"):
    if mode not in floor or f"tessellor-{mode}" not in rows:
        continue
    f = floor[mode] / cores
    goal = "1.3" if mode == "jpeg" else "1.15"
    print(f"| tessellor-{mode} / floor ({floor[mode]:.2f} s / {cores}) | {rows['tessellor-' + mode][0] / f:.2f} x | at most {goal} x |")
if "vips-png" in rows:
    print(f"| vips-png / tessellor-png | {rows['vips-png'][0] / rows['tessellor-png'][0]:.2f} x | above 1 x |")
peak = max(rows[k][2] for k in rows if k.startswith("tessellor-"))
print(f"| tessellor peak memory / picture | {100 * peak / picture_mb:.1f} % | at most 15 % |")
print(f"| time 4x pixels / time 1x (JPEG) | {j / rows['tessellor-jpeg-quarter'][0]:.2f} x | at most 4.4 x |")
if "tessellor-jpeg-crop-quarter" in rows:
    crop, quarter = rows["tessellor-jpeg-crop-quarter"], rows["tessellor-jpeg-quarter"]
    print(f"| crop of a quarter / quarter picture (time) | {crop[0] / quarter[0]:.2f} x | about 1 x |")
    print(f"| crop of a quarter / quarter picture (peak memory) | {crop[2] / quarter[2]:.2f} x | about 1 x |")
if "tessellor-jpeg-optimized" in rows:
    std, opt = store["tessellor-jpeg"], store["tessellor-jpeg-optimized"]
    print(f"| JPEG tiles' bytes, fitted / standard tables | {opt / std:.3f} ({std - opt} bytes saved, "
          f"{100 * (std - opt) / std:.1f} %) | smaller |")
    best = rows["tessellor-jpeg-optimized"][0] / j
    median = float(spread["tessellor-jpeg-optimized"][1]) / float(spread["tessellor-jpeg"][1])
    print(f"| tessellor-jpeg-optimized / tessellor-jpeg (best; medians) | {best:.2f} x; {median:.2f} x | at most 1.25 x |")
    enc = single["floor-jpeg-optimized"] / single["floor-jpeg-only"]
    print(f"| JPEG encoding alone, fitted / standard (floors) | {enc:.2f} x | - |")
print()
print("Repeated measurements, best / median / worst of five (seconds):")
print()
for k, (best, median, worst) in spread.items():
    print(f"- {k}: {best} / {median} / {worst}")
jm, fm = float(spread["tessellor-jpeg"][1]), float(spread["floor-jpeg-only"][1])
print(f"- medians instead of best runs: tessellor-jpeg / floor = {jm / (fm / cores):.2f} x")

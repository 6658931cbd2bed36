#!/usr/bin/env python3
"""The report of bench/jpeg_source.sh, from the lines it gathered.

    bench/report_jpeg_source.py RESULTS CORES
"""
import statistics
import sys
from collections import defaultdict

runs = defaultdict(list)      # name -> [(wall, cpu, peak)]
floors = defaultdict(list)    # name -> [seconds]
floor_bytes = {}
instructions, threads, same, loads = {}, defaultdict(dict), [], []
for line in open(sys.argv[1]):
    p = line.split()
    if not p:
        continue
    if p[0] == "load":
        loads.append(line.strip())
    elif p[0] == "same-map":
        same.append((p[1], p[2]))
    elif p[0] == "instructions":
        instructions[p[1]] = int(p[2])
    elif p[0] == "instructions-thread":
        threads[p[1]][p[2]] = int(p[3])
    elif p[0].startswith("floor-") or p[0] == "decode-floor":
        floors[p[0]].append(float(p[1]))
        if len(p) > 2:
            floor_bytes[p[0]] = int(p[2])
    elif len(p) == 4:
        runs[p[0]].append((float(p[1]), float(p[2]), float(p[3])))
cores = int(sys.argv[2])


def best(name, i=0):
    return min(r[i] for r in runs[name])


def median(name, i=0):
    return statistics.median(r[i] for r in runs[name])


print()
print(f"JPEG source: 16000 x 12000 baseline JPEG (quality 90, 4:4:4) to 192 x 192 tiles at quality 70, "
      f"{cores} cores")
for load in loads:
    print(f"- {load}")
print()
print("| run | wall best / median s | CPU median s | peak MB | runs |")
print("| --- | ---: | ---: | ---: | ---: |")
for name in runs:
    print(f"| {name} | {best(name):.2f} / {median(name):.2f} | {median(name, 1):.2f} | "
          f"{max(r[2] for r in runs[name]):.0f} | {len(runs[name])} |")
print()
print("| floor (one core, CPU s) | best | median |")
print("| --- | ---: | ---: |")
for name, values in floors.items():
    print(f"| {name} | {min(values):.3f} | {statistics.median(values):.3f} |")
print()
print("| check | value | goal |")
print("| --- | ---: | --- |")


def ratio(a, b, i, pick):
    return pick(a, i) / pick(b, i)


if "djpeg" in runs and "tessellor-jpeg" in runs:
    print(f"| tessellor-jpeg / djpeg, wall (best; median) | {ratio('tessellor-jpeg', 'djpeg', 0, best):.2f} x; "
          f"{ratio('tessellor-jpeg', 'djpeg', 0, median):.2f} x | at most 1.15 x |")
    print(f"| tessellor-jpeg / djpeg, CPU (medians) | {ratio('tessellor-jpeg', 'djpeg', 1, median):.2f} x | - |")
    if "before-jpeg" in runs:
        print(f"| earlier build / djpeg, wall (best; median) | {ratio('before-jpeg', 'djpeg', 0, best):.2f} x; "
              f"{ratio('before-jpeg', 'djpeg', 0, median):.2f} x | - |")
        print(f"| earlier build / djpeg, CPU (medians) | {ratio('before-jpeg', 'djpeg', 1, median):.2f} x | - |")
    if "decode-floor" in floors:
        print(f"| our decode alone / djpeg, CPU (medians) | "
              f"{statistics.median(floors['decode-floor']) / median('djpeg', 1):.2f} x | about 1 x |")
if "vips-jpeg" in runs and "tessellor-jpeg" in runs:
    print(f"| vips dzsave / tessellor-jpeg, wall (medians) | {ratio('vips-jpeg', 'tessellor-jpeg', 0, median):.2f} x "
          f"| above 1 x |")
if "floor-fitted" in floors and "floor-libjpeg-optimized" in floors:
    fitted, libjpeg, standard = (statistics.median(floors[n]) for n in
                                 ("floor-fitted", "floor-libjpeg-optimized", "floor-jpeg"))
    print(f"| encoding, libjpeg optimize_coding / our fitted tables (CPU medians) | {libjpeg / fitted:.2f} x "
          f"({libjpeg:.3f} / {fitted:.3f} s; standard tables {standard:.3f} s) | - |")
    if floor_bytes.get("floor-fitted") and floor_bytes.get("floor-libjpeg-optimized"):
        equal = "the same" if floor_bytes["floor-fitted"] == floor_bytes["floor-libjpeg-optimized"] else "DIFFERENT"
        print(f"| tiles' bytes, fitted / libjpeg optimize_coding | {floor_bytes['floor-fitted']} / "
              f"{floor_bytes['floor-libjpeg-optimized']} ({equal}) | the same |")
for mode in ("png", "adaptive"):
    name = f"tessellor-{mode}"
    if name in runs and f"floor-{mode}" in floors:
        floor = min(floors[f"floor-{mode}"]) / cores
        print(f"| {name} / its encode floor ({floor:.2f} s) | {best(name) / floor:.2f} x | at most 1.15 x |")
for what, verdict in same:
    print(f"| map of {what} against the earlier build | {verdict} | identical |")
if instructions:
    print()
    print("| program | instructions (callgrind Ir) | / djpeg | its threads |")
    print("| --- | ---: | ---: | --- |")
    base = instructions.get("djpeg")
    for name, count in instructions.items():
        share = f"{count / base:.2f} x" if base else "-"
        parts = ", ".join(f"{n / 1e9:.2f} G" for _, n in sorted(threads[name].items()))
        print(f"| {name} | {count / 1e9:.2f} G | {share} | {parts or '-'} |")

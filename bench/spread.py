#!/usr/bin/env python3
"""Best, median and worst of repeated measurements, read from stdin.

    spread.py runs    lines "name wall cpu peakMB": prints the best line and
                      "spread name best median worst"
    spread.py floor [optimized]
                      lines of tessellor-floor's JPEG-only output: prints the
                      best single-core time and its spread (named
                      floor-jpeg-optimized... with "optimized")
"""
import statistics
import sys

lines = [line.split() for line in sys.stdin if line.strip()]
if sys.argv[1] == "runs":
    rows = sorted(lines, key=lambda r: float(r[1]))
    walls = [float(r[1]) for r in rows]
    print(" ".join(rows[0]))
    print(f"spread {rows[0][0]} {walls[0]:.2f} {statistics.median(walls):.2f} {walls[-1]:.2f}")
else:
    f = sorted(float(r[3]) for r in lines)
    name = "floor-jpeg-optimized" if sys.argv[2:] == ["optimized"] else "floor-jpeg-only"
    print(f"{name}-single-core {f[0]:.3f}")
    print(f"spread {name} {f[0]:.3f} {statistics.median(f):.3f} {f[-1]:.3f}")

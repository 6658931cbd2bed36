#!/usr/bin/env bash
# The 3-gigapixel step of bench/run.sh --huge: the benchmark map repeated
# 4 x 4 into 64000 x 48000 pixels (9.2 GB of 24-bit pixels), as a tiled
# Deflate BigTIFF (written by vips) and as a BMP whose pixel data passes
# 4 GiB (bench/make_huge_bmp.py), each made into a map in JPEG mode once;
# time per pixel beside the 16000 x 12000 runs of the same kind. The huge
# files and maps are removed afterwards.
#   bench/huge.sh WORKDIR CLI     (WORKDIR as left by bench/run.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
work=$1
cli=$2
tile=192
quality=70
. bench/measure.sh
own="$work/map-16000x12000.v"
trap 'rm -rf "$work/huge" "$work/out"' EXIT
mkdir -p "$work/huge"
echo "making the 64000 x 48000 pictures..." >&2
measure "make-bigtiff" vips replicate "$own" "$work/huge/map.tif[tile,compression=deflate,bigtiff]" 4 4 >&2
measure "make-bmp" python3 bench/make_huge_bmp.py "$work/map-16000x12000.bmp" 4 4 "$work/huge/map.bmp" >&2
ls -l "$work/huge" >&2
results="$work/huge.txt"
: > "$results"
for format in tif bmp; do
    measure "huge-$format-tessellor" "$cli" generate "$work/huge/map.$format" --name m --out "$work/out/" --quiet \
        --tile-width $tile --tile-height $tile --compression jpeg --quality $quality | tee -a "$results"
    # What the map holds, while it is there.
    ls -l "$work/out/data/" >&2
    du -sh "$work/out/data/m" >&2
done
# Against the 16000 x 12000 runs: 16 times the pixels.
python3 - "$results" "$work/sources.txt" <<'PY'
import sys
huge = {l.split()[0]: [float(x) for x in l.split()[1:]] for l in open(sys.argv[1])}
small = {l.split()[0]: [float(x) for x in l.split()[1:]] for l in open(sys.argv[2]) if not l.startswith("spread")}
pixels = 64000 * 48000 * 3 / 2**20
print()
print("| run | wall s | CPU s | peak MB | peak / pixels | wall / 16000 x 12000 run (16 x the pixels) |")
print("| --- | ---: | ---: | ---: | ---: | ---: |")
for f, ref in (("tif", "tif-tessellor"), ("bmp", "bmp-tessellor")):
    w, c, m = huge[f"huge-{f}-tessellor"]
    ratio = f"{w / small[ref][0]:.1f} x" if ref in small else "-"
    print(f"| huge-{f}-tessellor | {w:.1f} | {c:.1f} | {m:.0f} | {100 * m / pixels:.2f} % | {ratio} |")
PY

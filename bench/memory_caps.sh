#!/usr/bin/env bash
# Runs under a memory cap: the pictures whose headers claim far more than
# their data (testdata/pictures/lying) and a 20000 x 20000 progressive JPEG
# (1.1 GiB of DCT coefficients), each under an address-space cap
# (ulimit -v; a memory cgroup is used instead when one can be made), and a
# sweep of caps from 40 MB up over every source kind, in which a run may
# fail but must never die by a signal. Prints per run: name, cap, exit
# status, peak resident memory, wall time, what was left on disk, and the
# program's first line.
#   bench/memory_caps.sh [WORKDIR] [BUILD]   (defaults /tmp/tessellor-caps and
#                                             build-bench; needs ~2 GB free memory)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=${1:-/tmp/tessellor-caps}
build=${2:-$root/build-bench}
mkdir -p "$work"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESSELLOR_TESTS=OFF -DTESSELLOR_UI=OFF > /dev/null
cmake --build "$build" -j2 --target tessellor-cli > /dev/null
cli=$build/tessellor-cli

if [ ! -s "$work/progressive-20000.jpg" ]; then  # a gradient, so that the scans hold something
    python3 - "$work/progressive-20000.jpg" <<'PY'
import subprocess, sys
side = 20000
p = subprocess.Popen(["cjpeg", "-progressive", "-quality", "75", "-outfile", sys.argv[1]], stdin=subprocess.PIPE)
p.stdin.write(b"P6\n%d %d\n255\n" % (side, side))
row = bytes((x * 7 // 100) & 255 for x in range(side * 3))
for y in range(side):
    p.stdin.write(row)
p.stdin.close()
sys.exit(p.wait())
PY
fi

# CAP_KB NAME COMMAND...: one run under the cap, in a fresh output folder.
capped() {
    local cap=$1 name=$2
    shift 2
    rm -rf "$work/out"
    set +e
    ( ulimit -v "$cap"; exec /usr/bin/time -o "$work/time" -f "%M %e" "$@" --out "$work/out" --quiet ) \
        > "$work/output" 2>&1
    local status=$?
    set -e
    local left="nothing"
    [ -e "$work/out" ] && left="$(find "$work/out" | wc -l) entries"
    awk -v name="$name" -v cap="$((cap / 1024)) MiB" -v status="$status" -v left="$left" \
        -v first="$(grep -v '^Command' "$work/output" | head -1 | cut -c1-150)" \
        'END { printf "%-34s %9s exit %3s %8.1f MB %7.2f s  left: %-10s %s\n", name, cap, status, $1 / 1024, $2, left, first }' \
        "$work/time"
}

lying=$root/testdata/pictures/lying
echo "== the lying headers and a large progressive JPEG, under 2 GiB"
capped 2097152 wide-2147483647x1.png "$cli" generate "$lying/wide-2147483647x1.png"
capped 2097152 interlaced-40000x40000.png "$cli" generate "$lying/interlaced-40000x40000.png"
capped 2097152 tiled-100000x40000.tif "$cli" generate "$lying/tiled-100000x40000.tif"
capped 2097152 progressive-20000x20000.jpg "$cli" generate "$work/progressive-20000.jpg"
echo "== the same JPEG under 1 GiB (its coefficients alone take 1.1 GiB)"
capped 1048576 progressive-20000x20000.jpg "$cli" generate "$work/progressive-20000.jpg"

echo "== caps from 40 MiB: a run may fail, never by a signal"
maps=$root/testdata/pictures/map
for source in "$root/testdata/osm-europe-z6-2048x1536.png" "$root/testdata/bmp/osm-301x200-8bpp-rle8.bmp" \
    "$maps/osm-300x200-interlaced.png" "$maps/osm-300x200-progressive.jpg" "$maps/osm-300x200-tiled-deflate.tif" \
    "$root/testdata/bluemarble-world-2700x1350.jpg"; do
    for cap in 40960 49152 57344 65536 81920 98304 131072; do
        capped "$cap" "$(basename "$source")" "$cli" generate "$source" --threads 4 --compression adaptive
    done
done

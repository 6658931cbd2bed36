#!/usr/bin/env bash
# Every tile decoded once, whatever the grid's shape; pictures opened at a
# glance. Side by side in one run:
#  - the same 1200 JPEG tiles of 512 (quality 70) as a tall grid (16 x 75)
#    and a wide one (120 x 10): the viewer's opening pass (the map's rows in
#    a 16 MiB band on 2 threads), the map's rows in export's 48 MiB band, and
#    `tessellor-cli export` to TIFF, with the decodes per tile;
#  - a 16000 x 12000 picture, PNG and JPEG: one whole decode, against `vips`
#    and `djpeg`, and the picker's first open at fit (a reduced copy at 1:4)
#    as it was (a cache on disk, then the copy read from it), as it is for a
#    PNG (one pass) and for a JPEG (decoded small by libjpeg).
# Each figure: wall seconds, CPU seconds (user + system); three turns, the
# least kept. The machine is shared: read the CPU figures first.
#   bench/decode_once.sh [WORKDIR]   (default /tmp/tessellor-bench; ~2 GB)
# TESSELLOR_BENCH_BUILD names the build folder (default build-bench/).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=${1:-/tmp/tessellor-bench}
mkdir -p "$work"

. scripts/deps.sh
TESSELLOR_PACKAGES="$TESSELLOR_PACKAGES libvips-tools libjpeg-turbo-progs time"
tessellor_install_deps
build=$(realpath -m "${TESSELLOR_BENCH_BUILD:-build-bench}")
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESSELLOR_TESTS=OFF -DTESSELLOR_UI=OFF > /dev/null
cmake --build "$build" -j2 --target tessellor-cli tessellor-decode-once > /dev/null
cli="$build/tessellor-cli"
bench="$build/bench/tessellor-decode-once"

echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"

# 100 distinct tiles of 512 from the four real maps, then the same files
# (linked) numbered as a tall and as a wide grid of 1200.
grids="$work/decode-once"
if [ ! -f "$grids/wide/maps/m.map" ]; then
    rm -rf "$grids"
    mkdir -p "$grids"
    vips arrayjoin "testdata/schagen-1689-world-2700x1350.jpg testdata/osm-europe-z6-2048x1536.png \
testdata/bluemarble-world-2700x1350.jpg testdata/noaa-19351-kaumalapau-harbor-2521x2624.png" \
        "$grids/join.v" --across 2
    vips extract_area "$grids/join.v" "$grids/src.png[compression=1]" 0 0 5120 5120
    "$cli" generate "$grids/src.png" --name m --out "$grids/base" --compression jpeg --quality 70 --store dir \
        --tile-width 512 --tile-height 512 --quiet
    for shape in tall:16:75 wide:120:10; do
        IFS=: read -r name nw nh <<< "$shape"
        mkdir -p "$grids/$name/maps" "$grids/$name/data/m"
        sed -e "s/^NW\t=.*\r$/NW\t=$nw\r/" -e "s/^NH\t=.*\r$/NH\t=$nh\r/" "$grids/base/maps/m.map" \
            > "$grids/$name/maps/m.map"
        for ((t = 0; t < 1200; t++)); do
            ln -f "$grids/base/data/m/$((t % 100)).png" "$grids/$name/data/m/$t.png"
        done
    done
fi

# best NAME COMMAND...: three turns of a command printing "name wall cpu ...",
# the one of least CPU kept.
best() {
    local name=$1
    shift
    for turn in 1 2 3; do "$@"; done | sort -k3 -n | head -1 | sed "s/^[^ ]*/$name/"
}
# timed NAME COMMAND...: wall and CPU of a whole command from GNU time.
timed() {
    local name=$1
    shift
    /usr/bin/time -f "$name %e %U %S" "$@" 2>&1 > /dev/null | tail -1 | awk '{printf "%s %s %.2f\n", $1, $2, $3 + $4}'
}

echo "== the same 1200 tiles of 512, tall (16 x 75) and wide (120 x 10)"
for name in tall wide; do
    best "viewer-rows-$name" "$bench" rows "$grids/$name/maps/m.map" $((16 << 20)) 2
    best "export-rows-$name" "$bench" rows "$grids/$name/maps/m.map" $((48 << 20)) 2
    rm -f "$work/decode-once-export.tif"
    for turn in 1 2 3; do
        timed "export-tiff-$name" "$cli" export "$grids/$name/maps/m.map" --out "$work/decode-once-export.tif" \
            --threads 2 --quiet
        rm -f "$work/decode-once-export.tif"
    done | sort -k3 -n | head -1
done

echo "== a 16000 x 12000 picture opened at fit (reduced copy at 1:4)"
big="$work/decode-once/map-16000x12000"
if [ ! -f "$big.jpg" ]; then
    vips replicate "$grids/join.v" "$big.v" 3 3
    vips extract_area "$big.v" "$big.png[compression=6]" 0 0 16000 12000
    vips extract_area "$big.v" "$big.jpg[Q=90]" 0 0 16000 12000
    rm -f "$big.v"
fi
for kind in png jpg; do
    if [ "$kind" = jpg ]; then
        best "djpeg" bash -c "/usr/bin/time -f 'x %e %U %S' djpeg -bmp '$big.jpg' 2>&1 >/dev/null | awk '{printf \"djpeg %s %.2f\n\", \$2, \$3 + \$4}'"
    else
        best "vips-png-decode" bash -c "/usr/bin/time -f 'x %e %U %S' vips avg '$big.png' 2>&1 >/dev/null | tail -1 | awk '{printf \"vips %s %.2f\n\", \$2, \$3 + \$4}'"
    fi
    for turn in 1 2 3; do "$bench" picture "$big.$kind" 4; done | sed "s/^/$kind-/" | sort -k1,1 -k3n |
        awk '!seen[$1]++'
done

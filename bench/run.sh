#!/usr/bin/env bash
# Times tessellor-cli in each compression mode against libvips dzsave and
# ImageMagick on a 16000 x 12000 map, and measures the floor of our own
# encoders; then, in JPEG mode, the same map as PNG, JPEG and tiled TIFF
# against vips dzsave reading the same file. Writes the report to stdout;
# bench/RESULTS.md keeps the latest.
#   bench/run.sh [--jpeg | --sources] [--huge] [WORKDIR]
#     (default WORKDIR /tmp/tessellor-bench; needs ~4 GB and ~12 minutes)
#   --jpeg     only the JPEG part: standard and fitted Huffman tables, the
#              quarter-size picture and its crop, and the JPEG floors
#   --sources  only the JPEG-mode runs on each source format (~4 minutes)
#   --huge     then a 64000 x 48000 picture as BigTIFF and as a BMP past
#              4 GiB (bench/huge.sh: ~25 GB more, removed afterwards)
# TESSELLOR_BENCH_BUILD names the build folder (default build-bench/).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jpeg_only=0
sources_only=0
huge=0
while [ $# -gt 0 ]; do
    case $1 in
    --jpeg) jpeg_only=1 ;;
    --sources) sources_only=1 ;;
    --huge) huge=1 ;;
    *) break ;;
    esac
    shift
done
work=${1:-/tmp/tessellor-bench}
tile=192
quality=70
mkdir -p "$work"

. scripts/deps.sh
TESSELLOR_PACKAGES="$TESSELLOR_PACKAGES libvips-tools imagemagick time"
tessellor_install_deps
build=$(realpath -m "${TESSELLOR_BENCH_BUILD:-build-bench}")  # a build folder of one's own
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESSELLOR_TESTS=OFF -DTESSELLOR_UI=OFF > /dev/null
cmake --build "$build" -j2 --target tessellor-cli tessellor-floor > /dev/null

# The picture (bench/pictures.sh) and its quarter-size twin for the
# linearity check.
big="$work/map-16000x12000.bmp"
small="$work/map-8000x6000.bmp"
. bench/pictures.sh
make_bench_pictures "$work" all

. bench/measure.sh

# Sub-second runs vary from run to run on a shared machine, and what varies
# is time other work takes from us. These runs (and the JPEG floor) are
# measured five times; the best run is kept, its spread goes to the report.
measure_best() {  # name, command...
    local name=$1; shift
    for _ in 1 2 3 4 5; do measure "$name" "$@"; done | python3 "$root/bench/spread.py" runs
}

# The tiles' bytes of the map the last run wrote.
store_bytes() {  # name
    echo "bytes $1 $(du -sb --apparent-size "$work/out/data/m" | cut -f1)"
}

cli="$build/tessellor-cli"
floor_bin="$build/bench/tessellor-floor"
cores=$(nproc)
# Shared machines: what else ran, as the load averages (1, 5, 15 minutes).
echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
results="$work/results.txt"
: > "$results"
cat "$big" "$small" > /dev/null  # warm the page cache for everyone alike
jpeg=(--name m --out "$work/out/" --quiet --tile-width $tile --tile-height $tile --compression jpeg
      --quality $quality)
if [ $sources_only = 0 ]; then
    # Standard and fitted tables in turns, so that both meet the same load of a
    # shared machine; the best of five is kept and the spread reported.
    : > "$work/standard.txt"
    : > "$work/optimized.txt"
    for _ in 1 2 3 4 5; do
        measure "tessellor-jpeg" "$cli" generate "$big" "${jpeg[@]}" >> "$work/standard.txt"
        measure "tessellor-jpeg-optimized" "$cli" generate "$big" "${jpeg[@]}" --jpeg-tables optimized \
            >> "$work/optimized.txt"
    done
    optimized_bytes=$(store_bytes tessellor-jpeg-optimized)
    measure "tessellor-jpeg" "$cli" generate "$big" "${jpeg[@]}" > /dev/null
    python3 "$root/bench/spread.py" runs < "$work/standard.txt" | tee -a "$results"
    store_bytes tessellor-jpeg | tee -a "$results"
    python3 "$root/bench/spread.py" runs < "$work/optimized.txt" | tee -a "$results"
    echo "$optimized_bytes" | tee -a "$results"
    rm -f "$work/standard.txt" "$work/optimized.txt"
    # A crop costs what its rectangle costs: the quarter-size picture's rectangle
    # cut from the big one, against the quarter-size picture itself.
    measure_best "tessellor-jpeg-quarter" "$cli" generate "$small" "${jpeg[@]}" | tee -a "$results"
    measure_best "tessellor-jpeg-crop-quarter" "$cli" generate "$big" "${jpeg[@]}" --crop 4000,3000,8000,6000 |
        tee -a "$results"
    for _ in 1 2 3 4 5; do "$floor_bin" "$big" $tile $quality jpeg; done |
        python3 "$root/bench/spread.py" floor | tee -a "$results"
    for _ in 1 2 3 4 5; do "$floor_bin" "$big" $tile $quality jpeg-optimized; done |
        python3 "$root/bench/spread.py" floor optimized | tee -a "$results"
    if [ $jpeg_only = 1 ]; then
        python3 "$root/bench/report.py" "$results" "$cores" "$big"
        exit 0
    fi

else
    measure_best "tessellor-jpeg" "$cli" generate "$big" "${jpeg[@]}" | tee -a "$results"
fi

# The same map in the formats map makers hold, written by vips from its own
# format (which vips also reads fastest): PNG (zlib level 6), baseline JPEG
# at quality 90 (vips keeps full chroma at 90), tiled TIFF with Deflate.
own="$work/map-16000x12000.v"
[ -f "$work/map.png" ] || vips pngsave "$own" "$work/map.png"
[ -f "$work/map.tif" ] || vips tiffsave "$own" "$work/map.tif" --tile --compression deflate

# Each source format in JPEG mode, ours and vips's side by side, three times
# each (a few seconds a run; the best is kept, the spread reported).
sources="$work/sources.txt"
: > "$sources"
grep '^tessellor-jpeg \|^spread tessellor-jpeg ' "$results" | sed 's/tessellor-jpeg/bmp-tessellor/' >> "$sources"
for format in v png jpg tif; do
    src="$work/map.$format"
    [ $format = v ] && src=$own
    cat "$src" > /dev/null
    if [ $format != v ]; then
        for _ in 1 2 3; do
            measure "$format-tessellor" "$cli" generate "$src" --name m --out "$work/out/" --quiet \
                --tile-width $tile --tile-height $tile --compression jpeg --quality $quality
        done | python3 "$root/bench/spread.py" runs | tee -a "$sources"
    fi
    for _ in 1 2 3; do
        measure "$format-vips" vips dzsave "$src" "$work/out/v" --depth one --tile-size $tile --overlap 0 \
            --suffix ".jpg[Q=$quality]"
    done | python3 "$root/bench/spread.py" runs | tee -a "$sources"
done
echo "load after the source formats: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ $sources_only = 1 ]; then
    python3 "$root/bench/report_sources.py" "$sources" "$cores" "$work"
    [ $huge = 1 ] && bench/huge.sh "$work" "$cli"
    exit 0
fi
for mode in png adaptive; do
    measure "tessellor-$mode" "$cli" generate "$big" --name m --out "$work/out/" --quiet \
        --tile-width $tile --tile-height $tile --compression $mode --quality $quality | tee -a "$results"
done
measure "vips-jpeg" vips dzsave "$big" "$work/out/v" --depth one --tile-size $tile --overlap 0 \
    --suffix ".jpg[Q=$quality]" | tee -a "$results"
measure "vips-png" vips dzsave "$big" "$work/out/v" --depth one --tile-size $tile --overlap 0 \
    --suffix ".png[compression=9,filter=sub]" | tee -a "$results"
measure "convert-jpeg" /usr/bin/convert "$big" -crop ${tile}x${tile} +repage -quality $quality \
    "$work/out/t_%d.jpg" | tee -a "$results"

floor=$("$floor_bin" "$big" $tile $quality)
echo "floor-single-core $floor" | tee -a "$results"

echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$root/bench/report.py" "$results" "$cores" "$big"
python3 "$root/bench/report_sources.py" "$sources" "$cores" "$work"
[ $huge = 1 ] && bench/huge.sh "$work" "$cli"
exit 0

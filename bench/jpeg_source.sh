#!/usr/bin/env bash
# A JPEG source against its floor, side by side in one run: the benchmark's
# 16000 x 12000 picture as a baseline JPEG at quality 90 (bench/pictures.sh)
# made into 192 x 192 tiles at quality 70, against `djpeg` decoding the same
# file alone and `vips dzsave` making the same tiles; the decode as a run's
# reader does it with nothing encoded (tessellor-decode-floor); the JPEG
# encoding alone (tessellor-floor), and the fitted Huffman tables against
# libjpeg's own optimize_coding. Wall, CPU seconds and peak memory of each,
# in turns, five times (the best and the median kept), with the load
# averages before and after: on a shared machine the CPU seconds and the
# instruction counts (--callgrind) are the figures to compare.
#   bench/jpeg_source.sh [--png] [--callgrind] [WORKDIR]
#     (default WORKDIR /tmp/tessellor-bench; ~1.5 GB, ~5 minutes on a quiet
#     machine)
#   --png        also a PNG and an adaptive run from the JPEG, once each, and
#                their encode floor (tessellor-floor; ~2 minutes more of two
#                cores)
#   --callgrind  also the instructions of djpeg and of a JPEG run (each of its
#                threads) under valgrind's callgrind (~10 minutes more)
# Needs: libjpeg-turbo-progs (djpeg), libvips-tools (vips), imagemagick (to
# make the picture once), time (GNU time), python3, and valgrind for
# --callgrind:  sudo apt-get install libjpeg-turbo-progs libvips-tools
# imagemagick time valgrind
# TESSELLOR_BENCH_BUILD names the build folder (default build-bench/; one
# already configured is only built). TESSELLOR_BENCH_BEFORE names another
# tessellor-cli (a build of an earlier commit) to run in the same turns; the
# maps both make are then compared byte for byte. TESSELLOR_BENCH_ROUNDS sets
# the turns (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
png=0
callgrind=0
while [ $# -gt 0 ]; do
    case $1 in
    --png) png=1 ;;
    --callgrind) callgrind=1 ;;
    *) break ;;
    esac
    shift
done
work=${1:-/tmp/tessellor-bench}
tile=192
quality=70
mkdir -p "$work"
for tool in djpeg vips /usr/bin/convert /usr/bin/time python3; do
    command -v "$tool" > /dev/null || { echo "$tool is missing; see the head of $0" >&2; exit 2; }
done
[ $callgrind = 0 ] || command -v valgrind > /dev/null || { echo "valgrind is missing" >&2; exit 2; }

build=$(realpath -m "${TESSELLOR_BENCH_BUILD:-build-bench}")
[ -f "$build/CMakeCache.txt" ] ||
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESSELLOR_TESTS=OFF -DTESSELLOR_UI=OFF > /dev/null
cmake --build "$build" -j2 --target tessellor-cli tessellor-floor tessellor-decode-floor > /dev/null
cli="$build/tessellor-cli"
before=${TESSELLOR_BENCH_BEFORE:-}

. bench/pictures.sh
make_bench_pictures "$work"
big="$work/map-16000x12000.bmp"
jpg="$work/map.jpg"
. bench/measure.sh

results="$work/jpeg-source.txt"
: > "$results"
echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$results"
cat "$jpg" "$big" > /dev/null  # warm the page cache for everyone alike
args=(--name m --out "$work/out/" --quiet --tile-width "$tile" --tile-height "$tile" --quality "$quality")

# The decode floor as a program of ours reads it: CPU seconds of one core.
decode_floor() {  # name
    "$build/bench/tessellor-decode-floor" "$jpg" $tile | sed "s/^decode/$1/"
}

for _ in $(seq "${TESSELLOR_BENCH_ROUNDS:-5}"); do
    measure djpeg djpeg -outfile /dev/null "$jpg"
    measure tessellor-jpeg "$cli" generate "$jpg" "${args[@]}" --compression jpeg
    [ -z "$before" ] || measure before-jpeg "$before" generate "$jpg" "${args[@]}" --compression jpeg
    measure tessellor-jpeg-optimized "$cli" generate "$jpg" "${args[@]}" --compression jpeg \
        --jpeg-tables optimized
    measure vips-jpeg vips dzsave "$jpg" "$work/out/v" --depth one --tile-size $tile --overlap 0 \
        --suffix ".jpg[Q=$quality]"
    decode_floor decode-floor
    "$build/bench/tessellor-floor" "$big" $tile $quality jpeg | awk '{print "floor-jpeg", $4}'
    "$build/bench/tessellor-floor" "$big" $tile $quality jpeg-optimized | awk '{print "floor-fitted", $4, $6}'
    "$build/bench/tessellor-floor" "$big" $tile $quality jpeg-libjpeg-optimized |
        awk '{print "floor-libjpeg-optimized", $4, $6}'
done >> "$results"

# The maps of a run and of the earlier build, byte for byte.
if [ -n "$before" ]; then
    for tables in standard optimized; do
        rm -rf "$work/out" "$work/out-before"
        mkdir -p "$work/out" "$work/out-before"
        "$cli" generate "$jpg" "${args[@]}" --compression jpeg --jpeg-tables $tables
        "$before" generate "$jpg" --name m --out "$work/out-before/" --quiet --tile-width $tile \
            --tile-height $tile --quality $quality --compression jpeg --jpeg-tables $tables
        same=identical
        diff -r "$work/out" "$work/out-before" > /dev/null || same=DIFFERENT
        echo "same-map jpeg-$tables $same" >> "$results"
    done
fi

if [ $png = 1 ]; then
    for mode in png adaptive; do
        measure "tessellor-$mode" "$cli" generate "$jpg" "${args[@]}" --compression $mode >> "$results"
        [ -z "$before" ] ||
            measure "before-$mode" "$before" generate "$jpg" "${args[@]}" --compression $mode >> "$results"
    done
    "$build/bench/tessellor-floor" "$big" $tile $quality | awk '{print "floor-png", $6; print "floor-adaptive", $8}' \
        >> "$results"
fi

if [ $callgrind = 0 ]; then
    echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$results"
    python3 "$root/bench/report_jpeg_source.py" "$results" "$(nproc)"
    exit 0
fi
# Instructions (valgrind's "Ir"): djpeg alone, then a JPEG run, each of its
# threads apart (the reader's decoding moves between the workers).
cg="$work/callgrind"
rm -rf "$cg" && mkdir -p "$cg"
valgrind --tool=callgrind --callgrind-out-file="$cg/djpeg.out" djpeg -outfile /dev/null "$jpg" 2> "$cg/djpeg.log"
grep -o 'Collected : [0-9]*' "$cg/djpeg.log" | awk '{print "instructions djpeg", $3}' >> "$results"
callgrind_run() {  # name cli
    rm -rf "$work/out" && mkdir -p "$work/out"
    valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file="$cg/$1.out" \
        "$2" generate "$jpg" "${args[@]}" --compression jpeg 2> "$cg/$1.log"
    grep -o 'Collected : [0-9]*' "$cg/$1.log" | awk -v n="$1" '{print "instructions", n, $3}' >> "$results"
    for f in "$cg/$1.out"-*; do
        awk -v n="$1" -v t="${f##*-}" '/^summary:/ {print "instructions-thread", n, t, $2}' "$f"
    done >> "$results"
}
callgrind_run tessellor-jpeg "$cli"
[ -z "$before" ] || callgrind_run before-jpeg "$before"
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$results"
python3 "$root/bench/report_jpeg_source.py" "$results" "$(nproc)"

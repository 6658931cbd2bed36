#!/usr/bin/env bash
# Times tessellor-cli in each compression mode against libvips dzsave and
# ImageMagick on a 16000 x 12000 map, and measures the floor of our own
# encoders. Writes the report to stdout; bench/RESULTS.md keeps the latest.
#   bench/run.sh [WORKDIR]      (default /tmp/tessellor-bench; needs ~3 GB)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=${1:-/tmp/tessellor-bench}
tile=192
quality=70
mkdir -p "$work"

# Debian's ImageMagick policy refuses pictures this large; give it room for
# the run (the policy file stays as it is).
mkdir -p "$work/magick"
cat > "$work/magick/policy.xml" <<'XML'
<policymap>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
  <policy domain="resource" name="area" value="4GP"/>
  <policy domain="resource" name="disk" value="16GiB"/>
</policymap>
XML
export MAGICK_CONFIGURE_PATH="$work/magick"

. scripts/deps.sh
TESSELLOR_PACKAGES="$TESSELLOR_PACKAGES libvips-tools imagemagick time"
tessellor_install_deps
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTESSELLOR_TESTS=OFF -DTESSELLOR_UI=OFF > /dev/null
cmake --build build-bench -j2 --target tessellor-cli tessellor-floor > /dev/null

# The picture: four bands of 16000 x 3000, each one real map repeated across
# (scanned historical map, rendered OpenStreetMap map, satellite mosaic,
# nautical chart), appended top to bottom; and a quarter-size twin for the
# linearity check.
big="$work/map-16000x12000.bmp"
small="$work/map-8000x6000.bmp"
if [ ! -f "$big" ]; then
    convert \
        \( -size 16000x3000 tile:testdata/schagen-1689-world-2700x1350.jpg \) \
        \( -size 16000x3000 tile:testdata/osm-europe-z6-2048x1536.png \) \
        \( -size 16000x3000 tile:testdata/bluemarble-world-2700x1350.jpg \) \
        \( -size 16000x3000 tile:testdata/noaa-19351-kaumalapau-harbor-2521x2624.png \) \
        -append -type TrueColor "BMP3:$big"
fi
if [ ! -f "$small" ]; then
    convert "$big" -crop 8000x6000+4000+3000 +repage -type TrueColor "BMP3:$small"
fi

measure() {  # name, command...: prints "name wall cpu peakMB"
    local name=$1; shift
    rm -rf "$work/out"; mkdir -p "$work/out"
    sync
    /usr/bin/time -v -o "$work/time.txt" "$@" > /dev/null 2> "$work/stderr.txt" ||
        { echo "$name failed:" >&2; cat "$work/stderr.txt" >&2; exit 1; }
    local wall cpu rss
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,a,":"); s=0; for(i=1;i<=n;i++) s=s*60+a[i]; print s}' "$work/time.txt")
    cpu=$(awk -F': ' '/User time/ {u=$2} /System time/ {s=$2} END {print u+s}' "$work/time.txt")
    rss=$(awk -F': ' '/Maximum resident/ {print $2/1024}' "$work/time.txt")
    printf '%s %.2f %.2f %.0f\n' "$name" "$wall" "$cpu" "$rss"
}

# Sub-second runs vary from run to run on a shared machine, and what varies
# is time other work takes from us. These runs (and the JPEG floor) are
# measured five times; the best run is kept, its spread goes to the report.
measure_best() {  # name, command...
    local name=$1; shift
    for _ in 1 2 3 4 5; do measure "$name" "$@"; done | python3 "$root/bench/spread.py" runs
}

cli="$root/build-bench/tessellor-cli"
cores=$(nproc)
results="$work/results.txt"
: > "$results"
cat "$big" "$small" > /dev/null  # warm the page cache for everyone alike
measure_best "tessellor-jpeg" "$cli" generate "$big" --name m --out "$work/out/" --quiet \
    --tile-width $tile --tile-height $tile --compression jpeg --quality $quality | tee -a "$results"
for mode in png adaptive; do
    measure "tessellor-$mode" "$cli" generate "$big" --name m --out "$work/out/" --quiet \
        --tile-width $tile --tile-height $tile --compression $mode --quality $quality | tee -a "$results"
done
measure_best "tessellor-jpeg-quarter" "$cli" generate "$small" --name m --out "$work/out/" --quiet \
    --tile-width $tile --tile-height $tile --compression jpeg --quality $quality | tee -a "$results"
measure "vips-jpeg" vips dzsave "$big" "$work/out/v" --depth one --tile-size $tile --overlap 0 \
    --suffix ".jpg[Q=$quality]" | tee -a "$results"
measure "vips-png" vips dzsave "$big" "$work/out/v" --depth one --tile-size $tile --overlap 0 \
    --suffix ".png[compression=9,filter=sub]" | tee -a "$results"
measure "convert-jpeg" convert "$big" -crop ${tile}x${tile} +repage -quality $quality \
    "$work/out/t_%d.jpg" | tee -a "$results"

floor=$("$root/build-bench/bench/tessellor-floor" "$big" $tile $quality)
echo "floor-single-core $floor" | tee -a "$results"
for _ in 1 2 3 4 5; do "$root/build-bench/bench/tessellor-floor" "$big" $tile $quality jpeg; done |
    python3 "$root/bench/spread.py" floor | tee -a "$results"

python3 "$root/bench/report.py" "$results" "$cores" "$big"

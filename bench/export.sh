#!/usr/bin/env bash
# Times `tessellor-cli export` of the benchmark map (the 16000 x 12000 picture
# of bench/run.sh in JPEG tiles of 192 x 192, quality 70, a "dir" store) to an
# uncompressed TIFF, against `vips arrayjoin` of the same tile files to the
# same kind of TIFF, side by side in one run: three turns each, the best kept
# with its spread; then the PNG and BMP writers and a reduced copy once each.
# Peak memory from GNU time (maximum resident set).
#   bench/export.sh [WORKDIR]   (default /tmp/tessellor-bench; ~3 GB, ~3 minutes)
# TESSELLOR_BENCH_BUILD names the build folder (default build-bench/).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=${1:-/tmp/tessellor-bench}
mkdir -p "$work"

. scripts/deps.sh
TESSELLOR_PACKAGES="$TESSELLOR_PACKAGES libvips-tools imagemagick time"
tessellor_install_deps
build=$(realpath -m "${TESSELLOR_BENCH_BUILD:-build-bench}")
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESSELLOR_TESTS=OFF -DTESSELLOR_UI=OFF > /dev/null
cmake --build "$build" -j2 --target tessellor-cli > /dev/null
cli="$build/tessellor-cli"

big="$work/map-16000x12000.bmp"
if [ ! -f "$big" ]; then  # the picture of bench/run.sh
    mkdir -p "$work/magick"
    printf '%s\n' '<policymap>' '<policy domain="resource" name="memory" value="8GiB"/>' \
        '<policy domain="resource" name="width" value="64KP"/>' '<policy domain="resource" name="height" value="64KP"/>' \
        '<policy domain="resource" name="area" value="4GP"/>' '<policy domain="resource" name="disk" value="16GiB"/>' \
        '</policymap>' > "$work/magick/policy.xml"
    MAGICK_CONFIGURE_PATH="$work/magick" /usr/bin/convert \
        \( -size 16000x3000 tile:testdata/schagen-1689-world-2700x1350.jpg \) \
        \( -size 16000x3000 tile:testdata/osm-europe-z6-2048x1536.png \) \
        \( -size 16000x3000 tile:testdata/bluemarble-world-2700x1350.jpg \) \
        \( -size 16000x3000 tile:testdata/noaa-19351-kaumalapau-harbor-2521x2624.png \) \
        -append -type TrueColor "BMP3:$big"
fi

# The map, once, outside $work/out (which measure empties).
maps="$work/export-map"
if [ ! -f "$maps/maps/m.map" ]; then
    rm -rf "$maps"
    "$cli" generate "$big" --name m --out "$maps" --quiet --store dir --compression jpeg --quality 70 \
        --tile-width 192 --tile-height 192
fi
nw=$(sed -n 's/^NW\t=\(.*\)\r$/\1/p' "$maps/maps/m.map")
nh=$(sed -n 's/^NH\t=\(.*\)\r$/\1/p' "$maps/maps/m.map")
# arrayjoin takes its tiles row by row; the map numbers them column by column.
# One argument holds them all, which must stay under the kernel's 128 kB for
# one argument: names relative to the store folder.
tiles=""
for ((y = 0; y < nh; y++)); do
    for ((x = 0; x < nw; x++)); do tiles+="$((x * nh + y)).png "; done
done
export tiles maps nw
arrayjoin=(bash -c 'cd "$maps/data/m" && exec vips arrayjoin "$tiles" "$0" --across "$nw"')

. bench/measure.sh
echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "map: $nw x $nh tiles of 192 x 192, $(du -sb --apparent-size "$maps/data/m" | cut -f1) bytes"
: > "$work/ours.txt"
: > "$work/vips.txt"
for _ in 1 2 3; do
    measure "tessellor-export-tiff" "$cli" export "$maps/maps/m.map" --out "$work/out/map.tif" --quiet >> "$work/ours.txt"
    measure "vips-arrayjoin-tiff" "${arrayjoin[@]}" "$work/out/map.tif" >> "$work/vips.txt"
done
python3 "$root/bench/spread.py" runs < "$work/ours.txt"
python3 "$root/bench/spread.py" runs < "$work/vips.txt"
measure "tessellor-export-png" "$cli" export "$maps/maps/m.map" --out "$work/out/map.png" --quiet
measure "tessellor-export-bmp" "$cli" export "$maps/maps/m.map" --out "$work/out/map.bmp" --quiet
measure "tessellor-export-png-width-2000" "$cli" export "$maps/maps/m.map" --out "$work/out/small.png" --width 2000 --quiet
# The two TIFFs hold the same pixels.
"$cli" export "$maps/maps/m.map" --out "$work/ours.tif" --quiet
"${arrayjoin[@]}" "$work/vips.tif"
vips subtract "$work/ours.tif" "$work/vips.tif" "$work/diff.v"
vips abs "$work/diff.v" "$work/absdiff.v"
echo "largest difference between the two TIFFs: $(vips max "$work/absdiff.v")"
rm -f "$work/ours.tif" "$work/vips.tif" "$work/diff.v" "$work/absdiff.v" "$work/ours.txt" "$work/vips.txt"
rm -rf "$work/out"

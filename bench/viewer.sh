#!/usr/bin/env bash
# The map viewer on the benchmark map (16000 x 12000, JPEG tiles of 192 in a
# block64 store): the time until fit is shown, then every zoom step down to
# 4:1 shown at 48 places spread over the map, with the memory held after each,
# and the peak resident memory of the whole process (/usr/bin/time).
#   bench/viewer.sh [WORKDIR]   (default /tmp/tessellor-bench, shared with
#                                run.sh; needs ~700 MB there)
# TESSELLOR_BENCH_UI_BUILD names the build folder (default build-bench-ui/).
set -euo pipefail
cd "$(dirname "$0")/.."
work=${1:-/tmp/tessellor-bench}
mkdir -p "$work"

. scripts/deps.sh
TESSELLOR_PACKAGES="$TESSELLOR_PACKAGES imagemagick time"
tessellor_install_deps
build=$(realpath -m "${TESSELLOR_BENCH_UI_BUILD:-build-bench-ui}")
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESSELLOR_TESTS=OFF > /dev/null
cmake --build "$build" -j2 --target tessellor-cli tessellor > /dev/null

# The picture of run.sh: four bands of 16000 x 3000, each one real map
# repeated across.
big="$work/map-16000x12000.bmp"
if [ ! -f "$big" ]; then
    /usr/bin/convert \
        \( -size 16000x3000 tile:testdata/schagen-1689-world-2700x1350.jpg \) \
        \( -size 16000x3000 tile:testdata/osm-europe-z6-2048x1536.png \) \
        \( -size 16000x3000 tile:testdata/bluemarble-world-2700x1350.jpg \) \
        \( -size 16000x3000 tile:testdata/noaa-19351-kaumalapau-harbor-2521x2624.png \) \
        -append -type TrueColor "BMP3:$big"
fi
out="$work/viewer-map/"
rm -rf "$out"
"$build/tessellor-cli" generate "$big" --name m --out "$out" --compression jpeg --quiet
echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
QT_QPA_PLATFORM=offscreen /usr/bin/time -f "process: peak resident %M kB, %e s wall" \
    "$build/ui/tessellor" --map-bench "$out/maps/m.map"

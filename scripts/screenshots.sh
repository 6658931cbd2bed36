#!/usr/bin/env bash
# Shows the main window, the point picker and the map viewer under Xvfb and
# saves what they draw, for checking that every text is readable, unclipped
# and in its place.
#   scripts/screenshots.sh [OUT_DIR] [PICTURE]
# (default: build/screenshots/ and samples/osm-europe-1024x768.bmp). The
# picker is taken as it opens (the whole picture, both lists and a crop) and
# at 1:1; the viewer on a map made from the OpenStreetMap picture in testdata/
# (adaptive compression, four places), at fit as it first opens, then at 1:1
# and 4:1 with every overlay; the menus open, About, the guide, a failure's box
# and that map's settings reopened at 1366 x 768.
# BUILD_DIR picks the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-build/screenshots}")"
picture="$(realpath "${2:-samples/osm-europe-1024x768.bmp}")"
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESSELLOR_TESTS=OFF > /dev/null
cmake --build "$build" -j2 --target tessellor tessellor-cli
# 96 dots per inch, as the window's geometry assumes.
xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
    "$build/ui/tessellor" --screenshot "$out" "$picture"

map="$out/map"
mkdir -p "$map"
printf 'London:762,584\r\nParis:874,772\r\n' > "$map/marks.txt"
printf 'Brussels:965,633\r\nBirmingham:681,518\r\n' > "$map/points.txt"
"$build/tessellor-cli" generate testdata/osm-europe-z6-2048x1536.png --name osm --caption "Europe (OSM)" \
    --out "$map" --quiet --waymarks "$map/marks.txt" --points "$map/points.txt"
xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
    "$build/ui/tessellor" --map-screenshots "$out" "$map/maps/osm.map"
# A set of five small charts at 1366 x 768: its summary, then the question
# about an unsaved list on closing.
set_dir="$out/set"
mkdir -p "$set_dir"
for i in 1 2 3 4 5; do
    cp testdata/bmp/osm-300x200-24bpp.bmp "$set_dir/chart-$i.bmp"
done
xvfb-run -a -s "-screen 0 1366x768x24 -dpi 96" \
    "$build/ui/tessellor" --set-screenshots "$out" "$set_dir"/chart-*.bmp
# The menus, About and the guide on a laptop's screen.
xvfb-run -a -s "-screen 0 1366x768x24 -dpi 96" "$build/ui/tessellor" --menu-screenshots "$out" "$map/maps/osm.map"
echo "Screenshots: $out/main.png $out/points.png $out/picker.png $out/picker-fit.png $out/summary.png"
echo "             $out/map-fit.png $out/map-1-1.png $out/map-4-1.png"
echo "             $out/set-box.png $out/set-summary.png $out/set-summary-large.png $out/close-question.png"
echo "             $out/menu-file.png $out/menu-view.png $out/menu-help.png $out/about.png $out/guide.png"
echo "             $out/failure.png $out/reopened.png"

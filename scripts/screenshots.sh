#!/usr/bin/env bash
# Shows the main window and the point picker under Xvfb and saves what they
# draw, for checking that every text is readable, unclipped and in its place.
#   scripts/screenshots.sh [OUT_DIR] [PICTURE]
# (default: build/screenshots/ and samples/osm-europe-1024x768.bmp). The
# picker is taken at 1:1 and zoomed out to the whole picture.
# BUILD_DIR picks the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-build/screenshots}")"
picture="$(realpath "${2:-samples/osm-europe-1024x768.bmp}")"
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESSELLOR_TESTS=OFF > /dev/null
cmake --build "$build" -j2 --target tessellor
# 96 dots per inch, as the window's geometry assumes.
xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
    "$build/ui/tessellor" --screenshot "$out" "$picture"
echo "Screenshots: $out/main.png $out/points.png $out/picker.png $out/picker-fit.png $out/summary.png"

#!/usr/bin/env bash
# Run-length encoded BMPs as wide as they come: one row of 60 and of 200
# million pixels (bench/rle_row.py, runs of 255 pixels), read strip by strip
# as a run's workers read them (tessellor-rle-strips), then the 60-million row
# made into a map. Prints the strips' line and "user sys wall" seconds; the
# CPU seconds are the figure to compare on a shared machine.
#   bench/rle.sh [WORKDIR] [BUILD]   (defaults /tmp/tessellor-rle and build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=${1:-/tmp/tessellor-rle}
build=${2:-$root/build-bench}
mkdir -p "$work"

. scripts/deps.sh
TESSELLOR_PACKAGES="$TESSELLOR_PACKAGES time python3"
tessellor_install_deps
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESSELLOR_TESTS=OFF -DTESSELLOR_UI=OFF > /dev/null
cmake --build "$build" -j2 --target tessellor-cli tessellor-rle-strips > /dev/null

for millions in 60 200; do
    [ -f "$work/row-${millions}m.bmp" ] || python3 bench/rle_row.py "$work/row-${millions}m.bmp" "${millions}000000"
    /usr/bin/time -f "row-${millions}m strips: user %U s, sys %S s, wall %e s" \
        "$build/bench/tessellor-rle-strips" "$work/row-${millions}m.bmp"
done
rm -rf "$work/out"
/usr/bin/time -f "row-60m generate (jpeg, 192-pixel tiles): user %U s, sys %S s, wall %e s, %M KB" \
    "$build/tessellor-cli" generate "$work/row-60m.bmp" --out "$work/out" --name row --compression jpeg \
    --store solid --quiet
rm -rf "$work/out"

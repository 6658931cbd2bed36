#!/usr/bin/env bash
# Whether adaptive compression pays, per test map: the tiles PNG wins, the
# bytes against jpeg, and the time against jpeg (wall, best of 3). These are
# the figures `tessellor-cli generate --help` quotes.
#   bench/adaptive.sh [WORKDIR]      (default /tmp/tessellor-adaptive)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=${1:-/tmp/tessellor-adaptive}
mkdir -p "$work"

. scripts/deps.sh
TESSELLOR_PACKAGES="$TESSELLOR_PACKAGES libvips-tools bc"
tessellor_install_deps
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTESSELLOR_TESTS=OFF -DTESSELLOR_UI=OFF > /dev/null
cmake --build build-bench -j2 --target tessellor-cli > /dev/null
cli="$root/build-bench/tessellor-cli"

best_wall() {  # map, compression: the best of three wall times in seconds
    for _ in 1 2 3; do
        rm -rf "$work/out"
        local start end
        start=$(date +%s.%N)
        "$cli" generate "$1" --name m --out "$work/out" --compression "$2" --quiet --threads 2
        end=$(date +%s.%N)
        echo "$end - $start" | bc
    done | sort -g | head -n 1
}

printf '%-44s %-10s %12s %10s %8s\n' map mode tiles bytes "x jpeg"
for picture in testdata/*.png testdata/*.jpg; do
    bmp="$work/$(basename "${picture%.*}").bmp"
    [ -f "$bmp" ] || vips flatten "$picture" "$bmp"
    jpeg_time=""
    for mode in jpeg adaptive png; do
        wall=$(best_wall "$bmp" "$mode")
        [ -z "$jpeg_time" ] && jpeg_time=$wall
        summary=$("$cli" verify "$work/out/maps/m.map")  # OK: N tiles, J JPEG, P PNG, B bytes
        tiles=$(echo "$summary" | awk -F'[:,]' '{split($4, p, " "); split($3, j, " "); print p[1] "/" j[1]}')
        bytes=$(echo "$summary" | awk -F', ' '{print $4}' | awk '{print $1}')
        printf '%-44s %-10s %12s %10s %8.1f\n' "$(basename "$picture")" "$mode" "$tiles" "$bytes" \
            "$(echo "$wall / $jpeg_time" | bc -l)"
    done
done
echo "tiles: PNG/JPEG; x jpeg: wall time against --compression jpeg"

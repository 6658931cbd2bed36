#!/usr/bin/env bash
# Peak memory of the inputs that once took gigabytes: a 40000 x 40000 RLE8
# picture of end-of-line codes made into a map, and `verify` on a synthetic
# solid index of 15.6 million tiles, a solid map of a million PNG tiles, a
# 240 MB solid.idx of zeros, a 1 GB descriptor and a 3 GB tile (the large
# files sparse where they can be). Prints one line per case: name, peak
# resident memory in MB, wall seconds, the program's first line of output.
#   bench/memory.sh [WORKDIR] [BUILD]   (defaults /tmp/tessellor-memory and
#                                        build-bench; needs ~300 MB in WORKDIR)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=${1:-/tmp/tessellor-memory}
build=${2:-$root/build-bench}
mkdir -p "$work"

. scripts/deps.sh
TESSELLOR_PACKAGES="$TESSELLOR_PACKAGES time python3"
tessellor_install_deps
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESSELLOR_TESTS=OFF -DTESSELLOR_UI=OFF > /dev/null
cmake --build "$build" -j2 --target tessellor-cli > /dev/null
cli=$build/tessellor-cli

python3 bench/memory_inputs.py "$work"

measure() {  # NAME COMMAND...
    local name=$1
    shift
    /usr/bin/time -o "$work/$name.time" -f "%M %e" "$@" > "$work/$name.out" 2>&1 || true
    awk -v name="$name" -v first="$(head -1 "$work/$name.out")" \
        'END { printf "%-32s %8.1f MB %8.2f s   %s\n", name, $1 / 1024, $2, first }' "$work/$name.time"
}

rm -rf "$work/out"
measure rle8-40000x40000-generate "$cli" generate "$work/eol-40000.bmp" --out "$work/out" --name eol \
    --compression jpeg --quiet
measure solid-15.6M-tiles-verify "$cli" verify "$work/solid/maps/m.map"
measure solid-1M-png-tiles-verify "$cli" verify "$work/png/maps/m.map"
measure solid-idx-240MB-verify "$cli" verify "$work/idx/maps/m.map"
measure descriptor-1GB-verify "$cli" verify "$work/big.map"
measure tile-3GB-verify "$cli" verify "$work/tile/maps/m.map"

#!/usr/bin/env bash
# Runs a table of command-line cases with the Linux build and, under wine, with
# the Windows build, and requires the same bytes in every file of the two
# outputs; then each build's verify must accept the other's maps.
#
#   tests/windows/run.sh [LINUX_CLI] [WINDOWS_EXE]
#
# Defaults: build/tessellor-cli and build-windows/tessellor-cli.exe. Prints one
# line a case and exits 1 when any case differs.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
linux="$(realpath "${1:-$root/build/tessellor-cli}")"
exe="$(realpath "${2:-$root/build-windows/tessellor-cli.exe}")"
data="$root/testdata"
wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
export WINEPREFIX="${TESSELLOR_WINEPREFIX:-$HOME/.cache/tessellor-mingw/wine}"
export WINEDEBUG=-all
work="$(mktemp -d "${TMPDIR:-/tmp}/tessellor-windows.XXXXXX")"
# The wine prefix is made by the first run, which says so; a wineserver kept
# for the whole table then starts each run in about a second.
"$wine" "$exe" --version > /dev/null 2>&1
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
"$wineserver" -p > /dev/null 2>&1
trap '"$wineserver" -k > /dev/null 2>&1; rm -rf "$work"' EXIT
mkdir -p "$work/in"
# Sources of the cases, non-ASCII names among them.
cp "$data/osm-europe-z6-2048x1536.png" "$work/in/europe.png"
cp "$data/osm-europe-z6-2048x1536.png" "$work/in/Европа карта.png"
cp "$data/bluemarble-world-2700x1350.jpg" "$work/in/world.jpg"
cp "$data/noaa-19351-kaumalapau-harbor-2521x2624.png" "$work/in/harbor.png"
cp "$data/bmp/osm-300x200-24bpp.bmp" "$work/in/small.bmp"
printf 'Москва:100,200\r\nParis:900,700\nЗамок «Т»:1500,1200\n' > "$work/in/marks.txt"
printf '\xef\xbb\xbfКрепость:10,20\nBerlin:1000,500\n' > "$work/in/points.txt"

failed=0
passed=0
start=$SECONDS

# run <side> <folder> <command...>: the build of that side in `folder`.
run() {
    local side="$1" folder="$2"; shift 2
    mkdir -p "$work/$side/$folder"
    (cd "$work/$side/$folder" &&
     if [ "$side" = linux ]; then "$linux" "$@"; else "$wine" "$exe" "$@"; fi) \
        > "$work/$side/$folder.out" 2>&1
    echo $? > "$work/$side/$folder.status"
}

# both <name> <command...>: the case in both builds, in folder `name`.
both() {
    local name="$1"; shift
    run linux "$name" "$@"
    run windows "$name" "$@"
}

# compare <name>: the same exit status (0 unless `2` is given, for a case
# that must be refused) and the same files, byte for byte.
compare() {
    local name="$1" expected="${2:-0}" why=""
    if ! cmp -s "$work/linux/$name.status" "$work/windows/$name.status"; then
        why="exit $(cat "$work/linux/$name.status") on Linux, $(cat "$work/windows/$name.status") under wine"
    elif [ "$(cat "$work/linux/$name.status")" != "$expected" ]; then
        why="exit $(cat "$work/linux/$name.status"): $(head -c 300 "$work/linux/$name.out")"
    elif ! diff <(tr -d '\r' < "$work/linux/$name.out") <(tr -d '\r' < "$work/windows/$name.out") > /dev/null; then
        # (the Windows console's line ends are CR LF)
        why="messages differ: $(diff "$work/linux/$name.out" "$work/windows/$name.out" | head -c 300)"
    elif ! diff -r "$work/linux/$name" "$work/windows/$name" > "$work/$name.diff" 2>&1; then
        why="files differ: $(head -c 300 "$work/$name.diff")"
    fi
    if [ -z "$why" ]; then
        passed=$((passed + 1))
        printf 'ok    %-18s %4d s %5d files\n' "$name" $((SECONDS - case_start)) \
            "$(find "$work/linux/$name" -type f | wc -l)"
    else
        failed=$((failed + 1))
        printf 'FAIL  %-18s %s\n' "$name" "$why"
    fi
}

check() {
    case_start=$SECONDS
    local name="$1"; shift
    both "$name" "$@"
    compare "$name"
}

in="$work/in"
check dir-png          generate "$in/europe.png" --out m --store dir --compression png --quiet
check block64-jpeg     generate "$in/world.jpg" --out m --compression jpeg --quality 85 --quiet
check solid-jpeg-fit   generate "$in/world.jpg" --out m --store solid --compression jpeg --jpeg-tables optimized --tile-width 256 --tile-height 128 --quiet
check adaptive-crop    generate "$in/harbor.png" --out m --crop 600,700,900,800 --tile-width 128 --tile-height 128 --quiet
check bmp-one-thread   generate "$in/small.bmp" --out m --threads 1 --tile-width 64 --tile-height 64 --compression png --quiet
check lists-caption    generate "$in/europe.png" --out m --compression jpeg --caption "Карта Европы" --waymarks "$in/marks.txt" --points "$in/points.txt" --crop 0,0,1800,1400 --quiet
check koi8r            generate "$in/europe.png" --out m --compression jpeg --codepage KOI8-R --caption "Карта" --waymarks "$in/points.txt" --points "$in/points.txt" --quiet
check non-ascii-names  generate "$in/Европа карта.png" --out "Выход" --name "Карта-1" --compression jpeg --quiet
case_start=$SECONDS
both refused-char generate "$in/europe.png" --out m --caption "地図" --quiet
compare refused-char 2
# Code pages refused for the same reason, in the same words, on both.
for codepage in EUC-JP GB18030 ISO-2022-JP WINDOWS-1251//TRANSLIT; do
    case_start=$SECONDS
    name="refused-$(echo "$codepage" | tr -c 'A-Za-z0-9\n' '-')"
    both "$name" generate "$in/europe.png" --out m --codepage "$codepage" --quiet
    compare "$name" 2
done

# Two runs on one map: the second replaces the first whole.
case_start=$SECONDS
both two-runs generate "$in/europe.png" --out m --store dir --compression png --quiet
both two-runs generate "$in/world.jpg" --out m --name europe --compression jpeg --quiet
compare two-runs

# A map whose store is gone, in folders named beyond any one-byte code page:
# the messages name the folders as given.
for side in linux windows; do
    for name in missing-verify missing-retile; do
        cp -r "$work/$side/non-ascii-names" "$work/$side/$name"
        rm -rf "$work/$side/$name/Выход/data"
    done
done
case_start=$SECONDS
both missing-verify verify "Выход/maps/Карта-1.map"
compare missing-verify 1
case_start=$SECONDS
both missing-retile generate "Выход/maps/Карта-1.map" --out r --quiet
compare missing-retile 1

# Re-tiling and export read a map: each side reads the one it made itself.
for side in linux windows; do
    for name in retile export; do
        cp -r "$work/$side/block64-jpeg" "$work/$side/$name"
    done
done
check retile generate m/maps/world.map --out r --tile-width 256 --tile-height 256 --store solid --compression png --quiet
case_start=$SECONDS
for ext in png tif bmp; do
    both export export m/maps/world.map --out "world.$ext" --quiet
done
both export export m/maps/world.map --out reduced.png --width 700 --quiet
compare export

# Ctrl-C: the run stops after the tiles in flight with exit status 130, and
# leaves no temporary or lock file (wine turns SIGINT into the console's
# CTRL_C_EVENT). Noise is slow to encode both ways: the run is still going when
# the signal comes.
python3 - "$work/in/noise.bmp" <<'PY'
import os, struct, sys
w, h = 6000, 4000
row = w * 3
with open(sys.argv[1], "wb") as f:
    f.write(b"BM" + struct.pack("<IHHI", 54 + row * h, 0, 0, 54))
    f.write(struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, row * h, 2835, 2835, 0, 0))
    f.write(os.urandom(row * h))
PY
case_start=$SECONDS
for side in linux windows; do
    mkdir -p "$work/$side/ctrl-c"
    (cd "$work/$side/ctrl-c" &&
     if [ $side = linux ]; then exec "$linux" generate "$in/noise.bmp" --out m --threads 1 --tile-width 64 --tile-height 64 --jpeg-tables optimized --quiet
     else exec "$wine" "$exe" generate "$in/noise.bmp" --out m --threads 1 --tile-width 64 --tile-height 64 --jpeg-tables optimized --quiet; fi) \
        > "$work/$side/ctrl-c.out" 2>&1 &
    waited=$!
    # Once the run writes tiles its handlers are in place (wine takes a
    # while to start the program).
    for _ in $(seq 300); do
        [ -n "$(find "$work/$side/ctrl-c/m/data" -mindepth 1 -print -quit 2> /dev/null)" ] && break
        sleep 0.1
    done
    sleep 1
    pid="$(pgrep -f -n "^[^ ]*tessellor-cli(.exe)? generate $in/noise.bmp" || true)"
    [ -n "$pid" ] && kill -INT "$pid"
    wait "$waited"
    echo $? > "$work/$side/ctrl-c.status"
done
leftovers="$(find "$work/linux/ctrl-c" "$work/windows/ctrl-c" -name '.*')"
if [ "$(cat "$work/linux/ctrl-c.status")" = 130 ] && [ "$(cat "$work/windows/ctrl-c.status")" = 130 ] &&
   [ -z "$leftovers" ]; then
    printf 'ok    %-18s %4d s (exit 130 on both, nothing left behind)\n' ctrl-c $((SECONDS - case_start))
    passed=$((passed + 1))
else
    printf 'FAIL  %-18s exit %s on Linux, %s under wine; left: %s\n' ctrl-c "$(cat "$work/linux/ctrl-c.status")" \
        "$(cat "$work/windows/ctrl-c.status")" "$leftovers"
    failed=$((failed + 1))
fi

# Each build accepts the other's maps.
for map in dir-png/m/maps/europe.map solid-jpeg-fit/m/maps/world.map koi8r/m/maps/europe.map; do
    cp="WINDOWS-1251"; case "$map" in koi8r/*) cp=KOI8-R;; esac
    if "$linux" verify "$work/windows/$map" --codepage "$cp" > /dev/null 2>&1 &&
       (cd "$work/linux" && "$wine" "$exe" verify "$map" --codepage "$cp") > /dev/null 2>&1; then
        printf 'ok    %-18s\n' "verify ${map%%/*}"; passed=$((passed + 1))
    else
        printf 'FAIL  %-18s\n' "verify ${map%%/*}"; failed=$((failed + 1))
    fi
done

echo "$passed passed, $failed failed in $((SECONDS - start)) s"
[ "$failed" = 0 ]

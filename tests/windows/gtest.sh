#!/usr/bin/env bash
# Runs the Windows build of the tests under wine, without what
# tests/windows/not-on-windows.txt leaves out, and fails on any failure.
#
#   tests/windows/gtest.sh [TESTS_EXE] [gtest options...]
#
# Default: build-windows/tests/tessellor_tests.exe (cmake --build --preset
# windows-tests). The tests' own temporary folders are in the wine prefix's
# temporary folder; the run starts in a folder of its own below $TMPDIR.
# TESSELLOR_WINDOWS_SHARDS processes (default: two per core, as wine spends
# much of its time waiting on its server) share the tests out.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
exe="$(realpath "${1:-$root/build-windows/tests/tessellor_tests.exe}")"
shift || true
wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
export WINEPREFIX="${TESSELLOR_WINEPREFIX:-$HOME/.cache/tessellor-mingw/wine}"
export WINEDEBUG=-all

# The patterns of single tests left out: every line that names no file.
left_out="$(grep -vE '^(#|$)' "$root/tests/windows/not-on-windows.txt" | awk '$1 !~ /\.(cpp|c)$/ {print $1}' | paste -sd:)"
filter="*${left_out:+-$left_out}"

work="$(mktemp -d "${TMPDIR:-/tmp}/tessellor-windows-gtest.XXXXXX")"
# The first run makes the prefix; a wineserver kept for the whole run.
"$wine" "$exe" --gtest_list_tests --gtest_filter=NONE > /dev/null 2>&1
"$wineserver" -p > /dev/null 2>&1
trap '"$wineserver" -k > /dev/null 2>&1; rm -rf "$work"' EXIT

shards="${TESSELLOR_WINDOWS_SHARDS:-$((2 * $(nproc)))}"
start=$SECONDS
pids=()
for ((i = 0; i < shards; i++)); do
    mkdir "$work/$i"
    (cd "$work/$i" && GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i \
        "$wine" "$exe" --gtest_filter="$filter" --gtest_brief=1 "$@" > out.txt 2>&1) &
    pids+=($!)
done
status=0
passed=0
for ((i = 0; i < shards; i++)); do
    wait "${pids[$i]}" || status=$?
    sed 's/\r$//' "$work/$i/out.txt"
    n="$(grep -oE '^\[  PASSED  \] [0-9]+' "$work/$i/out.txt" | grep -oE '[0-9]+$' || echo 0)"
    passed=$((passed + n))
done
echo "Windows tests under wine: $passed passed in $((SECONDS - start)) s ($shards processes), exit status $status"
exit "$status"

#!/usr/bin/env bash
# Runs the window's screenshot modes under wine on a virtual X screen and
# requires each to quit by itself with status 0 and its pictures saved. The
# pictures are left in OUT for looking at.
#
#   tests/windows/ui-shots.sh [WINDOWS_EXE] [OUT]
#
# Defaults: build-windows-ui/ui/tessellor.exe and a new folder in /tmp.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
exe="$(realpath "${1:-$root/build-windows-ui/ui/tessellor.exe}")"
out="${2:-$(mktemp -d "${TMPDIR:-/tmp}/tessellor-ui-shots.XXXXXX")}"
mkdir -p "$out"
out="$(realpath "$out")"
wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
export WINEPREFIX="${TESSELLOR_WINEPREFIX:-$HOME/.cache/tessellor-mingw/wine}"
export WINEDEBUG=-all
# Windows' dialog face (MS Shell Dlg, which wine maps to Tahoma) is there on
# every Windows; a wine that sees only the host's fonts has none, and its
# stand-in is a math face whose lines do not fit the boxes. DejaVu Sans stands
# in for it in this prefix.
"$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Tahoma /t REG_SZ /d 'DejaVu Sans' /f > /dev/null 2>&1
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
# The modes keep their settings in a scratch file: the window's key in the
# registry, where its settings live on Windows, must not appear.
"$wine" reg delete 'HKCU\Software\Tessellor' /f > /dev/null 2>&1

# The path as the window takes it: Z: is the Linux root under wine.
win() { printf 'Z:%s' "${1//\//\\}"; }

failed=0
# shot <name> <pictures...> -- <arguments...>: one mode in a folder of its own.
shot() {
    local name="$1"; shift
    local pictures=()
    while [ "$1" != -- ]; do pictures+=("$1"); shift; done
    shift
    mkdir -p "$out/$name"
    # A mode that waits for an answer never quits: the guard is generous,
    # as wine on busy cores is slow.
    xvfb-run -a -s "-screen 0 1366x768x24" timeout 300 "$wine" "$exe" "$@" \
        > "$out/$name.log" 2>&1
    local status=$?
    # Each mode has a wine session of its own: started while the session of
    # the mode before (on an X screen now gone) was still ending, a mode's
    # screen grabs once came out black and it never quit.
    "$wineserver" -k > /dev/null 2>&1
    "$wineserver" -w > /dev/null 2>&1
    local missing=()
    for p in "${pictures[@]}"; do
        [ -s "$out/$name/$p" ] || missing+=("$p")
    done
    if [ "$status" -ne 0 ] || [ "${#missing[@]}" -ne 0 ]; then
        echo "FAIL $name: exit status $status${missing:+, missing ${missing[*]}} (see $out/$name.log)"
        failed=1
    else
        echo "ok   $name"
    fi
}

picture="$root/samples/osm-europe-1024x768.bmp"
shot main main.png points.png -- --screenshot "$(win "$out/main")"
shot picture main.png points.png picker-fit.png picker.png summary.png -- \
    --screenshot "$(win "$out/picture")" "$(win "$picture")"
shot menus menu-file.png menu-view.png menu-help.png about.png guide.png -- \
    --menu-screenshots "$(win "$out/menus")"
small="$root/testdata/bmp/osm-300x200-24bpp.bmp"
shot set set-box.png set-summary.png set-summary-large.png close-question.png -- \
    --set-screenshots "$(win "$out/set")" "$(win "$picture")" "$(win "$small")"
# The viewer on a map made by the Windows command line beside the window,
# named with '\' as "Open with" names it.
cli="$(dirname "$exe")/../tessellor-cli.exe"
mkdir -p "$out/viewer-map"
printf 'London:762,584\r\nParis:874,772\r\n' > "$out/viewer-map/marks.txt"
if "$wine" "$cli" generate "$(win "$root/testdata/osm-europe-z6-2048x1536.png")" --name osm --quiet \
    --out "$(win "$out/viewer-map")" --waymarks "$(win "$out/viewer-map/marks.txt")" \
    > "$out/viewer-map.log" 2>&1; then
    shot viewer map-fit.png map-1-1.png map-4-1.png -- \
        --map-screenshots "$(win "$out/viewer")" "$(win "$out/viewer-map/maps/osm.map")"
else
    echo "FAIL the map for the viewer (see $out/viewer-map.log)"
    failed=1
fi
if "$wine" reg query 'HKCU\Software\Tessellor' > /dev/null 2>&1; then
    echo "FAIL the screenshot modes wrote to the registry (HKCU\Software\Tessellor)"
    failed=1
fi
"$wineserver" -k > /dev/null 2>&1
echo "pictures in $out"
exit $failed

#!/bin/sh
# Installs the build into a scratch prefix and checks what lands where: the
# two programs, which still make and verify a map from there; the menu entry,
# which desktop-file-validate must pass without a remark; the icon it names;
# the guide and the libraries' licences, which the installed window finds;
# and nothing else.
#   install_test.sh BUILD_DIR SAMPLE_BMP
set -eu
build=$1
sample=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() {
    echo "install test: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$prefix" > /dev/null
installed=$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')
expected="./bin/tessellor ./bin/tessellor-cli ./share/applications/tessellor.desktop \
./share/doc/tessellor/README.md ./share/doc/tessellor/libjpeg-turbo.copyright \
./share/doc/tessellor/libpng.copyright ./share/doc/tessellor/libtiff.copyright \
./share/doc/tessellor/qt6.copyright ./share/doc/tessellor/zlib.copyright \
./share/icons/hicolor/48x48/apps/tessellor.png ./share/icons/hicolor/scalable/apps/tessellor.svg "
[ "$installed" = "$expected" ] || fail "installed: $installed; expected: $expected"
for program in tessellor tessellor-cli; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
done

entry="$prefix/share/applications/tessellor.desktop"
remarks=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate refused the entry: $remarks"
[ -z "$remarks" ] || fail "desktop-file-validate: $remarks"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ -x "$prefix/bin/$exec_name" ] || fail "Exec=$exec_name is not in bin/"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -s "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon=$icon has no scalable icon"
pngcheck -q "$prefix/share/icons/hicolor/48x48/apps/$icon.png" > /dev/null || fail "Icon=$icon: the PNG is broken"

# The installed window finds its guide (the exit code says so).
QT_QPA_PLATFORM=offscreen "$prefix/bin/tessellor" --menu-screenshots "$prefix/shots" 2> /dev/null ||
    fail "the installed window does not find its guide in share/doc/tessellor"

"$prefix/bin/tessellor-cli" generate "$sample" --name europe --out "$prefix/map/" --compression jpeg --quiet
"$prefix/bin/tessellor-cli" verify "$prefix/map/maps/europe.map" > /dev/null || fail "the installed program's map does not verify"
echo "install test: OK"

#!/usr/bin/env bash
# Cross-builds static Qt (Core, Gui, Widgets, the Windows platform plugin) for
# the Windows window from Debian's qt6-base source package, once: the result
# is kept in ~/.cache/tessellor-mingw/qt/<version>/ (TESSELLOR_MINGW_CACHE
# moves it) and ~/.cache/tessellor-mingw/qt/current points at it. Qt reads PNG
# with the libpng of windows-deps.sh, which the program links too: one libpng
# in the program, the one the Linux build uses.
#
# The version is that of the Linux build's qt6-base-dev, whose moc, rcc and uic
# serve as the host tools. It takes about an hour on 2 busy cores (niced: it
# uses only idle time). Prints the prefix on its last line.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/deps.sh"
. "$root/scripts/windows-sources.sh"

tessellor_install_deps qt6-base-dev qt6-base-dev-tools mingw-w64 dpkg-dev cmake ninja-build perl

libs="$("$root/scripts/windows-deps.sh" | tail -n 1)"
qt_v="$(dpkg-query -W -f='${source:Version}' qt6-base-dev)"
key="qt-${qt_v#*:}_with_$(basename "$libs")"
cache="${TESSELLOR_MINGW_CACHE:-$HOME/.cache/tessellor-mingw}/qt"
prefix="$cache/$key"
use_cached_build "$cache" "$key"

ensure_deb_src
work="$cache/.work-$key"
mkdir -p "$work" "$prefix"
src="$(fetch qt6-base "$qt_v")"
jobs="${TESSELLOR_JOBS:-2}"
start=$SECONDS

# Qt 6.4 builds its DirectWrite font database only with Direct2D, which is
# off here, yet the Windows plugin names it: the plugin then keeps to the GDI
# database, Qt's default anyway.
integration="$src/src/plugins/platforms/windows/qwindowsintegration.cpp"
sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' "$integration"
grep -q '^#if QT_CONFIG(directwrite3) && QT_CONFIG(direct2d)$' "$integration" ||
    { echo "Cannot mend $integration for a build without Direct2D" >&2; exit 1; }

# What the window needs and no more. Windows draws text itself (GDI), so
# no FreeType; zlib (its names prefixed), HarfBuzz and PCRE2 are Qt's own
# copies. Debian strips the Wintab header from its source, hence no tablet
# events. Icons are read by Qt (the ico plugin); every other picture by the
# program's own code.
nice -n 19 cmake -S "$src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DTESSELLOR_MINGW_PREFIX="$libs" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_gui=ON -DFEATURE_widgets=ON \
    -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF \
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_icu=OFF \
    -DFEATURE_xml=OFF -DFEATURE_testlib=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_androiddeployqt=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_png=ON -DFEATURE_system_png=ON \
    -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=ON \
    -DFEATURE_freetype=OFF -DFEATURE_fontconfig=OFF -DFEATURE_harfbuzz=ON -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_pcre2=ON -DFEATURE_system_pcre2=OFF -DFEATURE_zstd=OFF \
    > "$work/build.log"
nice -n 19 cmake --build "$work/build" -j"$jobs" >> "$work/build.log"
cmake --install "$work/build" >> "$work/build.log"
echo "built Qt $qt_v in $((SECONDS - start)) s" >&2

# Qt's licences and those of the copies inside it travel with the program.
mkdir -p "$prefix/licences"
cp "$src/debian/copyright" "$prefix/licences/qt6-base.copyright"
cp "$src/LICENSES/"*.txt "$prefix/licences/"

rm -rf "$work"
touch "$prefix/.complete"
ln -sfn "$key" "$cache/current"
echo "$prefix"

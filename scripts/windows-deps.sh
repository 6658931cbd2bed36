#!/usr/bin/env bash
# Cross-builds the static libraries the Windows command line links (libjpeg-turbo,
# libpng, libtiff) from Debian's source packages, once: the result is kept in
# ~/.cache/tessellor-mingw/<versions>/ (TESSELLOR_MINGW_CACHE moves it) and
# ~/.cache/tessellor-mingw/current points at it. zlib is Debian's
# libz-mingw-w64-dev.
#
# The versions are those of the Linux build's -dev packages, so that both
# programs encode with the same library code. Prints the prefix on its last line.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/deps.sh"
. "$root/scripts/windows-sources.sh"

tessellor_install_deps $TESSELLOR_PACKAGES $TESSELLOR_WINDOWS_PACKAGES

source_version() {  # the source version behind an installed binary package
    dpkg-query -W -f='${source:Version}' "$1"
}

jpeg_v="$(source_version libjpeg62-turbo-dev)"
png_v="$(source_version libpng-dev)"
tiff_v="$(source_version libtiff-dev)"
gcc_v="$(x86_64-w64-mingw32-gcc-posix -dumpversion)"
key="jpeg-${jpeg_v#*:}_png-${png_v#*:}_tiff-${tiff_v#*:}_gcc-$gcc_v"
cache="${TESSELLOR_MINGW_CACHE:-$HOME/.cache/tessellor-mingw}"
prefix="$cache/$key"
use_cached_build "$cache" "$key"

ensure_deb_src
toolchain="$root/cmake/mingw-w64.cmake"
work="$cache/.work-$key"
mkdir -p "$work" "$prefix"
jobs="${TESSELLOR_JOBS:-2}"

build() {  # build <source folder> <cmake options...>; once per prefix
    local src="$1"; shift
    local stamp="$prefix/.built-$(basename "$src")"
    [ -f "$stamp" ] && return 0
    local start=$SECONDS
    cmake -S "$src" -B "$src/build-mingw" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
        -DTESSELLOR_MINGW_PREFIX="$prefix" "$@" > "$src/build-mingw.log"
    cmake --build "$src/build-mingw" -j"$jobs" >> "$src/build-mingw.log"
    cmake --install "$src/build-mingw" >> "$src/build-mingw.log"
    echo "built $(basename "$src") in $((SECONDS - start)) s" >&2
    touch "$stamp"
}

jpeg_src="$(fetch libjpeg-turbo "$jpeg_v")"
build "$jpeg_src" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF
# Debian's package installs jpegint.h; so does this prefix, for the same code.
cp "$jpeg_src/jpegint.h" "$prefix/include/"

png_src="$(fetch libpng1.6 "$png_v")"
build "$png_src" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF

tiff_src="$(fetch tiff "$tiff_v")"
# win32-io off: TIFFFdOpen then takes a C runtime descriptor, as on Linux.
build "$tiff_src" -DBUILD_SHARED_LIBS=OFF -Dwin32-io=OFF -Djpeg=ON -Dzlib=ON -Dold-jpeg=ON \
    -Djbig=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlerc=OFF -Dlibdeflate=OFF -Dpixarlog=ON \
    -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF

# The licences travel with the program.
mkdir -p "$prefix/licences"
cp "$jpeg_src/LICENSE.md" "$prefix/licences/libjpeg-turbo.md"
cp "$png_src/LICENSE" "$prefix/licences/libpng.txt"
cp "$tiff_src/LICENSE.md" "$prefix/licences/libtiff.md" 2>/dev/null || cp "$tiff_src/COPYRIGHT" "$prefix/licences/libtiff.txt"
cp /usr/share/doc/libz-mingw-w64-dev/copyright "$prefix/licences/zlib.txt"

rm -rf "$work"
touch "$prefix/.complete"
ln -sfn "$key" "$cache/current"
echo "$prefix"

#!/bin/sh
# Makes the 300 x 200 map pictures in this folder, several tiles each, for
# the tests that run whole maps from PNG, JPEG and TIFF files: from the
# OpenStreetMap cut in ../../bmp/osm-300x200-24bpp.ppm (see ../../SOURCES.md),
# with vips (Debian's libvips-tools), never with Tessellor's own code.
# The lossless ones hold exactly that PPM's pixels; the JPEG ones are
# compared with what libjpeg decodes from them.
set -eu
cd "$(dirname "$0")"
src=../../bmp/osm-300x200-24bpp.ppm
vips pngsave "$src" osm-300x200.png --compression 9 --strip
vips pngsave "$src" osm-300x200-interlaced.png --compression 9 --interlace --strip
vips jpegsave "$src" osm-300x200.jpg --Q 90 --strip
vips jpegsave "$src" osm-300x200-progressive.jpg --Q 90 --interlace --strip
vips tiffsave "$src" osm-300x200-tiled-deflate.tif --tile --tile-width 64 --tile-height 64 --compression deflate --strip
vips tiffsave "$src" osm-300x200-strips-lzw.tif --compression lzw --strip
vips tiffsave "$src" osm-300x200-bigtiff-tiled.tif --tile --tile-width 128 --tile-height 128 --compression deflate --bigtiff --strip

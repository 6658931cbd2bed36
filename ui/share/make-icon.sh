#!/bin/sh
# Renders the icon's 48 x 48 PNG from its SVG with vips (libvips-tools).
set -e
cd "$(dirname "$0")"
. ../../scripts/deps.sh
tessellor_install_deps libvips-tools
vips copy tessellor.svg tessellor-48.png

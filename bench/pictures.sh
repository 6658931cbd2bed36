# shellcheck shell=bash
# make_bench_pictures WORKDIR [all]: the benchmark's 16000 x 12000 picture as
# a 24-bit BMP, made from the four real maps in testdata/ (four bands of
# 16000 x 3000, each one map repeated across: scanned historical map,
# rendered OpenStreetMap map, satellite mosaic, nautical chart), and from it
# by vips the baseline JPEG at quality 90 (vips keeps full chroma at 90) the
# JPEG-source figures read; with "all" also the quarter-size BMP (its
# 8000 x 6000 middle). Files already there are kept. Sourced by bench/run.sh
# and bench/jpeg_source.sh, which run from the repository's top.
make_bench_pictures() {  # workdir [all]
    local work=$1 big="$1/map-16000x12000.bmp" small="$1/map-8000x6000.bmp"
    # Debian's ImageMagick policy refuses pictures this large; give it room
    # (the policy file stays as it is).
    mkdir -p "$work/magick"
    cat > "$work/magick/policy.xml" <<'XML'
<policymap>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
  <policy domain="resource" name="area" value="4GP"/>
  <policy domain="resource" name="disk" value="16GiB"/>
</policymap>
XML
    export MAGICK_CONFIGURE_PATH="$work/magick"
    if [ ! -f "$big" ]; then
        /usr/bin/convert \
            \( -size 16000x3000 tile:testdata/schagen-1689-world-2700x1350.jpg \) \
            \( -size 16000x3000 tile:testdata/osm-europe-z6-2048x1536.png \) \
            \( -size 16000x3000 tile:testdata/bluemarble-world-2700x1350.jpg \) \
            \( -size 16000x3000 tile:testdata/noaa-19351-kaumalapau-harbor-2521x2624.png \) \
            -append -type TrueColor "BMP3:$big"
    fi
    if [ "${2:-}" = all ] && [ ! -f "$small" ]; then
        /usr/bin/convert "$big" -crop 8000x6000+4000+3000 +repage -type TrueColor "BMP3:$small"
    fi
    # vips reads its own format fastest; the other formats are written from it.
    local own="$work/map-16000x12000.v"
    [ -f "$own" ] || vips copy "$big" "$own"
    [ -f "$work/map.jpg" ] || vips jpegsave "$own" "$work/map.jpg" --Q 90
}

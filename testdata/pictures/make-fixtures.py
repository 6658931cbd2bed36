#!/usr/bin/python3
"""Makes the picture-reader fixtures in this folder: small PNG, JPEG and TIFF
files of every variant the readers take, each with NAME.ppm beside it, the
24-bit pixels a correct reader gives (binary P6, R G B, top row first).

Every picture is written by an encoder that is not Tessellor's: Pillow
(Debian's python3-pil), vips (libvips-tools), tiffcp and tiffset
(libtiff-tools), cjpeg (libjpeg-turbo-progs). The expected pixels come
  - for opaque 8-bit lossless pictures: from Pillow's decoding;
  - for JPEG: from djpeg with its defaults (libjpeg-turbo), checked against
    Pillow's decoding where Pillow reads the file;
  - for JPEG-compressed TIFF: from Pillow (which decodes it with libtiff and
    libjpeg);
  - for alpha, 16-bit samples, transparent colours, TIFF colour maps,
    min-is-white and CMYK: computed here from the stored samples by the rule
    of pictures/pixel_convert.h, out = round(c * a * 255 / (max * max)), with
    the stored samples read back by a decoder (Pillow or vips) to be sure the
    encoder wrote what was meant.
Files Tessellor must refuse (float, signed, Lab samples) have no .ppm.

Run it from anywhere: /usr/bin/python3 testdata/pictures/make-fixtures.py
(with the argument third-party-tiff: only the odd-depth grey, sparse and
old-style JPEG TIFFs)
Needs: python3-pil, libvips-tools, libtiff-tools, libjpeg-turbo-progs.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
from fractions import Fraction

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
TESTDATA = os.path.dirname(HERE)
W, H = 37, 23  # odd sizes: partial bytes, partial tiles, partial MCUs
TMP = tempfile.mkdtemp(prefix="tessellor-fixtures-")


def run(*args):
    subprocess.run([str(a) for a in args], check=True)


def tmp(name):
    return os.path.join(TMP, name)


def out(name):
    return os.path.join(HERE, name)


def save_ppm(name, width, height, rgb):
    assert len(rgb) == width * height * 3, name
    with open(out(name), "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(bytes(rgb))


def read_pnm(path):
    """A binary PPM or PGM (as djpeg writes grey pictures), as R G B bytes."""
    with open(path, "rb") as f:
        data = f.read()
    parts = data.split(maxsplit=4)
    assert parts[0] in (b"P5", b"P6") and parts[3] == b"255", path
    pixels = parts[4]
    if parts[0] == b"P5":
        pixels = bytes(v for g in pixels for v in (g, g, g))
    return int(parts[1]), int(parts[2]), pixels


def expect_from_pil(picture, name=None):
    """The pixels of an opaque picture as Pillow decodes them."""
    im = Image.open(out(picture))
    im.seek(0)
    rgb = im.convert("RGB")
    save_ppm(name or ppm_name(picture), rgb.width, rgb.height, rgb.tobytes())


def expect_lossless_copy(picture, source):
    """A lossless copy of `source` that Pillow cannot open: its pixels, as
    vips decodes them."""
    run("vips", "rawsave", out(picture), tmp("back.raw"))
    if open(tmp("back.raw"), "rb").read() != source.tobytes():
        sys.exit("vips decodes %s differently from its source" % picture)
    save_ppm(ppm_name(picture), source.width, source.height, source.tobytes())


def ppm_name(picture):
    return os.path.splitext(picture)[0] + ".ppm"


def compose(c, a, m):
    """The documented rule: round(c * a * 255 / (m * m)), never a tie."""
    q = Fraction(c * a * 255, m * m)
    r = int(q + Fraction(1, 2))
    assert q + Fraction(1, 2) != r, "a tie"
    return r


def expect_computed(picture, pixels, kind, m):
    """pixels: rows of tuples of stored samples; kind: grey, grey+alpha, rgb,
    rgba, rgba-premultiplied, cmyk-ink; m: the samples' maximum."""
    rgb = bytearray()
    for p in pixels:
        if kind == "grey":
            v = compose(p[0], m, m)
            rgb += bytes((v, v, v))
        elif kind == "grey+alpha":
            v = compose(p[0], p[1], m)
            rgb += bytes((v, v, v))
        elif kind in ("rgb", "rgba-premultiplied"):
            rgb += bytes(compose(c, m, m) for c in p[:3])
        elif kind == "rgba":
            rgb += bytes(compose(c, p[3], m) for c in p[:3])
        elif kind == "cmyk-ink":
            k = m - p[3]
            rgb += bytes(compose(m - c, k, m) for c in p[:3])
        else:
            raise ValueError(kind)
    save_ppm(ppm_name(picture), W, H, rgb)


# --- sample pictures --------------------------------------------------------

def crop(source, left, top):
    im = Image.open(os.path.join(TESTDATA, source)).convert("RGB")
    return im.crop((left, top, left + W, top + H))


MAP = crop("osm-europe-z6-2048x1536.png", 700, 600)       # flat colours, text
MAP2 = crop("osm-europe-z6-2048x1536.png", 1200, 300)     # a second page
PHOTO = crop("schagen-1689-world-2700x1350.jpg", 1200, 500)  # paper, lines
GREY = MAP.convert("L")


def alpha8(x, y):
    """Transparent at the left, opaque at the right, every value between."""
    if x == 0:
        return 0
    if x == W - 1:
        return 255
    return (x * 7 + y * 13) % 256


def wide(v, x, y, c):
    """An 8-bit sample widened to 16 bits with a low byte that varies, so
    that rounding (not just the high byte) decides the 8-bit value."""
    return v * 256 + (x * 73 + y * 151 + c * 29) % 256


def alpha16(x, y):
    if x == 0:
        return 0
    if x == W - 1:
        return 65535
    return wide(alpha8(x, y), x, y, 3)


def positions():
    return [(x, y) for y in range(H) for x in range(W)]


def rgb16_pixels():
    return [tuple(wide(v, x, y, c) for c, v in enumerate(MAP.getpixel((x, y)))) for x, y in positions()]


def raw16(pixels, path):
    with open(path, "wb") as f:
        for p in pixels:
            f.write(struct.pack("<%dH" % len(p), *p))


def vips_from_raw16(pixels, interpretation, target, *options):
    raw16(pixels, tmp("in.raw"))
    run("vips", "rawload", tmp("in.raw"), tmp("in.v"), W, H, len(pixels[0]), "--format", "ushort")
    run("vips", "copy", tmp("in.v"), tmp("in16.v"), "--interpretation", interpretation)
    if target.endswith(".png"):
        run("vips", "pngsave", tmp("in16.v"), target, "--strip", *options)
    else:
        run("vips", "tiffsave", tmp("in16.v"), target, "--strip", *options)


def vips_samples16(path, bands):
    """The 16-bit samples vips decodes from a file."""
    run("vips", "rawsave", path, tmp("back.raw"))
    data = open(tmp("back.raw"), "rb").read()
    values = struct.unpack("<%dH" % (len(data) // 2), data)
    return [tuple(values[i:i + bands]) for i in range(0, len(values), bands)]


def pil_samples(path):
    im = Image.open(path)
    return [im.getpixel(p) if isinstance(im.getpixel(p), tuple) else (im.getpixel(p),) for p in positions()]


# --- PNG ---------------------------------------------------------------------

def make_png():
    os.makedirs(out("png"), exist_ok=True)
    MAP.convert("1").save(out("png/grey1.png"))
    expect_from_pil("png/grey1.png")
    for bits in (2, 4):
        GREY.save(tmp("grey8.png"))
        run("vips", "pngsave", tmp("grey8.png"), out("png/grey%d.png" % bits), "--bitdepth", bits, "--strip")
        expect_from_pil("png/grey%d.png" % bits)
    GREY.save(out("png/grey8.png"))
    expect_from_pil("png/grey8.png")

    grey16 = [(wide(GREY.getpixel(p), *p, 0),) for p in positions()]
    Image.frombytes("I;16", (W, H), b"".join(struct.pack("<H", v[0]) for v in grey16)).save(out("png/grey16.png"))
    assert [(v,) for v in Image.open(out("png/grey16.png")).getdata()] == grey16
    expect_computed("png/grey16.png", grey16, "grey", 65535)

    la = Image.merge("LA", (GREY, Image.new("L", (W, H))))
    for x, y in positions():
        la.putpixel((x, y), (GREY.getpixel((x, y)), alpha8(x, y)))
    la.save(out("png/grey-alpha8.png"))
    expect_computed("png/grey-alpha8.png", pil_samples(out("png/grey-alpha8.png")), "grey+alpha", 255)

    grey_alpha16 = [(wide(GREY.getpixel(p), *p, 0), alpha16(*p)) for p in positions()]
    vips_from_raw16(grey_alpha16, "grey16", out("png/grey-alpha16.png"))
    assert vips_samples16(out("png/grey-alpha16.png"), 2) == grey_alpha16
    expect_computed("png/grey-alpha16.png", grey_alpha16, "grey+alpha", 65535)

    # A grey that occurs in the picture named transparent (tRNS).
    key = GREY.getpixel((5, 5))
    GREY.save(out("png/grey8-trns.png"), transparency=key)
    expect_computed("png/grey8-trns.png", [(0,) if v == key else (v,) for v in GREY.getdata()], "grey", 255)

    for bits, colours in ((1, 2), (2, 4), (4, 16), (8, 256)):
        MAP.convert("P", palette=Image.ADAPTIVE, colors=colours).save(out("png/palette%d.png" % bits), bits=bits)
        expect_from_pil("png/palette%d.png" % bits)

    # Palette entries of every opacity (tRNS shorter than the palette: the
    # rest are opaque).
    pal = MAP.convert("P", palette=Image.ADAPTIVE, colors=64)
    entries = pal.getpalette()[:64 * 3]
    alphas = bytes((i * 37) % 256 if i % 5 else 0 for i in range(40))
    pal.save(out("png/palette8-trns.png"), transparency=alphas)
    back = Image.open(out("png/palette8-trns.png"))
    assert back.info["transparency"] == alphas
    indices = list(back.getdata())
    rgba = [tuple(entries[3 * i:3 * i + 3]) + (alphas[i] if i < len(alphas) else 255,) for i in indices]
    expect_computed("png/palette8-trns.png", rgba, "rgba", 255)

    MAP.save(out("png/rgb8.png"))
    expect_from_pil("png/rgb8.png")
    key = MAP.getpixel((10, 3))
    MAP.save(out("png/rgb8-trns.png"), transparency=key)
    expect_computed("png/rgb8-trns.png", [(0, 0, 0) if p == key else p for p in MAP.getdata()], "rgb", 255)

    rgb16 = rgb16_pixels()
    vips_from_raw16(rgb16, "rgb16", out("png/rgb16.png"))
    assert vips_samples16(out("png/rgb16.png"), 3) == rgb16
    expect_computed("png/rgb16.png", rgb16, "rgb", 65535)

    rgba = MAP.convert("RGBA")
    for x, y in positions():
        rgba.putpixel((x, y), MAP.getpixel((x, y)) + (alpha8(x, y),))
    rgba.save(out("png/rgba8.png"))
    expect_computed("png/rgba8.png", pil_samples(out("png/rgba8.png")), "rgba", 255)

    rgba16 = [p + (alpha16(x, y),) for p, (x, y) in zip(rgb16, positions())]
    vips_from_raw16(rgba16, "rgb16", out("png/rgba16.png"))
    assert vips_samples16(out("png/rgba16.png"), 4) == rgba16
    expect_computed("png/rgba16.png", rgba16, "rgba", 65535)

    # Interlaced (Adam7): only vips writes them.
    run("vips", "pngsave", out("png/rgb8.png"), out("png/interlaced-rgb8.png"), "--interlace", "--strip")
    expect_from_pil("png/interlaced-rgb8.png")
    run("vips", "pngsave", out("png/rgb8.png"), out("png/interlaced-palette8.png"), "--interlace", "--palette",
        "--strip")
    expect_from_pil("png/interlaced-palette8.png")
    vips_from_raw16(rgba16, "rgb16", out("png/interlaced-rgba16.png"), "--interlace")
    assert vips_samples16(out("png/interlaced-rgba16.png"), 4) == rgba16
    shutil.copy(out("png/rgba16.ppm"), out("png/interlaced-rgba16.ppm"))
    # 3 x 2 pixels: most of the seven passes are empty.
    MAP.convert("L").crop((0, 0, 3, 2)).save(tmp("tiny.png"))
    run("vips", "pngsave", tmp("tiny.png"), out("png/interlaced-grey1-3x2.png"), "--interlace", "--bitdepth", 1,
        "--strip")
    expect_from_pil("png/interlaced-grey1-3x2.png")
    # Wider than libpng's default limit of a million pixels; all black, so
    # it needs no .ppm.
    run("vips", "black", out("png/black-1000001x2.png") + "[bitdepth=1,strip]", 1000001, 2)


# --- JPEG --------------------------------------------------------------------

def expect_from_djpeg(picture):
    """djpeg's pixels (it converts Adobe CMYK as R = C * K / 255, rounded);
    Pillow must agree where it gives RGB itself."""
    with open(tmp("djpeg.pnm"), "wb") as f:
        subprocess.run(["djpeg", "-pnm", out(picture)], stdout=f, check=True)
    width, height, rgb = read_pnm(tmp("djpeg.pnm"))
    save_ppm(ppm_name(picture), width, height, rgb)
    im = Image.open(out(picture))
    if im.mode != "CMYK" and im.convert("RGB").tobytes() != rgb:
        sys.exit("Pillow and djpeg decode %s differently" % picture)


def make_jpeg():
    os.makedirs(out("jpeg"), exist_ok=True)
    PHOTO.convert("L").save(out("jpeg/grey.jpg"), quality=85)
    for name, sampling in (("ycc444", 0), ("ycc422", 1), ("ycc420", 2)):
        PHOTO.save(out("jpeg/%s.jpg" % name), quality=85, subsampling=sampling)
    PHOTO.save(out("jpeg/progressive.jpg"), quality=85, progressive=True)
    PHOTO.convert("L").save(out("jpeg/progressive-grey.jpg"), quality=85, progressive=True)
    # Pillow writes CMYK as Adobe does: inverted, with an APP14 marker.
    PHOTO.convert("CMYK").save(out("jpeg/cmyk.jpg"), quality=85)
    PHOTO.save(tmp("photo.ppm"))
    for name, options in (("ycc440", ["-sample", "1x2"]), ("ycc411", ["-sample", "4x1"]),
                          ("rgb", ["-rgb"]), ("restart", ["-restart", "1"]),
                          ("arithmetic", ["-arithmetic"])):
        run("cjpeg", "-quality", 85, *options, "-outfile", out("jpeg/%s.jpg" % name), tmp("photo.ppm"))
    for name in sorted(os.listdir(out("jpeg"))):
        if name.endswith(".jpg"):
            expect_from_djpeg("jpeg/" + name)


# --- TIFF --------------------------------------------------------------------

def tiffcp(source, target, *options):
    run("tiffcp", *options, source, out(target))


def scale_colour_map_by_257(path):
    """Rewrites a little-endian TIFF's colour map from v * 256 to v * 257 in
    place, byte by byte, as writers that scale to 65535 store it."""
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        assert data[:4] == b"II*\0"
        ifd = struct.unpack_from("<I", data, 4)[0]
        for i in range(struct.unpack_from("<H", data, ifd)[0]):
            tag, kind, count, at = struct.unpack_from("<HHII", data, ifd + 2 + 12 * i)
            if tag == 320:
                assert kind == 3
                for k in range(count):
                    v = struct.unpack_from("<H", data, at + 2 * k)[0]
                    assert v % 256 == 0
                    struct.pack_into("<H", data, at + 2 * k, v // 256 * 257)
        f.seek(0)
        f.write(data)


def make_tiff_palettes():
    # Palette: Pillow writes the colour map as v * 256 (white is 65280);
    # others scale by 257 (white is 65535). Read by the high byte, as Pillow
    # and libtiff's tools read it, both give the 8-bit colours exactly.
    MAP.convert("P", palette=Image.ADAPTIVE, colors=256).save(out("tiff/palette8.tif"), compression="tiff_lzw")
    expect_from_pil("tiff/palette8.tif")
    shutil.copy(out("tiff/palette8.tif"), out("tiff/palette8-scaled-257.tif"))
    scale_colour_map_by_257(out("tiff/palette8-scaled-257.tif"))
    cmap = Image.open(out("tiff/palette8-scaled-257.tif")).tag_v2[320]
    assert max(cmap) > 0 and all(v % 257 == 0 for v in cmap)
    expect_from_pil("tiff/palette8-scaled-257.tif")
    assert open(out(ppm_name("tiff/palette8.tif")), "rb").read() == \
        open(out(ppm_name("tiff/palette8-scaled-257.tif")), "rb").read()


def make_tiff():
    os.makedirs(out("tiff"), exist_ok=True)
    MAP.save(tmp("rgb.tif"))
    # Strips of 5 rows: 23 rows end in a short strip.
    for name, compression in (("none", "none"), ("lzw", "lzw"), ("deflate", "zip"), ("packbits", "packbits")):
        tiffcp(tmp("rgb.tif"), "tiff/strips-%s.tif" % name, "-c", compression, "-r", 5)
        expect_from_pil("tiff/strips-%s.tif" % name)
    tiffcp(tmp("rgb.tif"), "tiff/strips-lzw-predictor.tif", "-c", "lzw:2", "-r", 5)
    expect_from_pil("tiff/strips-lzw-predictor.tif")
    # JPEG in YCbCr 2x2, as tiffcp writes it; and photometric RGB, as Pillow does.
    tiffcp(tmp("rgb.tif"), "tiff/strips-jpeg-ycbcr.tif", "-c", "jpeg:90", "-r", 16)
    expect_from_pil("tiff/strips-jpeg-ycbcr.tif")
    MAP.save(out("tiff/strips-jpeg-rgb.tif"), compression="jpeg", quality=90)
    expect_from_pil("tiff/strips-jpeg-rgb.tif")
    # One strip for the whole picture.
    tiffcp(tmp("rgb.tif"), "tiff/one-strip.tif", "-c", "zip", "-r", H)
    expect_from_pil("tiff/one-strip.tif")

    # Tiles of 16 x 16: 3 x 2 tiles, the last column and row partly outside.
    tiffcp(tmp("rgb.tif"), "tiff/tiled-deflate.tif", "-c", "zip", "-t", "-w", 16, "-l", 16)
    expect_from_pil("tiff/tiled-deflate.tif")
    tiffcp(tmp("rgb.tif"), "tiff/tiled-jpeg-ycbcr.tif", "-c", "jpeg:90", "-t", "-w", 16, "-l", 16)
    expect_from_pil("tiff/tiled-jpeg-ycbcr.tif")
    # Tiles larger than the picture.
    tiffcp(tmp("rgb.tif"), "tiff/tiled-large-tiles.tif", "-c", "lzw", "-t", "-w", 256, "-l", 256)
    expect_from_pil("tiff/tiled-large-tiles.tif")

    tiffcp(tmp("rgb.tif"), "tiff/bigtiff-strips.tif", "-8", "-c", "lzw", "-r", 5)
    expect_from_pil("tiff/bigtiff-strips.tif")
    tiffcp(tmp("rgb.tif"), "tiff/bigtiff-tiled-bigendian.tif", "-8", "-B", "-c", "zip", "-t", "-w", 16, "-l", 16)
    expect_lossless_copy("tiff/bigtiff-tiled-bigendian.tif", MAP)  # Pillow 9.4 reads no big-endian BigTIFF

    # Samples in separate planes, in strips and in tiles.
    tiffcp(tmp("rgb.tif"), "tiff/planes-strips.tif", "-p", "separate", "-c", "lzw", "-r", 5)
    expect_from_pil("tiff/planes-strips.tif")
    tiffcp(tmp("rgb.tif"), "tiff/planes-tiled.tif", "-p", "separate", "-c", "zip", "-t", "-w", 16, "-l", 16)
    expect_from_pil("tiff/planes-tiled.tif")

    # 16 bits: grey from Pillow, RGB from vips; big-endian by tiffcp.
    grey16 = [(wide(GREY.getpixel(p), *p, 0),) for p in positions()]
    Image.frombytes("I;16", (W, H), b"".join(struct.pack("<H", v[0]) for v in grey16)).save(tmp("grey16.tif"))
    tiffcp(tmp("grey16.tif"), "tiff/grey16.tif", "-c", "zip", "-r", 5)
    assert vips_samples16(out("tiff/grey16.tif"), 1) == grey16
    expect_computed("tiff/grey16.tif", grey16, "grey", 65535)
    rgb16 = rgb16_pixels()
    vips_from_raw16(rgb16, "rgb16", tmp("rgb16.tif"))
    tiffcp(tmp("rgb16.tif"), "tiff/rgb16-bigendian.tif", "-B", "-c", "lzw", "-r", 5)
    assert vips_samples16(out("tiff/rgb16-bigendian.tif"), 3) == rgb16
    expect_computed("tiff/rgb16-bigendian.tif", rgb16, "rgb", 65535)
    rgba16 = [p + (alpha16(x, y),) for p, (x, y) in zip(rgb16, positions())]
    vips_from_raw16(rgba16, "rgb16", out("tiff/rgba16-tiled.tif"), "--tile", "--tile-width", 16,
                    "--tile-height", 16, "--compression", "deflate")
    assert vips_samples16(out("tiff/rgba16-tiled.tif"), 4) == rgba16
    expect_computed("tiff/rgba16-tiled.tif", rgba16, "rgba", 65535)

    GREY.save(out("tiff/grey8.tif"))
    expect_from_pil("tiff/grey8.tif")
    # The same bytes tagged min-is-white: 0 is white.
    shutil.copy(out("tiff/grey8.tif"), out("tiff/grey8-min-is-white.tif"))
    run("tiffset", "-s", 262, 0, out("tiff/grey8-min-is-white.tif"))
    expect_computed("tiff/grey8-min-is-white.tif", [(255 - v,) for v in GREY.getdata()], "grey", 255)
    # Bilevel, fax-compressed, min-is-white as fax software writes it.
    MAP.convert("1").save(tmp("bilevel.tif"))
    tiffcp(tmp("bilevel.tif"), "tiff/bilevel-g4.tif", "-c", "g4")
    expect_from_pil("tiff/bilevel-g4.tif")
    shutil.copy(tmp("bilevel.tif"), out("tiff/bilevel-min-is-white.tif"))
    run("tiffset", "-s", 262, 0, out("tiff/bilevel-min-is-white.tif"))
    expect_computed("tiff/bilevel-min-is-white.tif",
                    [(0,) if v else (1,) for v in MAP.convert("1").getdata()], "grey", 1)

    la = Image.merge("LA", (GREY, Image.new("L", (W, H))))
    for x, y in positions():
        la.putpixel((x, y), (GREY.getpixel((x, y)), alpha8(x, y)))
    la.save(out("tiff/grey-alpha8.tif"), compression="tiff_adobe_deflate")
    expect_computed("tiff/grey-alpha8.tif", pil_samples(out("tiff/grey-alpha8.tif")), "grey+alpha", 255)
    # The same samples with the extra one marked "unspecified": not alpha,
    # skipped.
    shutil.copy(out("tiff/grey-alpha8.tif"), out("tiff/grey8-extra-sample.tif"))
    run("tiffset", "-s", 338, 1, 0, out("tiff/grey8-extra-sample.tif"))
    expect_computed("tiff/grey8-extra-sample.tif", [(v,) for v in GREY.getdata()], "grey", 255)

    make_tiff_palettes()

    rgba = MAP.convert("RGBA")
    for x, y in positions():
        rgba.putpixel((x, y), MAP.getpixel((x, y)) + (alpha8(x, y),))
    rgba.save(out("tiff/rgba8.tif"), compression="tiff_lzw")
    samples = pil_samples(out("tiff/rgba8.tif"))
    expect_computed("tiff/rgba8.tif", samples, "rgba", 255)
    # The same samples marked associated (premultiplied) alpha: the colour is
    # taken as it is stored.
    shutil.copy(out("tiff/rgba8.tif"), out("tiff/rgba8-associated.tif"))
    run("tiffset", "-s", 338, 1, 1, out("tiff/rgba8-associated.tif"))
    expect_computed("tiff/rgba8-associated.tif", samples, "rgba-premultiplied", 255)

    # CMYK: ink amounts, not inverted.
    PHOTO.convert("CMYK").save(out("tiff/cmyk8.tif"))
    expect_computed("tiff/cmyk8.tif", pil_samples(out("tiff/cmyk8.tif")), "cmyk-ink", 255)

    # Two pages: only the first is read.
    MAP.save(out("tiff/two-pages.tif"), save_all=True, append_images=[MAP2], compression="tiff_lzw")
    assert Image.open(out("tiff/two-pages.tif")).n_frames == 2
    expect_from_pil("tiff/two-pages.tif")

    # Refused: samples that are no unsigned integers, or no colours we know.
    small = MAP.crop((0, 0, 5, 3))
    small.convert("F").save(out("tiff/refused-float32.tif"))
    small.convert("I").save(out("tiff/refused-int32.tif"))
    Image.new("LAB", small.size, (60, 140, 110)).save(out("tiff/refused-lab.tif"))


def tiff_ifd_entries(data):
    """{tag: (type, count, where the value or its offset is)} of a little-endian
    classic TIFF's first directory."""
    assert data[:4] == b"II*\0"
    ifd = struct.unpack_from("<I", data, 4)[0]
    entries = {}
    for i in range(struct.unpack_from("<H", data, ifd)[0]):
        at = ifd + 2 + 12 * i
        tag, kind, count = struct.unpack_from("<HHI", data, at)
        entries[tag] = (kind, count, at + 8)
    return entries


def grey_n_bit_tiff(path, bits, samples):
    """An uncompressed classic TIFF of W x H grey samples of `bits` bits,
    packed from the most significant bit, each row from a new byte: written
    here by the TIFF 6.0 layout, then rewritten by tiffcp (libtiff)."""
    rows = b""
    for y in range(H):
        acc, count, row = 0, 0, bytearray()
        for x in range(W):
            acc = (acc << bits) | samples[y * W + x]
            count += bits
            while count >= 8:
                count -= 8
                row.append((acc >> count) & 0xFF)
        if count:
            row.append((acc << (8 - count)) & 0xFF)
        rows += bytes(row)
    tags = [(256, 3, W), (257, 3, H), (258, 3, bits), (259, 3, 1), (262, 3, 1), (273, 4, 8),
            (277, 3, 1), (278, 3, H), (279, 4, len(rows)), (284, 3, 1)]
    ifd = 8 + len(rows) + (len(rows) & 1)
    data = b"II*\0" + struct.pack("<I", ifd) + rows + b"\0" * (len(rows) & 1)
    data += struct.pack("<H", len(tags))
    for tag, kind, value in tags:
        data += struct.pack("<HHI", tag, kind, 1) + (struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value))
    data += struct.pack("<I", 0)
    with open(path, "wb") as f:
        f.write(data)


def make_tiff_third_party_kinds():
    """Kinds third-party TIFFs come in: grey of odd depths, sparse tiles as
    GDAL writes them for a Cloud-Optimised GeoTIFF, old-style JPEG."""
    # Grey of n bits: every sample from 0 to 2^n - 1 that fits, expected by
    # the rule round(v * 255 / (2^n - 1)).
    for bits, name, options, white in ((3, "grey3", ("-c", "none"), False),
                                       (6, "grey6", ("-c", "lzw", "-r", "5"), False),
                                       (10, "grey10-tiled", ("-c", "zip", "-t", "-w", "16", "-l", "16"), False),
                                       (12, "grey12", ("-c", "lzw", "-r", "7"), False),
                                       (12, "grey12-min-is-white", ("-c", "none"), True),
                                       (15, "grey15", ("-c", "zip"), False)):
        top = (1 << bits) - 1
        samples = [(x * 2654435761 + y * 40503) % (top + 1) for y in range(H) for x in range(W)]
        samples[0], samples[1] = 0, top
        grey_n_bit_tiff(tmp(name + "-raw.tif"), bits, samples)
        tiffcp(tmp(name + "-raw.tif"), "tiff/%s.tif" % name, *options)
        if white:
            run("tiffset", "-s", 262, 0, out("tiff/%s.tif" % name))
        grey = [(Fraction((top - v) if white else v) * 255 / top) for v in samples]
        save_ppm("tiff/%s.ppm" % name, W, H, [round(g) for g in grey for _ in range(3)])

    # Sparse tiles: offset and byte count 0, read as black.
    MAP.save(tmp("sparse.tif"))
    tiffcp(tmp("sparse.tif"), "tiff/sparse-tiled.tif", "-c", "zip", "-t", "-w", "16", "-l", "16")
    path = out("tiff/sparse-tiled.tif")
    data = bytearray(open(path, "rb").read())
    entries = tiff_ifd_entries(data)
    empty = (1, 3)  # of 3 x 2 tiles: the middle of the top row, the first of the second
    for tag in (324, 325):
        kind, count, where = entries[tag]
        assert kind in (3, 4) and count == 6, (tag, kind, count)
        at = struct.unpack_from("<I", data, where)[0]
        size = 2 if kind == 3 else 4
        for t in empty:
            data[at + size * t:at + size * (t + 1)] = bytes(size)
    open(path, "wb").write(data)
    picture = MAP.copy()
    for t in empty:
        left, top = (t % 3) * 16, (t // 3) * 16
        picture.paste((0, 0, 0), (left, top, min(left + 16, W), min(top + 16, H)))
    save_ppm("tiff/sparse-tiled.ppm", W, H, list(picture.tobytes()))

    # Old-style JPEG: the tag of TIFF 6.0's first JPEG scheme on JPEG data,
    # rewritten in place (tiffset cannot: libtiff then wants the old scheme's
    # own tags).
    tiffcp(tmp("sparse.tif"), "tiff/refused-old-jpeg.tif", "-c", "jpeg")
    path = out("tiff/refused-old-jpeg.tif")
    data = bytearray(open(path, "rb").read())
    kind, count, where = tiff_ifd_entries(data)[259]
    assert kind == 3 and count == 1
    struct.pack_into("<H", data, where, 6)
    open(path, "wb").write(data)


def main():
    only_tiff = sys.argv[1:] == ["third-party-tiff"]  # only those, leaving the rest as they are
    for tool in ("tiffcp", "tiffset") if only_tiff else ("vips", "tiffcp", "tiffset", "cjpeg", "djpeg"):
        if not shutil.which(tool):
            sys.exit("%s is missing: apt-get install libvips-tools libtiff-tools libjpeg-turbo-progs" % tool)
    try:
        if only_tiff:
            make_tiff_third_party_kinds()
            return
        make_png()
        make_jpeg()
        make_tiff()
        make_tiff_third_party_kinds()
    finally:
        shutil.rmtree(TMP)


if __name__ == "__main__":
    main()

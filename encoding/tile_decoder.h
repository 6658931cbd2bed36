#pragma once
// Reads an encoded tile back (for checking maps): whether it is exactly one
// complete image, which format, its size, and its pixels as RGB rows top to
// bottom.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "encoding/compression.h"
#include "platform/error.h"

// What the first bytes announce: the PNG signature, or a JPEG's start-of-image
// marker followed by another marker. False for neither.
bool TileFormatOf(const uint8_t* data, std::size_t size, TTileFormat& format);

// The most bytes a width x height tile can take in `format`: PNG with its 8-bit RGB rows in stored (uncompressed) deflate blocks, split
// into IDAT chunks of at least 4 KiB, with 4 KiB for ancillary chunks; JPEG
// with every coefficient at its longest code and every byte stuffed, with
// 64 KiB for tables and markers. A record claiming more is a broken index,
// refused before a byte of it is read.
uint64_t MaxTileBytes(TTileFormat format, int width, int height);
// In either format.
uint64_t MaxTileBytes(int width, int height);

struct TTileImage {
    bool IsPNG = false;
    int Width = 0;
    int Height = 0;
};

// A complete image that is not of the kind a map's tile is: a PNG other than
// 8-bit truecolour without interlacing, or a JPEG other than a baseline one of
// one scan. Its message says what the image is instead.
class ETileKind : public Exception {
public:
    using Exception::Exception;
};

// Checks that the bytes are exactly one complete image: a PNG from its
// signature through IHDR (first) and every chunk, each with the right CRC, to
// IEND, with nothing after it; or a JPEG from its start-of-image to its
// end-of-image marker, with nothing after it. Reads the size; only when it is
// width x height does it decode every pixel (into `scratch`), so a header
// claiming a huge picture costs no memory. Throws Exception naming what is
// wrong, ETileKind for an image of the wrong kind.
// With `jpegScale` 2, 4 or 8 a JPEG's pixels come at 1/jpegScale of its size
// (libjpeg's DCT scaling, each side rounded up), every check made as ever; a
// PNG's come whole.
TTileImage CheckTileImage(const uint8_t* data, std::size_t size, int width, int height,
                          std::vector<uint8_t>& scratch, int jpegScale = 1);

struct TDecodedTile {
    bool IsPNG = false;
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Rgb;
};

// The same checks, then every pixel whatever the size (up to 4096 a side).
// Throws Exception with the decoder's message when the bytes are no complete
// PNG or JPEG image.
TDecodedTile DecodeTile(const uint8_t* data, std::size_t size);

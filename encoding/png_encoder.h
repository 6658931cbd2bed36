#pragma once
#include "encoding/pngimage.h"
#include "platform/bitmap.h"
#include "platform/streams.h"

// What the PNG tile encoder keeps between tiles: the compressor and the row
// and output buffers. One per thread; it never changes the bytes written.
class TPngEncoderContext {
public:
    TPngWorkspace Workspace;
};

// Appends the tile as a PNG (8-bit truecolour, Sub-filtered rows, zlib level
// 9, chunks IHDR, IDAT, IEND) to `out` at its position, leaving the position
// behind it. Throws Exception on failure.
void EncodeTilePNG(const TBitmap& tile, TMemoryStream& out);
void EncodeTilePNG(const TBitmap& tile, TMemoryStream& out, TPngEncoderContext& context);

#pragma once
// Turns one tile into one encoded image by the compression choice. One
// TTileEncoder per thread: it keeps its compressors and scratch buffers from
// tile to tile, which never changes the bytes.
#include "encoding/compression.h"
#include "encoding/jpeg_encoder.h"
#include "encoding/png_encoder.h"
#include "platform/bitmap.h"
#include "platform/streams.h"

// The smaller of the JPEG and the PNG form of the tile; a tie goes to JPEG.
// The winner's bytes are appended to `out`; both buffers are empty afterwards,
// also when an encoder throws.
TTileFormat EncodeTileAdaptive(const TBitmap& tile, TMemoryStream& out, int quality, TJpegCompressor& jpeg,
                               TPngEncoderContext& png, TMemoryStream& JpegBuffer, TMemoryStream& PngBuffer);

class TTileEncoder {
public:
    explicit TTileEncoder(TCompression compression, TJpegTables tables = TJpegTables::Standard)
        : FCompression(compression), FJpeg(tables)
    {
    }
    // Appends the tile's image to `out`; returns the format written.
    TTileFormat Encode(const TBitmap& tile, int quality, TMemoryStream& out);

private:
    TCompression FCompression;
    TJpegCompressor FJpeg;
    TPngEncoderContext FPng;
    TMemoryStream FJpegBuffer;
    TMemoryStream FPngBuffer;
};

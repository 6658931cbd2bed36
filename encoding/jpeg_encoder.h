#pragma once
#include <memory>

#include "encoding/jpeg_tables.h"
#include "platform/bitmap.h"
#include "platform/streams.h"

struct JpegShim;

// A libjpeg compressor kept from tile to tile; one per thread.
class TJpegCompressor {
public:
    explicit TJpegCompressor(TJpegTables tables = TJpegTables::Standard);
    ~TJpegCompressor();
    TJpegCompressor(const TJpegCompressor&) = delete;
    TJpegCompressor& operator=(const TJpegCompressor&) = delete;

    // Appends a baseline JFIF image of the tile at `quality` (0..100; libjpeg
    // takes below 1 as 1) with the compressor's Huffman tables to `out` at its
    // position. Throws EJPEG.
    void Encode(const TBitmap& tile, int quality, TMemoryStream& out);

private:
    void EncodeFitted(const TBitmap& tile, int quality, TMemoryStream& out);

    JpegShim* FShim;
    TJpegTables FTables;
    TMemoryStream FFile;  // fitted tables: the file with the standard ones
};

// The JPEG tile encoder with a compressor of its own for this call.
void EncodeTileJPEG(const TBitmap& tile, TMemoryStream& out, int quality,
                    TJpegTables tables = TJpegTables::Standard);

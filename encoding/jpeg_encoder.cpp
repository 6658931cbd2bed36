#include "encoding/jpeg_encoder.h"

#include <algorithm>
#include <new>

#include "encoding/jpeg_huffman_fit.h"
#include "encoding/jpeg_shim.h"
#include "platform/error.h"

namespace {

int AppendToStream(void* user, const unsigned char* data, size_t count)
{
    try {
        static_cast<TMemoryStream*>(user)->Write(data, count);
        return 0;
    } catch (...) {
        return 1;  // libjpeg reports it as its file-write error
    }
}

}  // namespace

TJpegCompressor::TJpegCompressor(TJpegTables tables) : FShim(jpeg_shim_create()), FTables(tables)
{
    if (!FShim)
        throw std::bad_alloc();
}

TJpegCompressor::~TJpegCompressor()
{
    jpeg_shim_destroy(FShim);
}

void TJpegCompressor::Encode(const TBitmap& tile, int quality, TMemoryStream& out)
{
    if (FTables == TJpegTables::Optimized) {
        EncodeFitted(tile, quality, out);
        return;
    }
    const int code = jpeg_shim_compress(FShim, tile.Data(), tile.Width(), tile.Height(), tile.Stride(),
                                        quality, AppendToStream, &out);
    if (code != 0)
        throw EJPEG(code);
}

void TJpegCompressor::EncodeFitted(const TBitmap& tile, int quality, TMemoryStream& out)
{
    struct AbortUnfinished {
        JpegShim* Shim;
        bool Finished = false;
        ~AbortUnfinished()
        {
            if (!Finished)
                jpeg_shim_abort(Shim);
        }
    } guard{FShim};
    FFile.Clear();
    const unsigned int* counts = nullptr;
    int code = jpeg_shim_start_fitted(FShim, tile.Data(), tile.Width(), tile.Height(), tile.Stride(), quality,
                                      AppendToStream, &FFile, &counts);
    if (code != 0)
        throw EJPEG(code);
    THuffmanTable tables[4];
    unsigned char bits[4][17] = {};
    unsigned char values[4][256] = {};
    for (int slot = 0; slot < 4; ++slot) {
        tables[slot] = OptimalHuffmanTable(counts + slot * 257);
        std::copy(tables[slot].Bits.begin(), tables[slot].Bits.end(), bits[slot]);
        std::copy(tables[slot].Values.begin(), tables[slot].Values.end(), values[slot]);
    }
    code = jpeg_shim_finish_fitted(FShim, bits, values);
    guard.Finished = true;
    if (code != 0)
        throw EJPEG(code);
    ReplaceHuffmanTables(FFile.Data(), FFile.Size(), tables, out);
}

void EncodeTileJPEG(const TBitmap& tile, TMemoryStream& out, int quality, TJpegTables tables)
{
    TJpegCompressor compressor(tables);
    compressor.Encode(tile, quality, out);
}

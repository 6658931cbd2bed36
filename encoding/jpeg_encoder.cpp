/*
 * Compresses a bitmap tile to JPEG through the C shim and turns its message codes into exceptions.
 * With standard tables the shim's bytes go straight to the caller's stream. With optimized ones a
 * first pass fills a private file and counts symbols, tables are built from the counts, a second
 * pass codes the scan with them, and the finished file is copied to the caller with its table
 * segments replaced. The compressor object owns the shim and reuses it from tile to tile.
 */
#include "encoding/jpeg_encoder.h"

#include <algorithm>
#include <new>

#include <cstdio>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>
#include <jerror.h>

#include "encoding/jpeg_huffman_fit.h"
#include "encoding/jpeg_shim.h"
#include "platform/error.h"

namespace {

// Where libjpeg's bytes go, and whether the stream could not grow.
struct TSink {
    TMemoryStream& Out;
    bool OutOfMemory = false;
};

// Exceptions must not unwind through libjpeg's C frames, so they end here as a non-zero return;
// the flag keeps a memory shortage apart from other failures.
int AppendToStream(void* user, const unsigned char* data, size_t count)
{
    auto* sink = static_cast<TSink*>(user);
    try {
        sink->Out.Write(data, count);
        return 0;
    } catch (const std::bad_alloc&) {
        sink->OutOfMemory = true;
    } catch (...) {
    }
    return 1;  // libjpeg reports it as its file-write error
}

// libjpeg's failure: memory short (its own allocation, or the stream's) is
// std::bad_alloc, which the caller names; the rest EJPEG.
[[noreturn]] void ThrowJpegFailure(int code, const TSink& sink)
{
    if (sink.OutOfMemory || code == JERR_OUT_OF_MEMORY)
        throw std::bad_alloc();
    throw EJPEG(code);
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
    TSink sink{out};
    const int code = jpeg_shim_compress(FShim, tile.Data(), tile.Width(), tile.Height(), tile.Stride(),
                                        quality, AppendToStream, &sink);
    if (code != 0)
        ThrowJpegFailure(code, sink);
}

void TJpegCompressor::EncodeFitted(const TBitmap& tile, int quality, TMemoryStream& out)
{
    // Drops the begun file if anything throws between the two passes, such as the building of a
    // table.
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
    TSink sink{FFile};
    int code = jpeg_shim_start_fitted(FShim, tile.Data(), tile.Width(), tile.Height(), tile.Stride(), quality,
                                      AppendToStream, &sink, &counts);
    if (code != 0)
        ThrowJpegFailure(code, sink);
    THuffmanTable tables[4];
    unsigned char bits[4][17] = {};
    unsigned char values[4][256] = {};
    for (int slot = 0; slot < 4; ++slot) {
        // The slots' counts stand 257 apart, so slot 2, the first AC table, starts at 514.
        tables[slot] = OptimalHuffmanTable(counts + slot * 257);
        std::copy(tables[slot].Bits.begin(), tables[slot].Bits.end(), bits[slot]);
        std::copy(tables[slot].Values.begin(), tables[slot].Values.end(), values[slot]);
    }
    code = jpeg_shim_finish_fitted(FShim, bits, values);
    // Set before the code is looked at, because a failing second pass has already aborted the
    // compressor itself.
    guard.Finished = true;
    if (code != 0)
        ThrowJpegFailure(code, sink);
    ReplaceHuffmanTables(FFile.Data(), FFile.Size(), tables, out);
}

void EncodeTileJPEG(const TBitmap& tile, TMemoryStream& out, int quality, TJpegTables tables)
{
    TJpegCompressor compressor(tables);
    compressor.Encode(tile, quality, out);
}

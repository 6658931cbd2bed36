#include "encoding/jpeg_encoder.h"

#include <new>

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
    if (FTables == TJpegTables::Standard) {
        Compress(tile, quality, out);
        return;
    }
    FStandard.Clear();
    Compress(tile, quality, FStandard);
    FFitter.Fit(FStandard.Data(), FStandard.Size(), out);
}

void TJpegCompressor::Compress(const TBitmap& tile, int quality, TMemoryStream& out)
{
    const int code = jpeg_shim_compress(FShim, tile.Data(), tile.Width(), tile.Height(), tile.Stride(),
                                        quality, AppendToStream, &out);
    if (code != 0)
        throw EJPEG(code);
}

void EncodeTileJPEG(const TBitmap& tile, TMemoryStream& out, int quality, TJpegTables tables)
{
    TJpegCompressor compressor(tables);
    compressor.Encode(tile, quality, out);
}

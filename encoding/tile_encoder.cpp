/*
 * Encodes a tile as JPEG, as PNG, or as both to keep the smaller. A fixed choice writes straight
 * to the output; the adaptive one goes through two scratch streams, which TTileEncoder keeps
 * between tiles.
 */
#include "encoding/tile_encoder.h"

TTileFormat EncodeTileAdaptive(const TBitmap& tile, TMemoryStream& out, int quality, TJpegCompressor& jpeg,
                               TPngEncoderContext& png, TMemoryStream& JpegBuffer, TMemoryStream& PngBuffer)
{
    struct EmptyOnExit {
        TMemoryStream& a;
        TMemoryStream& b;
        ~EmptyOnExit()
        {
            a.Clear();
            b.Clear();
        }
    } emptyOnExit{JpegBuffer, PngBuffer};

    // Bytes left in a buffer by the caller would count in the sizes compared below and be copied
    // out with the winner.
    JpegBuffer.Clear();
    PngBuffer.Clear();
    jpeg.Encode(tile, quality, JpegBuffer);
    EncodeTilePNG(tile, PngBuffer, png);
    const auto jpegSize = static_cast<long long>(JpegBuffer.Size());
    const auto pngSize = static_cast<long long>(PngBuffer.Size());
    const bool pngWins = jpegSize > pngSize;
    const TMemoryStream& winner = pngWins ? PngBuffer : JpegBuffer;
    // The output is first touched here, after both encoders have returned, so a throw from either
    // leaves it unchanged.
    out.Write(winner.Data(), winner.Size());
    return pngWins ? TTileFormat::PNG : TTileFormat::JPEG;
}

TTileFormat TTileEncoder::Encode(const TBitmap& tile, int quality, TMemoryStream& out)
{
    switch (FCompression) {
    case TCompression::JPEG:
        FJpeg.Encode(tile, quality, out);
        return TTileFormat::JPEG;
    case TCompression::PNG:
        EncodeTilePNG(tile, out, FPng);
        return TTileFormat::PNG;
    case TCompression::Adaptive:
        break;
    }
    return EncodeTileAdaptive(tile, out, quality, FJpeg, FPng, FJpegBuffer, FPngBuffer);
}

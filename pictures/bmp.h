#pragma once
// Windows bitmap (BMP) files turned into 24-bit TBitmaps.
//
// Accepted: 1, 4, 8, 16, 24 and 32 bits per pixel; BI_RGB, BI_BITFIELDS (16
// and 32 bits), BI_RLE8 and BI_RLE4; bottom-up and top-down rows; the OS/2
// core header (12 bytes) and the Windows headers of 40, 52, 56, 108 and 124
// bytes. Everything else, and every file whose header does not fit its size,
// throws EInvalidGraphic "Bitmap image is not valid".
//
// The header is parsed on its own so that files can also be read piecewise
// straight from disk: uncompressed ones row by row, run-length encoded ones
// through the index of pictures/bmp_rle.h. Files are opened in one place,
// the run's tile source, which also names the file in the message.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bitmap.h"

// The message of every picture the loader refuses; the file's path is
// added where the file is opened.
inline constexpr const char* kBmpInvalid = "Bitmap image is not valid";

// biCompression values that are decoded.
constexpr uint32_t kBmpRgb = 0;
constexpr uint32_t kBmpRle8 = 1;
constexpr uint32_t kBmpRle4 = 2;
constexpr uint32_t kBmpBitfields = 3;

// The first bytes of a file that always hold everything ParseBmpHeader reads:
// file header, the longest info header and a full 256-entry colour table.
constexpr std::size_t kBmpHeaderMaxBytes = 14 + 124 + 256 * 4;

struct TBmpColor {
    uint8_t Blue = 0;
    uint8_t Green = 0;
    uint8_t Red = 0;
};

// One colour channel of a 16- or 32-bit pixel.
struct TBmpChannel {
    uint32_t Mask = 0;  // 0: the channel is always 0
    int Shift = 0;      // brings the channel's top (at most 8) bits down to bit 0
    // Those bits widened to 8 by bit replication, so that 5 bits give
    // (v << 3) | (v >> 2) and full intensity stays 255.
    std::array<uint8_t, 256> Widen{};
};

struct TBmpHeader {
    int Width = 0;
    int Height = 0;  // always positive; see TopDown
    bool TopDown = false;  // the first stored row is the top row
    int BitCount = 0;
    uint32_t Compression = kBmpRgb;  // kBmpRgb, kBmpRle8, kBmpRle4 or kBmpBitfields
    uint64_t PixelOffset = 0;  // file offset of the pixel data (bfOffBits)
    // Uncompressed: bytes of one stored row, padded to 4 bytes. RLE: 0.
    uint64_t RowStride = 0;
    // Uncompressed: RowStride * Height. RLE: the bytes from PixelOffset to
    // the end of the file, which the stream may not fill.
    uint64_t PixelBytes = 0;
    // 16 and 32 bits: the masks of the file or the BI_RGB defaults (5-5-5,
    // 8-8-8); the alpha or unused bits are ignored.
    TBmpChannel Red, Green, Blue;
    // 1 to 8 bits: always 2^BitCount entries, so that every stored index has
    // one; entries beyond the file's colour table are black.
    std::vector<TBmpColor> Palette;

    bool IsRle() const { return Compression == kBmpRle8 || Compression == kBmpRle4; }
};

// Reads the file header, info header, masks and colour table from `data`,
// the first `size` bytes of a file of `fileSize` bytes (the whole file, or at
// least its first kBmpHeaderMaxBytes), and checks that the pixel data the
// header promises lies in the file: for uncompressed files all Height rows,
// for RLE files a stream long enough to plausibly cover Width x Height.
// Throws EInvalidGraphic "Bitmap image is not valid".
TBmpHeader ParseBmpHeader(const uint8_t* data, std::size_t size, uint64_t fileSize);

// Converts one stored row of an uncompressed bitmap (at least RowStride
// bytes) into Width pixels of blue, green, red at `bgrOut`.
void ConvertBmpRow(const TBmpHeader& header, const uint8_t* storedRow, uint8_t* bgrOut);

// Decodes a whole BMP file held in memory.
// Throws EInvalidGraphic "Bitmap image is not valid".
TBitmap LoadBmpFromMemory(const uint8_t* data, std::size_t size);


#pragma once
// Run-length encoded BMP streams (RLE8, RLE4), decoded a rectangle at a time.
//
// One pass over the stream checks it exactly as a whole decode does and keeps
// the decoder's state at every kRleRowsPerCheckpoint-th row; a rectangle is
// then decoded from the checkpoint at or below its bottom row. Rows are only
// ever entered upwards (end of line, delta), and a pixel is written at most
// once, so resuming from a kept state gives the same pixels as decoding from
// the start: pixels the stream never sets (skipped by a delta, right of an
// end of line, above an end of bitmap) keep colour-table entry 0.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/bitmap.h"
#include "pictures/bmp.h"

// Where the stream's bytes are read from: memory or a file.
class TRleInput {
public:
    virtual ~TRleInput() = default;
    // Points at `count` bytes (at most kRleMaxRead) at `offset` from the start
    // of the stream; the caller asks only for bytes within the header's
    // PixelBytes. May throw when the bytes cannot be had.
    virtual const uint8_t* Bytes(uint64_t offset, std::size_t count) = 0;
};

// The most bytes one step asks for: an absolute run of 255 RLE8 pixels.
inline constexpr std::size_t kRleMaxRead = 255;

class TRleMemoryInput final : public TRleInput {
public:
    explicit TRleMemoryInput(const uint8_t* stream) : FStream(stream) {}
    const uint8_t* Bytes(uint64_t offset, std::size_t) override { return FStream + offset; }

private:
    const uint8_t* FStream;
};

// 16 bytes per checkpoint: one byte per row, and at most 15 rows decoded in
// vain before a rectangle's first row.
inline constexpr int kRleRowsPerCheckpoint = 16;

class TRleIndex {
public:
    // Walks the whole stream of an RLE bitmap's `header`; throws
    // EInvalidGraphic "Bitmap image is not valid" for every stream that
    // LoadBmpFromMemory refuses.
    TRleIndex(const TBmpHeader& header, TRleInput& input);

    // Decodes the rectangle (left, top, width, height), which lies inside the
    // picture, to `out`: rows top to bottom `stride` bytes apart, blue, green,
    // red. Reads only from `input`, so several threads may decode at once,
    // each with an input of its own.
    void ReadRect(const TBmpHeader& header, TRleInput& input, int left, int top, int width, int height,
                  uint8_t* out, std::size_t stride) const;

    std::size_t MemoryBytes() const { return FCheckpoints.capacity() * sizeof(TCheckpoint); }

private:
    // The decoder's state at the first step that reached the checkpoint's row.
    struct TCheckpoint {
        uint64_t Offset;  // within the stream
        uint32_t X;       // at most Width: further right paints nothing
        uint32_t Y;       // rows from the bottom; Height when the stream has ended
    };
    std::vector<TCheckpoint> FCheckpoints;
};

// Decodes a whole stream from its start into `bitmap` (Width x Height).
void DecodeRleBitmap(const TBmpHeader& header, TRleInput& input, TBitmap& bitmap);

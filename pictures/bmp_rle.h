#pragma once
// Run-length encoded BMP streams (RLE8, RLE4), decoded a rectangle at a time.
//
// One pass over the stream checks it exactly as a whole decode does and keeps
// the decoder's state after every kRleStepsPerCheckpoint-th step; a rectangle
// is then decoded row by row, each row from the last checkpoint before the
// rectangle's left edge on it, up to its right edge. The decoder's place (row,
// column) only ever moves up or right (rows are entered upwards by end of line
// and delta), so the checkpoints are in the order of their places, and a pixel
// is written at most once: resuming from a kept state gives the same pixels as
// decoding from the start. Pixels the stream never sets (skipped by a delta,
// right of an end of line, above an end of bitmap) keep colour-table entry 0.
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

// 16 bytes per checkpoint, at most one for every 256 bytes of stream; at most
// 128 steps decoded in vain before each row of a rectangle.
inline constexpr int kRleStepsPerCheckpoint = 128;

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
    // How many checkpoints the index of `header` keeps at most, known before
    // the stream is read; each takes kBytesPerCheckpoint.
    static uint64_t MaxCheckpoints(const TBmpHeader& header);
    static constexpr uint64_t kBytesPerCheckpoint = 16;

private:
    // The decoder's state at the first step that reached the checkpoint's row.
    struct TCheckpoint {
        uint64_t Offset;  // within the stream
        uint32_t X;       // at most Width: further right paints nothing
        uint32_t Y;       // rows from the bottom; Height when the stream has ended
    };
    static_assert(sizeof(TCheckpoint) == kBytesPerCheckpoint);
    std::vector<TCheckpoint> FCheckpoints;
};

// Decodes a whole stream from its start into `bitmap` (Width x Height).
void DecodeRleBitmap(const TBmpHeader& header, TRleInput& input, TBitmap& bitmap);

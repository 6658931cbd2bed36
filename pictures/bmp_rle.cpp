#include "pictures/bmp_rle.h"

#include <algorithm>

#include "platform/error.h"

namespace {

[[noreturn]] void Invalid()
{
    throw EInvalidGraphic(kBmpInvalid);
}

struct TRleState {
    uint64_t Offset = 0;
    uint64_t X = 0;
    uint64_t Y = 0;  // rows from the bottom; Height or more: the stream has ended
};

// Paints nothing: the checking pass.
struct TNoPaint {
    bool Wants(uint64_t) const { return false; }
    void Paint(uint64_t, uint64_t, const uint8_t*, unsigned) {}
    void PaintRun(uint64_t, uint64_t, uint8_t, uint8_t, unsigned) {}
};

// Paints the stream rows [Low, High] (from the bottom) and the columns
// [Left, Right) into `Out`, whose first row is stream row High.
struct TRectPaint {
    const TBmpColor* Palette;
    uint64_t Low, High, Left, Right;
    uint8_t* Out;
    std::size_t Stride;

    bool Wants(uint64_t y) const { return y >= Low && y <= High; }
    void Paint(uint64_t y, uint64_t x, const uint8_t* indices, unsigned count)
    {
        if (x >= Right || x + count <= Left)
            return;
        uint8_t* row = Out + Stride * static_cast<std::size_t>(High - y);
        const uint64_t from = std::max(x, Left);
        const uint64_t to = std::min(x + count, Right);
        uint8_t* p = row + (from - Left) * 3;
        for (uint64_t px = from; px < to; ++px, p += 3) {
            const TBmpColor& c = Palette[indices[px - x]];
            p[0] = c.Blue;
            p[1] = c.Green;
            p[2] = c.Red;
        }
    }
    // A run: colour `even` at its even pixels, `odd` at its odd ones.
    void PaintRun(uint64_t y, uint64_t x, uint8_t even, uint8_t odd, unsigned count)
    {
        if (x >= Right || x + count <= Left)
            return;
        uint8_t* row = Out + Stride * static_cast<std::size_t>(High - y);
        const uint64_t from = std::max(x, Left);
        const uint64_t to = std::min(x + count, Right);
        const TBmpColor colours[2] = {Palette[even], Palette[odd]};
        uint8_t* p = row + (from - Left) * 3;
        for (uint64_t px = from; px < to; ++px, p += 3) {
            const TBmpColor& c = colours[(px - x) & 1];
            p[0] = c.Blue;
            p[1] = c.Green;
            p[2] = c.Red;
        }
    }
};

// One step of the stream: a run, an escape or an absolute run. Returns false,
// leaving the state as it is, once the stream has ended (end of bitmap, above
// the top row, or no more bytes after a full last row). Throws for a stream
// that ends anywhere else or in the middle of a step. Pixels beyond the right
// edge are dropped.
template <class Painter>
bool Step(const TBmpHeader& h, TRleInput& in, TRleState& s, Painter& paint)
{
    const uint64_t width = static_cast<uint32_t>(h.Width);
    const uint64_t height = static_cast<uint32_t>(h.Height);
    const uint64_t n = h.PixelBytes;
    if (s.Y >= height)
        return false;
    if (n - s.Offset < 2) {
        if (s.Offset >= n && s.Y == height - 1 && s.X >= width)
            return false;
        Invalid();
    }
    const bool rle4 = h.Compression == kBmpRle4;
    const uint8_t* op = in.Bytes(s.Offset, 2);
    const unsigned count = op[0];
    const unsigned code = op[1];
    s.Offset += 2;
    uint8_t indices[255];
    if (count > 0) {
        if (s.X < width && paint.Wants(s.Y)) {
            const auto even = static_cast<uint8_t>(rle4 ? code >> 4 : code);
            const auto odd = static_cast<uint8_t>(rle4 ? code & 0x0F : code);
            paint.PaintRun(s.Y, s.X, even, odd, count);
        }
        s.X += count;
        return true;
    }
    switch (code) {
    case 0:  // end of line
        s.X = 0;
        ++s.Y;
        return true;
    case 1:  // end of bitmap
        s.Y = height;
        return false;
    case 2: {  // delta: right, then up
        if (n - s.Offset < 2)
            Invalid();
        const uint8_t* d = in.Bytes(s.Offset, 2);
        s.X += d[0];
        s.Y += d[1];
        s.Offset += 2;
        return true;
    }
    default: {  // absolute run of `code` pixels, padded to a 16-bit word
        const std::size_t bytes = rle4 ? (code + 1) / 2 : code;
        if (n - s.Offset < bytes)
            Invalid();
        if (s.X < width && paint.Wants(s.Y)) {
            const uint8_t* src = in.Bytes(s.Offset, bytes);
            for (unsigned i = 0; i < code; ++i)
                indices[i] = static_cast<uint8_t>(rle4 ? ((i & 1) ? src[i / 2] & 0x0F : src[i / 2] >> 4) : src[i]);
            paint.Paint(s.Y, s.X, indices, code);
        }
        s.X += code;
        s.Offset += std::min<uint64_t>(bytes + (bytes & 1), n - s.Offset);
        return true;
    }
    }
}

void FillRect(const TBmpColor& c, int width, int height, uint8_t* out, std::size_t stride)
{
    for (int y = 0; y < height; ++y) {
        uint8_t* p = out + stride * static_cast<std::size_t>(y);
        for (int x = 0; x < width; ++x, p += 3) {
            p[0] = c.Blue;
            p[1] = c.Green;
            p[2] = c.Red;
        }
    }
}

}  // namespace

TRleIndex::TRleIndex(const TBmpHeader& h, TRleInput& input)
{
    const uint64_t height = static_cast<uint32_t>(h.Height);
    const uint64_t width = static_cast<uint32_t>(h.Width);
    TRleState s;
    auto keep = [&] {
        FCheckpoints.push_back({s.Offset, static_cast<uint32_t>(std::min(s.X, width)),
                                static_cast<uint32_t>(std::min(s.Y, height))});
    };
    keep();
    TNoPaint none;
    for (uint64_t steps = 1; Step(h, input, s, none); ++steps)
        if (steps % kRleStepsPerCheckpoint == 0)
            keep();
    FCheckpoints.shrink_to_fit();
}

uint64_t TRleIndex::MaxCheckpoints(const TBmpHeader& h)
{
    // A step takes at least 2 bytes.
    return h.PixelBytes / 2 / kRleStepsPerCheckpoint + 1;
}

void TRleIndex::ReadRect(const TBmpHeader& h, TRleInput& input, int left, int top, int width, int height,
                         uint8_t* out, std::size_t stride) const
{
    FillRect(h.Palette[0], width, height, out, stride);
    const uint64_t high = static_cast<uint64_t>(h.Height) - 1 - static_cast<uint64_t>(top);
    const uint64_t low = high + 1 - static_cast<uint64_t>(height);
    const uint64_t first = static_cast<uint64_t>(left);
    const uint64_t end = first + static_cast<uint64_t>(width);
    TRectPaint paint{h.Palette.data(), low, high, first, end, out, stride};
    // Outside the rectangle the decoder jumps ahead to the last checkpoint
    // before the next place it paints, (row, first column): the steps it
    // passes over paint only to the left of that place or to the right of the
    // rectangle, so a strip costs its own steps and not the whole row's.
    TRleState s;
    uint64_t soughtY = UINT64_MAX;
    for (;;) {
        if (s.Y < low || s.X < first || s.X >= end) {
            const uint64_t y = s.Y < low ? low : s.X < first ? s.Y : s.Y + 1;
            if (y > high)
                break;
            if (y != soughtY) {  // one search for each place; the rest is at most a checkpoint's steps
                soughtY = y;
                const auto after = std::upper_bound(
                    FCheckpoints.begin(), FCheckpoints.end(), std::pair{y, first},
                    [](const std::pair<uint64_t, uint64_t>& at, const TCheckpoint& c) {
                        return at.first < c.Y || (at.first == c.Y && at.second < c.X);
                    });
                const TCheckpoint& c = *(after - 1);  // the first checkpoint is the stream's start
                if (c.Offset > s.Offset) {
                    s = {c.Offset, c.X, c.Y};
                    continue;
                }
            }
        } else if (s.Y > high) {
            break;
        }
        if (!Step(h, input, s, paint))
            break;
    }
}

void DecodeRleBitmap(const TBmpHeader& h, TRleInput& input, TBitmap& bitmap)
{
    FillRect(h.Palette[0], h.Width, h.Height, bitmap.Data(), bitmap.Stride());
    TRectPaint paint{h.Palette.data(), 0, static_cast<uint64_t>(h.Height) - 1, 0, static_cast<uint64_t>(h.Width),
                     bitmap.Data(), bitmap.Stride()};
    TRleState s;
    while (Step(h, input, s, paint)) {
    }
}

// Source pictures: the whole-file loader, and the streamed paths the tile
// source takes (header from the first bytes, then row by row, or a
// run-length stream through its row index, a rectangle at a time), which
// must accept the same files and give the same pixels.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pictures/bmp.h"
#include "pictures/bmp_rle.h"
#include "platform/error.h"

namespace {

bool RleIndexAccepts(const TBmpHeader& h, const uint8_t* data)
{
    try {
        TRleMemoryInput input(data + h.PixelOffset);
        const TRleIndex index(h, input);
    } catch (const Exception&) {
        return false;
    }
    return true;
}

// Reads the picture through the index in bands of `bandRows` rows, each in a
// left and a right part, and compares every band with the whole decode.
void CompareRleBands(const TBmpHeader& h, const uint8_t* data, const TBitmap& whole, int bandRows)
{
    TRleMemoryInput input(data + h.PixelOffset);
    const TRleIndex index(h, input);  // the whole decode took the stream: so must the index
    const int split = h.Width / 3;
    TBitmap band(h.Width, std::min(bandRows, h.Height));
    for (int top = 0; top < h.Height; top += bandRows) {
        const int rows = std::min(bandRows, h.Height - top);
        if (split > 0)
            index.ReadRect(h, input, 0, top, split, rows, band.Data(), band.Stride());
        index.ReadRect(h, input, split, top, h.Width - split, rows, band.Data() + split * 3, band.Stride());
        if (std::memcmp(band.Data(), whole.Row(top), band.Stride() * static_cast<std::size_t>(rows)) != 0)
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    TBitmap whole;
    try {
        whole = LoadBmpFromMemory(data, size);
    } catch (const Exception&) {
        // Refusal is the expected answer to most inputs; the header alone
        // must still be parsed without faults, and a run-length stream the
        // whole decode refused must be refused by the index too.
        try {
            const TBmpHeader h = ParseBmpHeader(data, std::min(size, kBmpHeaderMaxBytes), size);
            if (h.IsRle() && RleIndexAccepts(h, data))
                __builtin_trap();
        } catch (const Exception&) {
        }
        return 0;
    }
    // The loader took the file, so the streamed header must too: an exception
    // escaping here is a finding.
    const TBmpHeader h = ParseBmpHeader(data, std::min(size, kBmpHeaderMaxBytes), size);
    if (h.Width != whole.Width() || h.Height != whole.Height())
        __builtin_trap();
    if (h.IsRle()) {
        CompareRleBands(h, data, whole, 1 + data[size - 1] % 40);
        return 0;
    }
    std::vector<uint8_t> row(whole.Stride());
    for (int i = 0; i < h.Height; ++i) {
        // The header promised these bytes lie in the file; ASan checks it.
        ConvertBmpRow(h, data + h.PixelOffset + static_cast<uint64_t>(i) * h.RowStride, row.data());
        const int y = h.TopDown ? i : h.Height - 1 - i;
        if (std::memcmp(row.data(), whole.Row(y), row.size()) != 0)
            __builtin_trap();
    }
    return 0;
}

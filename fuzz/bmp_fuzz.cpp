// Source pictures: the whole-file loader, and the streamed path the tile
// source takes (header from the first bytes, then row by row), which must
// accept the same files and give the same pixels.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/bmp.h"
#include "platform/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    TBitmap whole;
    try {
        whole = LoadBmpFromMemory(data, size);
    } catch (const Exception&) {
        // Refusal is the expected answer to most inputs; the header alone
        // must still be parsed without faults.
        try {
            ParseBmpHeader(data, std::min(size, kBmpHeaderMaxBytes), size);
        } catch (const Exception&) {
        }
        return 0;
    }
    // The loader took the file, so the streamed header must too: an exception
    // escaping here is a finding.
    const TBmpHeader h = ParseBmpHeader(data, std::min(size, kBmpHeaderMaxBytes), size);
    if (h.Width != whole.Width() || h.Height != whole.Height())
        __builtin_trap();
    if (h.IsRle())
        return 0;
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

#include "platform/bitmap.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/error.h"

void TBitmap::SetSize(int width, int height)
{
    if (width < 0 || height < 0)
        throw Exception("Bitmap size " + std::to_string(width) + " x " + std::to_string(height) + " is negative");
    const auto bytes = static_cast<unsigned long long>(width) * 3ULL * static_cast<unsigned long long>(height);
    if (bytes > static_cast<unsigned long long>(PTRDIFF_MAX))
        throw Exception("Bitmap size " + std::to_string(width) + " x " + std::to_string(height) + " is too large");
    // The old pixels go first, so that old and new are never held at once;
    // the sizes follow the pixels, so that after bad_alloc the bitmap is an
    // empty one, never one whose sizes promise more than it holds.
    FWidth = 0;
    FHeight = 0;
    std::vector<uint8_t>().swap(FPixels);
    FPixels.assign(static_cast<std::size_t>(bytes), 0);
    FWidth = width;
    FHeight = height;
}

void TBitmap::FillBlack()
{
    std::fill(FPixels.begin(), FPixels.end(), uint8_t{0});
}

void TBitmap::CopyFrom(const TBitmap& src, int srcX, int srcY)
{
    const long long x0 = std::max<long long>(srcX, 0);
    const long long y0 = std::max<long long>(srcY, 0);
    const long long x1 = std::min<long long>(static_cast<long long>(srcX) + FWidth, src.Width());
    const long long y1 = std::min<long long>(static_cast<long long>(srcY) + FHeight, src.Height());
    if (x0 >= x1 || y0 >= y1)
        return;
    const std::size_t bytes = static_cast<std::size_t>(x1 - x0) * 3;
    for (long long y = y0; y < y1; ++y)
        std::memcpy(Row(static_cast<int>(y - srcY)) + static_cast<std::size_t>(x0 - srcX) * 3,
                    src.Row(static_cast<int>(y)) + static_cast<std::size_t>(x0) * 3, bytes);
}

#pragma once
// A 24-bit picture held in memory: rows top to bottom, each pixel blue, green,
// red, rows packed without padding (stride = 3 * width).
#include <cstddef>
#include <cstdint>
#include <vector>

class TBitmap {
public:
    TBitmap() = default;
    TBitmap(int width, int height) { SetSize(width, height); }

    // Resizes to width x height; the pixels become black. Throws Exception
    // when the size is negative or too large to address, std::bad_alloc when
    // memory is short (the bitmap is then 0 x 0).
    void SetSize(int width, int height);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    std::size_t Stride() const { return static_cast<std::size_t>(FWidth) * 3; }

    uint8_t* Row(int y) { return FPixels.data() + Stride() * static_cast<std::size_t>(y); }
    const uint8_t* Row(int y) const { return FPixels.data() + Stride() * static_cast<std::size_t>(y); }
    uint8_t* Data() { return FPixels.data(); }
    const uint8_t* Data() const { return FPixels.data(); }
    std::size_t ByteSize() const { return FPixels.size(); }

    void FillBlack();

    // Copies the rectangle of `src` with top-left (srcX, srcY) and this
    // bitmap's size onto (0,0). Only the part inside `src` is copied; the rest
    // of this bitmap keeps what it held.
    void CopyFrom(const TBitmap& src, int srcX, int srcY);

private:
    int FWidth = 0;
    int FHeight = 0;
    std::vector<uint8_t> FPixels;
};

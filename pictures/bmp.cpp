/*
 * Parses a BMP header into a TBmpHeader and turns stored pixels into rows of blue, green, red.
 * ParseBmpHeader runs the steps in a fixed order: sizes and depth first, then the compression
 * check, then masks or palette, then the test that the pixels fit the file; each step relies on
 * what the earlier ones have refused. ConvertBmpRow therefore does no checking of its own and
 * needs a header that passed. LoadBmpFromMemory joins the two for a whole file and hands
 * run-length streams to DecodeRleBitmap instead.
 */
#include "pictures/bmp.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "pictures/bmp_rle.h"
#include "platform/error.h"

namespace {

// Being noreturn, it can end a branch that leaves variables unset, as for an unknown header size
// in ReadInfoHeader.
[[noreturn]] void Invalid()
{
    throw EInvalidGraphic(kBmpInvalid);
}

// Built byte by byte, so the result depends neither on the host's byte order nor on the alignment
// of `p`.
uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Each byte is widened to unsigned before its shift; a plain int would have the top byte shifted
// into its sign bit. Bytes 28 00 00 00 (hex) give 40.
uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// An overflow counts as a broken header, since a wrapped product could be small enough to pass the
// extent test.
uint64_t CheckedMul(uint64_t a, uint64_t b)
{
    uint64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        Invalid();
    return r;
}

uint64_t CheckedAdd(uint64_t a, uint64_t b)
{
    uint64_t r;
    if (__builtin_add_overflow(a, b, &r))
        Invalid();
    return r;
}

// Masks must be one run of set bits; a gap would make the channel's value
// meaningless. Bits beyond the pixel's size can never be set, so they too
// mean a broken header.
TBmpChannel MakeChannel(uint32_t mask, int bitCount)
{
    TBmpChannel c;
    c.Mask = mask;
    // An absent channel keeps Shift 0 and a table of zeros, so ConvertBmpRow gets 0 for it without
    // a special case.
    if (mask == 0)
        return c;
    if (bitCount == 16 && mask > 0xFFFFu)
        Invalid();
    const int low = std::countr_zero(mask);
    const uint32_t bits = mask >> low;
    // A single run of ones plus 1 is a power of two and shares no bit with the run: 0b111 & 0b1000
    // is 0, while 0b101 & 0b110 is not.
    if ((bits & (bits + 1)) != 0)
        Invalid();
    const int width = std::popcount(bits);
    const int kept = std::min(width, 8);
    // Channels wider than 8 bits lose their lowest bits. Mask 0x3FF00000 has low 20 and width 10,
    // so 8 bits are kept and the shift is 22.
    c.Shift = low + (width - kept);
    for (uint32_t v = 0; v < (1u << kept); ++v) {
        uint32_t out = 0;
        // Repeats the kept bits downwards until all 8 are filled; the cast below drops what sticks
        // out above. With 3 bits the positions are 5, 2 and -1, so 0b101 becomes 0b10110110.
        for (int pos = 8 - kept; pos > -kept; pos -= kept)
            out |= pos >= 0 ? v << pos : v >> -pos;
        c.Widen[v] = static_cast<uint8_t>(out);
    }
    return c;
}

// A run-length stream turns one 2-byte run into at most 255 pixels, so no
// honest stream paints more than 128 pixels per byte. Beyond that a header
// would make a tiny file allocate gigabytes; small pictures are let through
// whatever their stream, as sparse streams (end of bitmap, deltas) are legal.
constexpr uint64_t kRlePixelsPerByte = 128;
constexpr uint64_t kRleFreePixels = uint64_t{1} << 20;

}  // namespace

namespace {

// The header fields that decide everything else.
struct TInfoFields {
    uint32_t InfoSize = 0;
    uint64_t OffBits = 0;
    // Stays 0 for the 12-byte header, which ReadPalette takes as a full table.
    uint32_t ClrUsed = 0;
    unsigned EntrySize = 4;  // bytes of a colour table entry
};

// File header and info header (OS/2 core or Windows): size, depth,
// compression, row order.
TInfoFields ReadInfoHeader(const uint8_t* data, std::size_t size, TBmpHeader& h)
{
    if (size < 18 || data[0] != 'B' || data[1] != 'M')
        Invalid();
    TInfoFields f;
    f.OffBits = Le32(data + 10);
    f.InfoSize = Le32(data + 14);
    int64_t width, height;
    unsigned planes;
    if (f.InfoSize == 12) {
        if (size < 26)
            Invalid();
        width = Le16(data + 18);
        height = Le16(data + 20);
        planes = Le16(data + 22);
        h.BitCount = Le16(data + 24);
        f.EntrySize = 3;
        if (h.BitCount != 1 && h.BitCount != 4 && h.BitCount != 8 && h.BitCount != 24)
            Invalid();
    } else if (f.InfoSize == 40 || f.InfoSize == 52 || f.InfoSize == 56 || f.InfoSize == 108 || f.InfoSize == 124) {
        if (size < 14 + f.InfoSize)
            Invalid();
        // Both sizes are signed here and held in 64 bits, so that negating the lowest 32-bit
        // height below cannot overflow; that height is then refused because it exceeds INT_MAX.
        width = static_cast<int32_t>(Le32(data + 18));
        height = static_cast<int32_t>(Le32(data + 22));
        planes = Le16(data + 26);
        h.BitCount = Le16(data + 28);
        h.Compression = Le32(data + 30);
        f.ClrUsed = Le32(data + 46);
    } else {
        Invalid();
    }
    // Later code subtracts 1 from Height to find the last row, so an empty picture must not get
    // past this point.
    if (planes != 1 || width <= 0 || height == 0)
        Invalid();
    if (height < 0) {
        h.TopDown = true;
        height = -height;
        if (height > INT_MAX)
            Invalid();
    }
    h.Width = static_cast<int>(width);
    h.Height = static_cast<int>(height);
    return f;
}

// Must run after ReadInfoHeader, which sets TopDown, and before ReadPalette, which shifts by
// BitCount and would be undefined for an arbitrary 16-bit value.
void CheckCompression(const TBmpHeader& h)
{
    switch (h.Compression) {
    case kBmpRgb:
        if (h.BitCount != 1 && h.BitCount != 4 && h.BitCount != 8 && h.BitCount != 16 && h.BitCount != 24 &&
            h.BitCount != 32)
            Invalid();
        return;
    case kBmpRle8:
    case kBmpRle4:
        // Run-length streams are defined bottom-up only.
        if (h.BitCount != (h.Compression == kBmpRle8 ? 8 : 4) || h.TopDown)
            Invalid();
        return;
    case kBmpBitfields:
        if (h.BitCount != 16 && h.BitCount != 32)
            Invalid();
        return;
    default:
        Invalid();
    }
}

// 16 and 32 bits: the file's masks or the defaults. Returns where the header
// ends.
uint64_t ReadMasks(const uint8_t* data, std::size_t size, const TInfoFields& f, TBmpHeader& h)
{
    uint64_t headerEnd = 14 + uint64_t{f.InfoSize};
    uint32_t red, green, blue;
    if (h.Compression == kBmpBitfields) {
        // After a 40-byte header the masks follow it; longer headers hold
        // them at the same place.
        if (f.InfoSize == 40)
            headerEnd += 12;
        // The masks end at byte 66 in either layout: 14 + 40 + 12 after a short header, 14 + 52
        // inside the shortest of the longer ones.
        if (size < 14 + 40 + 12)
            Invalid();
        red = Le32(data + 54);
        green = Le32(data + 58);
        blue = Le32(data + 62);
    } else if (h.BitCount == 16) {
        red = 0x7C00, green = 0x03E0, blue = 0x001F;
    } else {
        red = 0xFF0000, green = 0xFF00, blue = 0xFF;
    }
    h.Red = MakeChannel(red, h.BitCount);
    h.Green = MakeChannel(green, h.BitCount);
    h.Blue = MakeChannel(blue, h.BitCount);
    return headerEnd;
}

// 1 to 8 bits: the colour table, always 2^BitCount entries. Returns where the
// table ends.
uint64_t ReadPalette(const uint8_t* data, std::size_t size, const TInfoFields& f, TBmpHeader& h)
{
    const uint64_t headerEnd = 14 + uint64_t{f.InfoSize};
    const uint32_t full = 1u << h.BitCount;
    // A count too large for the depth is cut to the full table. With 8 bits and 16 colours used,
    // 16 entries are read and the other 240 keep their default.
    const uint32_t count = f.ClrUsed == 0 || f.ClrUsed > full ? full : f.ClrUsed;
    const uint64_t tableEnd = headerEnd + uint64_t{count} * f.EntrySize;
    if (tableEnd > size)
        Invalid();
    h.Palette.assign(full, TBmpColor{});
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = data + headerEnd + uint64_t{i} * f.EntrySize;
        h.Palette[i] = TBmpColor{e[0], e[1], e[2]};
    }
    return tableEnd;
}

// The pixel data the header promises must lie in the file.
void CheckExtent(uint64_t fileSize, TBmpHeader& h)
{
    if (h.IsRle()) {
        // Cannot wrap, because ParseBmpHeader has already refused an offset beyond the file's end.
        h.PixelBytes = fileSize - h.PixelOffset;
        const uint64_t pixels = uint64_t{static_cast<uint32_t>(h.Width)} * static_cast<uint32_t>(h.Height);
        // The division guards the product against overflow. A stream of 1000 bytes may claim
        // 1048576 pixels, the free allowance; one of 10000 bytes may claim 1280000.
        const uint64_t bound = h.PixelBytes > UINT64_MAX / kRlePixelsPerByte
                                   ? UINT64_MAX
                                   : std::max(kRleFreePixels, h.PixelBytes * kRlePixelsPerByte);
        if (pixels > bound)
            Invalid();
        return;
    }
    // Rounds the row's bits up to whole 32-bit words: 10 pixels of 24 bits are 240 bits, hence 8
    // words or 32 bytes, of which 30 hold pixels.
    h.RowStride = (uint64_t{static_cast<uint32_t>(h.Width)} * static_cast<uint32_t>(h.BitCount) + 31) / 32 * 4;
    h.PixelBytes = CheckedMul(h.RowStride, static_cast<uint32_t>(h.Height));
    if (CheckedAdd(h.PixelOffset, h.PixelBytes) > fileSize)
        Invalid();
}

}  // namespace

TBmpHeader ParseBmpHeader(const uint8_t* data, std::size_t size, uint64_t fileSize)
{
    // From here on, a bounds check against `size` also holds against the file's size.
    if (size > fileSize)
        size = static_cast<std::size_t>(fileSize);
    TBmpHeader h;
    const TInfoFields f = ReadInfoHeader(data, size, h);
    CheckCompression(h);
    uint64_t headerEnd = 14 + uint64_t{f.InfoSize};
    if (h.BitCount == 16 || h.BitCount == 32)
        headerEnd = ReadMasks(data, size, f, h);
    else if (h.BitCount <= 8)
        headerEnd = ReadPalette(data, size, f, h);
    // Pixels may start later than the header's end, leaving a gap, but not inside the masks or
    // colour table.
    if (headerEnd > size || f.OffBits < headerEnd || f.OffBits > fileSize)
        Invalid();
    h.PixelOffset = f.OffBits;
    CheckExtent(fileSize, h);
    return h;
}

void ConvertBmpRow(const TBmpHeader& header, const uint8_t* storedRow, uint8_t* bgrOut)
{
    const int width = header.Width;
    const TBmpColor* palette = header.Palette.data();
    // Captures the output pointer by reference, so each call also moves it on to the next pixel.
    auto put = [&bgrOut](const TBmpColor& c) {
        bgrOut[0] = c.Blue;
        bgrOut[1] = c.Green;
        bgrOut[2] = c.Red;
        bgrOut += 3;
    };
    switch (header.BitCount) {
    case 1:
        // The leftmost pixel sits in the highest bit: x = 0 shifts by 7, x = 7 by 0. The 4-bit
        // case likewise takes the high half of the byte first.
        for (int x = 0; x < width; ++x)
            put(palette[(storedRow[x >> 3] >> (7 - (x & 7))) & 1]);
        return;
    case 4:
        for (int x = 0; x < width; ++x)
            put(palette[(x & 1) ? storedRow[x >> 1] & 0x0F : storedRow[x >> 1] >> 4]);
        return;
    case 8:
        // The index needs no range check, as the palette has 256 entries at this depth whatever
        // the file supplied.
        for (int x = 0; x < width; ++x)
            put(palette[storedRow[x]]);
        return;
    case 24:
        // The stored order is already blue, green, red; only the pixels are copied, not the row's
        // padding.
        std::memcpy(bgrOut, storedRow, static_cast<std::size_t>(width) * 3);
        return;
    default:
        break;
    }
    const TBmpChannel& r = header.Red;
    const TBmpChannel& g = header.Green;
    const TBmpChannel& b = header.Blue;
    // A shortcut for the default masks: the low three bytes are the channels in output order, and
    // the tables for 8-bit channels would return them unchanged.
    if (header.BitCount == 32 && r.Mask == 0xFF0000 && g.Mask == 0xFF00 && b.Mask == 0xFF) {
        for (int x = 0; x < width; ++x, storedRow += 4, bgrOut += 3) {
            bgrOut[0] = storedRow[0];
            bgrOut[1] = storedRow[1];
            bgrOut[2] = storedRow[2];
        }
        return;
    }
    const int step = header.BitCount / 8;
    for (int x = 0; x < width; ++x, storedRow += step, bgrOut += 3) {
        const uint32_t v = step == 2 ? Le16(storedRow) : Le32(storedRow);
        bgrOut[0] = b.Widen[((v & b.Mask) >> b.Shift) & 0xFF];
        bgrOut[1] = g.Widen[((v & g.Mask) >> g.Shift) & 0xFF];
        bgrOut[2] = r.Widen[((v & r.Mask) >> r.Shift) & 0xFF];
    }
}

TBitmap LoadBmpFromMemory(const uint8_t* data, std::size_t size)
{
    const TBmpHeader h = ParseBmpHeader(data, size, size);
    uint64_t bytes = 0;
    // Tested before the bitmap is made, because the decoded size can far exceed the file's: a
    // 1-bit pixel grows to 24 bits.
    if (__builtin_mul_overflow(uint64_t{static_cast<uint32_t>(h.Width)} * 3, static_cast<uint32_t>(h.Height), &bytes) ||
        bytes > static_cast<uint64_t>(PTRDIFF_MAX))
        Invalid();
    TBitmap bmp(h.Width, h.Height);
    if (h.IsRle()) {
        // The input is given no length; the decoder compares its offsets with PixelBytes before it
        // asks for bytes.
        TRleMemoryInput input(data + h.PixelOffset);
        DecodeRleBitmap(h, input, bmp);
        return bmp;
    }
    const uint8_t* stored = data + h.PixelOffset;
    // Bottom-up files store the last row first: with Height 3, stored rows 0, 1, 2 go to rows 2,
    // 1, 0. CheckExtent has made sure that all of them lie within `data`.
    for (int i = 0; i < h.Height; ++i, stored += h.RowStride)
        ConvertBmpRow(h, stored, bmp.Row(h.TopDown ? i : h.Height - 1 - i));
    return bmp;
}

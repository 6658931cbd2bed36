/*
 * Turns decoded rows of any accepted layout into 24-bit pixels. The constructor checks the layout,
 * works out the stored row's size and, for palettes and lone grey samples of up to 8 bits,
 * precomputes the result of every possible sample value. Convert then either looks pixels up in
 * that table or does the arithmetic sample by sample. Nothing changes after construction, so one
 * converter serves every row of a picture.
 */
#include "pictures/pixel_convert.h"

#include <cstring>

#include "platform/error.h"

namespace {

// The converting loops rely on these rules without checking again. Samples under 8 bits pass only
// as a lone grey or palette sample, so they always go by table and ConvertSamples meets just 8 and
// 16 bits.
bool ValidLayout(const TSampleLayout& l)
{
    const int colour = l.Kind == TColorKind::Rgb ? 3 : l.Kind == TColorKind::Cmyk ? 4 : 1;
    if (l.SamplesPerPixel < colour + (l.HasAlpha ? 1 : 0) || (l.Kind == TColorKind::Cmyk && l.HasAlpha))
        return false;
    // A 16-bit palette must be refused: ConvertIndexed would get 8 / 16 = 0 pixels per byte and
    // divide by it.
    if (l.Bits == 8 || l.Bits == 16)
        return l.Kind != TColorKind::Palette || l.Bits == 8;
    return (l.Bits == 1 || l.Bits == 2 || l.Bits == 4) && l.SamplesPerPixel == 1 &&
           (l.Kind == TColorKind::Grey || l.Kind == TColorKind::Palette);
}

inline uint32_t Sample16(const uint8_t* p, bool bigEndian)
{
    if (bigEndian)
        return static_cast<uint32_t>(p[0]) << 8 | p[1];
    // Copied bytewise because a sample in a row need not be aligned for a 16-bit load.
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

}  // namespace

TPixelConverter::TPixelConverter(const TSampleLayout& layout, int width) : FLayout(layout), FWidth(width)
{
    if (!ValidLayout(layout) || width < 0)
        throw Exception("Pixel conversion: no format stores " + std::to_string(layout.SamplesPerPixel) +
                        " samples of " + std::to_string(layout.Bits) + " bits this way");
    // Counted in 64 bits, since the product can exceed an int, and rounded up to whole bytes: 10
    // pixels of 1 bit take 2 bytes.
    const uint64_t bits = static_cast<uint64_t>(width) * layout.SamplesPerPixel * layout.Bits;
    FInputRowBytes = static_cast<std::size_t>((bits + 7) / 8);

    const bool indexedGrey =
        layout.Kind == TColorKind::Grey && layout.Bits <= 8 && !layout.HasAlpha && layout.SamplesPerPixel == 1;
    FIndexed = layout.Kind == TColorKind::Palette || indexedGrey;
    if (!FIndexed)
        return;
    const uint32_t values = 1u << layout.Bits;
    // One entry for every value the bits can hold, so a lookup needs no bounds check whatever the
    // file stores.
    FTable.assign(std::size_t{3} * values, 0);  // palette indices past the end stay black
    for (uint32_t v = 0; v < values; ++v) {
        uint8_t* entry = &FTable[std::size_t{3} * v];
        if (layout.Kind == TColorKind::Palette) {
            if (v >= layout.Palette.size())
                continue;
            const TPaletteColor& c = layout.Palette[v];
            const uint32_t max = layout.PaletteMax;
            entry[0] = ComposeOverBlack(c.Blue, c.Alpha, max);
            entry[1] = ComposeOverBlack(c.Green, c.Alpha, max);
            entry[2] = ComposeOverBlack(c.Red, c.Alpha, max);
            continue;
        }
        const uint32_t max = values - 1;
        // The transparent colour is compared with the stored value, before any min-is-white
        // inversion. For 2-bit grey, max is 3 and v = 1 gives 85, or 170 when 0 is white.
        const bool transparent = layout.HasTransparentColor && v == layout.TransparentColor[0];
        const uint32_t grey = layout.MinIsWhite ? max - v : v;
        entry[0] = entry[1] = entry[2] = ComposeOverBlack(grey, transparent ? 0 : max, max);
    }
}

void TPixelConverter::Convert(const uint8_t* in, uint8_t* bgr) const
{
    if (FIndexed)
        ConvertIndexed(in, bgr);
    else
        ConvertSamples(in, bgr);
}

void TPixelConverter::ConvertIndexed(const uint8_t* in, uint8_t* bgr) const
{
    const uint8_t* table = FTable.data();
    if (FLayout.Bits == 8) {  // the index is the first sample; the rest are skipped
        const std::size_t spp = static_cast<std::size_t>(FLayout.SamplesPerPixel);
        for (int x = 0; x < FWidth; ++x, bgr += 3)
            std::memcpy(bgr, table + std::size_t{3} * in[spp * static_cast<std::size_t>(x)], 3);
        return;
    }
    const int bits = FLayout.Bits;
    const int perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (int x = 0; x < FWidth; ++x, bgr += 3) {
        // With 2 bits, pixel 5 is the second in byte 1: shift = 8 - 2 * 2 = 4.
        const int shift = 8 - bits * (x % perByte + 1);  // the first pixel in the high bits
        const unsigned v = (in[x / perByte] >> shift) & mask;
        std::memcpy(bgr, table + std::size_t{3} * v, 3);
    }
}

void TPixelConverter::ConvertSamples(const uint8_t* in, uint8_t* bgr) const
{
    const TSampleLayout& l = FLayout;
    const int spp = l.SamplesPerPixel;
    // Without alpha ComposeOverBlack returns an 8-bit sample unchanged, so a plain reordering
    // gives the same result.
    if (l.Bits == 8 && l.Kind == TColorKind::Rgb && !l.HasAlpha && !l.HasTransparentColor) {
        for (int x = 0; x < FWidth; ++x, in += spp, bgr += 3) {  // the common case, kept simple and fast
            bgr[0] = in[2];
            bgr[1] = in[1];
            bgr[2] = in[0];
        }
        return;
    }
    const int bytes = l.Bits / 8;
    const uint32_t max = l.Bits == 16 ? 65535 : 255;
    const int colours = l.Kind == TColorKind::Rgb ? 3 : l.Kind == TColorKind::Cmyk ? 4 : 1;
    uint32_t s[4];
    for (int x = 0; x < FWidth; ++x, in += spp * bytes, bgr += 3) {
        for (int i = 0; i < colours; ++i)
            s[i] = bytes == 1 ? in[i] : Sample16(in + 2 * i, l.BigEndian);
        uint32_t alpha = max;
        // Premultiplied colour keeps alpha at max; applying its alpha again would darken it twice.
        if (l.HasAlpha && !l.Premultiplied)
            alpha = bytes == 1 ? in[colours] : Sample16(in + 2 * colours, l.BigEndian);
        // Matched at full stored depth, so 16-bit colours that differ only in their low bits stay
        // distinct.
        if (l.HasTransparentColor && s[0] == l.TransparentColor[0] &&
            (colours == 1 || (s[1] == l.TransparentColor[1] && s[2] == l.TransparentColor[2])))
            alpha = 0;
        switch (l.Kind) {
        case TColorKind::Grey:
            bgr[0] = bgr[1] = bgr[2] = ComposeOverBlack(l.MinIsWhite ? max - s[0] : s[0], alpha, max);
            break;
        case TColorKind::Rgb:
            bgr[0] = ComposeOverBlack(s[2], alpha, max);
            bgr[1] = ComposeOverBlack(s[1], alpha, max);
            bgr[2] = ComposeOverBlack(s[0], alpha, max);
            break;
        case TColorKind::Cmyk: {
            // Inverted, no ink becomes max and gives white, while full black ink makes s[3] 0 and
            // blanks all three colours.
            if (l.InkCmyk)
                for (int i = 0; i < 4; ++i)
                    s[i] = max - s[i];
            // The inverted black acts as alpha (CMYK with a true alpha is
            // no valid layout: it could not be composed in one rounding).
            bgr[0] = ComposeOverBlack(s[2], s[3], max);
            bgr[1] = ComposeOverBlack(s[1], s[3], max);
            bgr[2] = ComposeOverBlack(s[0], s[3], max);
            break;
        }
        case TColorKind::Palette:
            break;  // converted by table
        }
    }
}

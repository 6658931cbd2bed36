#pragma once
// The one conversion of decoded samples into the tiles' 24-bit pixels, the
// same for every format:
//  - grey gives R = G = B; 1-, 2- and 4-bit grey is scaled to 0..255;
//  - a min-is-white grey sample v becomes max - v, and a CMYK ink sample
//    (not Adobe's inverted form) becomes max - ink, before anything else;
//  - alpha (or a transparent palette entry, or the one colour a PNG names
//    transparent) is composed over black, and samples of more than 8 bits are
//    scaled to 8 in the same step, rounding once: for a colour sample c and
//    alpha a, both 0..max (max = 2^bits - 1),
//        out = round(c * a * 255 / (max * max)),
//    which without alpha (a = max) is round(c * 255 / max), so a 16-bit v
//    gives round(v / 257). max * max is odd, so there is never a tie;
//  - colour already multiplied by alpha (TIFF "associated" alpha) is taken as
//    it is, which is its composition over black: round(c * 255 / max);
//  - CMYK composes its (inverted) ink like alpha: R = round(C' * K' * 255 /
//    (max * max)) with C' = max - cyan, K' = max - black, likewise G from
//    magenta and B from yellow;
//  - colour profiles, gamma and similar tags are ignored.
#include <cstddef>
#include <cstdint>
#include <vector>

enum class TColorKind { Grey, Palette, Rgb, Cmyk };

// A palette entry; Alpha = Max where the format gives none.
struct TPaletteColor {
    uint16_t Red = 0, Green = 0, Blue = 0, Alpha = 0;
};

// How one decoded row is stored.
struct TSampleLayout {
    TColorKind Kind = TColorKind::Rgb;
    int Bits = 8;             // bits per sample: 1, 2 or 4 (one sample a pixel), 8 or 16
    int SamplesPerPixel = 3;  // as stored: colour, then alpha if any, then samples that are skipped
    bool HasAlpha = false;    // the sample after the colour samples is alpha
    bool Premultiplied = false;  // colour is already multiplied by alpha
    bool BigEndian = false;   // 16-bit samples: most significant byte first, else the machine's order
    bool MinIsWhite = false;  // Grey: 0 is white
    bool InkCmyk = false;     // Cmyk: samples are ink amounts (TIFF), not Adobe's inverted form (JPEG)
    // PNG's tRNS for grey and RGB: pixels of exactly these stored samples
    // are transparent (grey uses the first).
    bool HasTransparentColor = false;
    uint16_t TransparentColor[3] = {0, 0, 0};
    // Palette: the entries, each 0..PaletteMax; indices past the end are black.
    std::vector<TPaletteColor> Palette;
    uint32_t PaletteMax = 255;
};

// Converts rows of one layout and width. Throws Exception for a layout no
// format produces (a programming error, not a file's).
class TPixelConverter {
public:
    TPixelConverter(const TSampleLayout& layout, int width);

    // Bytes of one stored row.
    std::size_t InputRowBytes() const { return FInputRowBytes; }
    // Converts one stored row into Width pixels blue, green, red.
    void Convert(const uint8_t* in, uint8_t* bgr) const;

private:
    void ConvertIndexed(const uint8_t* in, uint8_t* bgr) const;
    void ConvertSamples(const uint8_t* in, uint8_t* bgr) const;

    TSampleLayout FLayout;
    int FWidth;
    std::size_t FInputRowBytes;
    bool FIndexed = false;       // palette, or lone grey samples of at most 8 bits: by table
    std::vector<uint8_t> FTable;  // FIndexed: blue, green, red of every stored value
};

// round(c * a * 255 / (max * max)): a colour sample composed over black with
// alpha a and scaled to 8 bits (see above).
inline uint8_t ComposeOverBlack(uint32_t c, uint32_t a, uint32_t max)
{
    const uint64_t square = static_cast<uint64_t>(max) * max;
    return static_cast<uint8_t>((static_cast<uint64_t>(c) * a * 255 + square / 2) / square);
}

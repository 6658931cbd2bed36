/*
 * Tests the BMP decoder along its separate routes: a whole picture from memory or from a file, a
 * header parsed from the first bytes with rows converted one at a time, and run-length streams
 * read in rectangles through an index. Fixture files are compared pixel by pixel with a PPM of the
 * same name; other inputs are described by a layout struct, turned into bytes by one builder and
 * then loaded. Rejection tests turn whatever a call throws into text and compare all of it, so
 * both the exception type and the message count. The rectangle tests take the whole decode as
 * their reference, so an error common to both routes shows only in the fixture tests and the
 * hand-written streams.
 */
#include "pictures/bmp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "generation/tile_source.h"
#include "pictures/bmp_rle.h"
#include "platform/error.h"
#include "platform/streams.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Ends in a slash, so fixture names are appended directly.
const std::string kBmpDir = std::string(TESSELLOR_TESTDATA) + "/bmp/";
const char* const kInvalid = "Bitmap image is not valid";

std::vector<uint8_t> ReadFixture(const std::string& name)
{
    return ReadWholeFile(kBmpDir + name);
}

// What a call throws, as "EInvalidGraphic: <message>" and so on, or "nothing".
std::string Outcome(const std::function<void()>& call)
{
    // The two specific types are caught before std::exception, which would otherwise take any type
    // derived from it and lose the distinction. The "other: " prefix makes an unexpected type
    // visible in the failed comparison. Something not derived from std::exception passes through
    // to the test framework.
    try {
        call();
    } catch (const EInvalidGraphic& e) {
        return std::string("EInvalidGraphic: ") + e.what();
    } catch (const EStreamError& e) {
        return std::string("EStreamError: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    return "nothing";
}

// The decoded bitmap is dropped; only whether and how the load throws matters. A load that
// succeeds gives "nothing", which never equals an expected error.
std::string LoadOutcome(const std::vector<uint8_t>& bytes)
{
    return Outcome([&] { LoadBmpFromMemory(bytes.data(), bytes.size()); });
}

// Compared for equality, so a message with anything added does not match. The tests that open
// files append ": " and the path themselves.
const std::string kInvalidOutcome = std::string("EInvalidGraphic: ") + kInvalid;

// Pixels of a binary PPM, R G B, top row first.
struct TPpm {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Rgb;
};

TPpm ReadPpm(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    TPpm ppm;
    int maxval = 0, consumed = 0;
    // sscanf needs a terminated string and the pixel data is binary, so only the first 64 bytes,
    // or fewer in a shorter file, are copied into one. The whole PPM header must fit in them.
    const std::string head(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 64));
    // %n stores how many characters were read but is not counted in the return value, so 3 means
    // that width, height and maximum were all found.
    if (std::sscanf(head.c_str(), "P6 %d %d %d%n", &ppm.Width, &ppm.Height, &maxval, &consumed) != 3 || maxval != 255)
        throw std::runtime_error("bad PPM " + path);
    // For "P6 300 200 255" followed by a newline, consumed is 14 and the pixels start at 15.
    // Skipping more whitespace would be wrong, because a pixel byte may itself have the value of a
    // space or a newline.
    const std::size_t start = static_cast<std::size_t>(consumed) + 1;  // one whitespace byte
    ppm.Rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
    // The size must match exactly: 300 x 200 needs 180000 bytes. CompareWithPpm indexes Rgb
    // without checks and depends on this.
    if (ppm.Rgb.size() != static_cast<std::size_t>(ppm.Width) * ppm.Height * 3)
        throw std::runtime_error("bad PPM size " + path);
    return ppm;
}

// The first differing pixel as text, or "" when the bitmap equals the PPM.
std::string CompareWithPpm(const TBitmap& bmp, const TPpm& ppm)
{
    // Sizes are compared first because the loop below uses the bitmap's dimensions to index the
    // PPM data.
    if (bmp.Width() != ppm.Width || bmp.Height() != ppm.Height)
        return "size " + std::to_string(bmp.Width()) + "x" + std::to_string(bmp.Height());
    for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x) {
            // The bitmap stores blue, green, red and the PPM red, green, blue, hence the crossed
            // indices 2-0, 1-1 and 0-2. Bitmap rows are reached through Row(), not through a
            // computed offset, so row padding does not matter here.
            const uint8_t* b = bmp.Row(y) + x * 3;
            const uint8_t* r = ppm.Rgb.data() + (static_cast<std::size_t>(y) * ppm.Width + x) * 3;
            if (b[2] != r[0] || b[1] != r[1] || b[0] != r[2])
                return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ")";
        }
    return "";
}

// Writes the lowest byte first: the value 0x0102 with 4 bytes becomes 02 01 00 00. The vector must
// already reach to at + bytes, since nothing is grown here, and bytes must not exceed 4, the size
// of the value.
void PutLe(std::vector<uint8_t>& v, std::size_t at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        v[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A small BMP built field by field; defaults give a valid 1x1 24-bit file.
struct TBmpLayout {
    int32_t Width = 1;
    int32_t Height = 1;
    uint32_t Planes = 1;
    uint32_t BitCount = 24;
    uint32_t Compression = kBmpRgb;
    // 12 selects the old core header with 16-bit sizes; any other value gets the field positions
    // of the 40-byte header.
    uint32_t InfoSize = 40;
    uint32_t ClrUsed = 0;
    std::vector<uint32_t> Masks;    // after a 40-byte header, else at its offset 40
    std::vector<uint8_t> Palette;   // raw table bytes
    // One 24-bit pixel takes 3 bytes and its row is padded to 4.
    std::vector<uint8_t> Pixels = {0, 0, 0, 0};
    std::optional<uint32_t> OffBits;  // default: right after the table
};

// Lays out file header, info header, masks, palette and pixels in that order. Nothing is
// validated, so a layout with contradictory fields yields a file with the same contradictions,
// which the rejection tests rely on.
std::vector<uint8_t> MakeBmp(const TBmpLayout& s)
{
    // The file header takes 14 bytes. Fields that are not written below stay zero, including the
    // extra ones of headers longer than 40 bytes.
    std::vector<uint8_t> v(14 + s.InfoSize, 0);
    v[0] = 'B';
    v[1] = 'M';
    PutLe(v, 14, s.InfoSize, 4);
    // The core header has no fields for compression or colour count, so those two members have no
    // effect at size 12.
    if (s.InfoSize == 12) {
        PutLe(v, 18, static_cast<uint32_t>(s.Width), 2);
        PutLe(v, 20, static_cast<uint32_t>(s.Height), 2);
        PutLe(v, 22, s.Planes, 2);
        PutLe(v, 24, s.BitCount, 2);
    } else {
        PutLe(v, 18, static_cast<uint32_t>(s.Width), 4);
        PutLe(v, 22, static_cast<uint32_t>(s.Height), 4);
        PutLe(v, 26, s.Planes, 2);
        PutLe(v, 28, s.BitCount, 2);
        PutLe(v, 30, s.Compression, 4);
        PutLe(v, 46, s.ClrUsed, 4);
    }
    // Masks go to file offsets 54, 58 and 62 in either case. After a 40-byte header that is the
    // end of the buffer, so it grows by 4 bytes for each mask; a longer header already covers
    // these offsets. Masks must not be combined with a 12-byte header, whose buffer ends at 26.
    for (std::size_t i = 0; i < s.Masks.size(); ++i) {
        if (s.InfoSize == 40)
            v.resize(v.size() + 4);
        PutLe(v, 54 + 4 * i, s.Masks[i], 4);
    }
    v.insert(v.end(), s.Palette.begin(), s.Palette.end());
    // An explicit offset beyond the table fills the gap with zeros. A smaller one changes only the
    // header field: with OffBits = 30 the pixels still follow the table, and the field points into
    // the header.
    const uint32_t offBits = s.OffBits.value_or(static_cast<uint32_t>(v.size()));
    v.resize(std::max<std::size_t>(v.size(), offBits));
    v.insert(v.end(), s.Pixels.begin(), s.Pixels.end());
    // The total size is known only after the pixels are appended, so this field is written late.
    PutLe(v, 2, static_cast<uint32_t>(v.size()), 4);
    PutLe(v, 10, offBits, 4);
    return v;
}

// Each entry becomes blue, green, red and a zero byte, the 4-byte table format of the 40-byte and
// longer headers.
std::vector<uint8_t> Bgr0(std::initializer_list<std::array<uint8_t, 3>> colours)
{
    std::vector<uint8_t> table;
    for (const auto& c : colours)
        table.insert(table.end(), {c[0], c[1], c[2], 0});
    return table;
}

// Blue, green, red of pixel (x, y).
std::array<uint8_t, 3> Pixel(const TBitmap& bmp, int x, int y)
{
    const uint8_t* p = bmp.Row(y) + x * 3;
    return {p[0], p[1], p[2]};
}

TBitmap Load(const std::vector<uint8_t>& bytes)
{
    return LoadBmpFromMemory(bytes.data(), bytes.size());
}

// The process id keeps test processes running at the same time from writing each other's files.
std::string TempPath(const std::string& name)
{
    return (fs::path(::testing::TempDir()) / ("bmp_test_" + std::to_string(::getpid()) + "_" + name)).string();
}

// A run-length encoded picture read through its index, not decoded whole:
// bands of `bandRows` rows (so bands start at every offset from a
// checkpoint), each band in a left and a right part.
TBitmap ReadRleInBands(const std::vector<uint8_t>& file, int bandRows)
{
    const TBmpHeader h = ParseBmpHeader(file.data(), file.size(), file.size());
    // The input begins at the first byte of the stream, not of the file.
    TRleMemoryInput input(file.data() + h.PixelOffset);
    const TRleIndex index(h, input);
    TBitmap picture(h.Width, h.Height);
    // A third of the width puts the seam inside the picture. For widths below 3 the split is 0, so
    // the left part would be empty and is left out, and the right part covers the whole row.
    const int split = h.Width / 3;
    for (int top = 0; top < h.Height; top += bandRows) {
        // The last band may be shorter: 200 rows in bands of 13 leave 5 rows at the end.
        const int rows = std::min(bandRows, h.Height - top);
        uint8_t* at = picture.Row(top);
        if (split > 0)
            index.ReadRect(h, input, 0, top, split, rows, at, picture.Stride());
        // Both parts write into the same picture with its full stride, the right one starting
        // split * 3 bytes further along. Columns exchanged or shifted between the parts therefore
        // show up in the final comparison.
        index.ReadRect(h, input, split, top, h.Width - split, rows, at + split * 3, picture.Stride());
    }
    return picture;
}

// ---- every fixture against its expected pixels ----

std::vector<std::string> FixtureNames()
{
    std::vector<std::string> names;
    // A missing directory gives an empty list, where the iterator would throw while the tests are
    // still being set up.
    if (fs::is_directory(kBmpDir))
        for (const auto& entry : fs::directory_iterator(kBmpDir))
            if (entry.path().extension() == ".bmp")
                names.push_back(entry.path().stem().string());
    // Directory order is unspecified; sorting gives the tests the same order on each run.
    std::sort(names.begin(), names.end());
    return names;
}

class BmpFixture : public ::testing::TestWithParam<std::string> {};

// Large files are not loaded whole but converted row by row, with the header
// parsed from the first bytes only; both paths must give the same pixels.
TEST_P(BmpFixture, DecodesToExpectedPixels)
{
    const std::string bmpPath = kBmpDir + GetParam() + ".bmp";
    const TPpm ppm = ReadPpm(kBmpDir + GetParam() + ".ppm");
    EXPECT_EQ(CompareWithPpm(LoadBmpFile(bmpPath), ppm), "") << "whole file";

    const std::vector<uint8_t> file = ReadWholeFile(bmpPath);
    // Small files may be shorter than the header limit, hence the min. The parser still receives
    // the real file size separately, since it checks that the pixels fit the file.
    const std::vector<uint8_t> head(file.begin(), file.begin() + std::min(file.size(), kBmpHeaderMaxBytes));
    const TBmpHeader h = ParseBmpHeader(head.data(), head.size(), file.size());
    // Run-length rows have no fixed byte length, so a row cannot be found by multiplying a stride.
    // These files are read through the index instead.
    if (h.IsRle()) {
        // Height 1 starts a band at each row, 13 keeps shifting the band starts against any power
        // of two, and 64 lets one band span many rows.
        for (int band : {1, 13, 64})
            EXPECT_EQ(CompareWithPpm(ReadRleInBands(file, band), ppm), "") << "streamed in bands of " << band;
        return;
    }
    TBitmap rows(h.Width, h.Height);
    // Rows are stored bottom first unless the header says top-down. In a bottom-up file of 200
    // rows, stored row 0 goes to picture row 199.
    for (int i = 0; i < h.Height; ++i)
        ConvertBmpRow(h, file.data() + h.PixelOffset + i * h.RowStride, rows.Row(h.TopDown ? i : h.Height - 1 - i));
    EXPECT_EQ(CompareWithPpm(rows, ppm), "") << "row by row";
}

INSTANTIATE_TEST_SUITE_P(Bmp, BmpFixture, ::testing::ValuesIn(FixtureNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // hyphens are replaced. Two fixtures differing only in "-" against
                             // "_" would get the same name.
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// ---- header fields ----

TEST(BmpHeader, ReportsLayoutOfShortPaletteFile)
{
    // With 40 colours the table takes 160 bytes, so the pixels start at 14 + 40 + 160 = 214. A row
    // of 300 one-byte pixels is already a multiple of 4 and needs no padding, which gives 300 *
    // 200 = 60000 bytes.
    const std::vector<uint8_t> file = ReadFixture("osm-300x200-8bpp-clrused40.bmp");
    const TBmpHeader h = ParseBmpHeader(file.data(), kBmpHeaderMaxBytes, file.size());
    EXPECT_EQ(h.Width, 300);
    EXPECT_EQ(h.Height, 200);
    EXPECT_FALSE(h.TopDown);
    EXPECT_EQ(h.BitCount, 8);
    EXPECT_EQ(h.PixelOffset, 214u);
    EXPECT_EQ(h.RowStride, 300u);
    EXPECT_EQ(h.PixelBytes, 60000u);
    // The parsed palette has 256 entries however few the file holds, so any 8-bit index can be
    // looked up. Entry 40 is the first one the file does not supply.
    ASSERT_EQ(h.Palette.size(), 256u);
    const TBmpColor& unused = h.Palette[40];
    EXPECT_EQ(unused.Blue | unused.Green | unused.Red, 0);
}

// The file stores a negative height to mark top-down order. The parser moves the sign into
// TopDown, so code that uses Height never sees a negative value.
TEST(BmpHeader, TopDownHeightIsPositive)
{
    const std::vector<uint8_t> file = ReadFixture("osm-300x200-24bpp-topdown.bmp");
    const TBmpHeader h = ParseBmpHeader(file.data(), file.size(), file.size());
    EXPECT_TRUE(h.TopDown);
    EXPECT_EQ(h.Height, 200);
    EXPECT_EQ(h.RowStride, 900u);
}

// The header bytes alone are not a file: the pixels must fit the real size.
TEST(BmpHeader, ChecksPixelsAgainstFileSize)
{
    const std::vector<uint8_t> file = ReadFixture("osm-300x200-24bpp.bmp");
    EXPECT_EQ(Outcome([&] { ParseBmpHeader(file.data(), kBmpHeaderMaxBytes, file.size() - 1); }), kInvalidOutcome);
}

// ---- truncated files ----

struct TCut {
    const char* File;
    std::size_t Keep;  // bytes kept from the start
    const char* Where;
};

class BmpTruncated : public ::testing::TestWithParam<TCut> {};

TEST_P(BmpTruncated, IsInvalid)
{
    std::vector<uint8_t> bytes = ReadFixture(GetParam().File);
    // Without this, a fixture shorter than Keep would be extended with zeros by resize, and the
    // case would no longer test a cut.
    ASSERT_LT(GetParam().Keep, bytes.size());
    bytes.resize(GetParam().Keep);
    bytes.shrink_to_fit();  // lets ASan see reads past the cut
    EXPECT_EQ(LoadOutcome(bytes), kInvalidOutcome) << GetParam().File << " cut at " << GetParam().Keep << " (" << GetParam().Where << ")";
}

// The "last byte" cuts are one less than the full size. For the plain 8-bit file that is 14 + 40 +
// 256 * 4 + 60000 - 1 = 61077; for the V5 file, 14 + 124 + 180000 - 1 = 180137; for the OS/2 file,
// with a 12-byte header and 3-byte palette entries, 14 + 12 + 768 + 60000 - 1 = 60793. Tests are
// named by index because the descriptions repeat and contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Bmp, BmpTruncated,
    ::testing::Values(TCut{"osm-300x200-8bpp.bmp", 0, "empty"}, TCut{"osm-300x200-8bpp.bmp", 1, "signature"},
                      TCut{"osm-300x200-8bpp.bmp", 10, "file header"}, TCut{"osm-300x200-8bpp.bmp", 14, "no info header"},
                      TCut{"osm-300x200-8bpp.bmp", 17, "header size"}, TCut{"osm-300x200-8bpp.bmp", 30, "info header"},
                      TCut{"osm-300x200-8bpp.bmp", 53, "info header end"}, TCut{"osm-300x200-8bpp.bmp", 600, "palette"},
                      TCut{"osm-300x200-8bpp.bmp", 1077, "palette end"}, TCut{"osm-300x200-8bpp.bmp", 1078, "no pixels"},
                      TCut{"osm-300x200-8bpp.bmp", 30000, "pixels"}, TCut{"osm-300x200-8bpp.bmp", 61077, "last byte"},
                      TCut{"osm-300x200-24bpp-v5header.bmp", 100, "V5 header"},
                      TCut{"osm-300x200-24bpp-v5header.bmp", 180137, "last byte"},
                      TCut{"osm-300x200-os2-8bpp.bmp", 25, "core header"},
                      TCut{"osm-300x200-os2-8bpp.bmp", 500, "3-byte palette"},
                      TCut{"osm-300x200-os2-8bpp.bmp", 60793, "last byte"},
                      TCut{"osm-300x200-16bpp-565-bitfields.bmp", 60, "masks"},
                      TCut{"osm-300x200-16bpp-565-bitfields.bmp", 120065, "last byte"},
                      TCut{"osm-300x200-8bpp-rle8.bmp", 1078, "no stream"},
                      TCut{"osm-300x200-8bpp-rle8.bmp", 1079, "half a run"},
                      TCut{"osm-300x200-8bpp-rle8.bmp", 40000, "stream"},
                      TCut{"osm-300x200-8bpp-rle8-absolute.bmp", 20000, "stream"},
                      TCut{"osm-300x200-4bpp-rle4.bmp", 14000, "stream"}),
    [](const ::testing::TestParamInfo<TCut>& info) { return "Cut" + std::to_string(info.index); });

// ---- headers that lie ----

struct TLie {
    // Also serves as the test name, so it may hold only letters, digits and underscores and must
    // be unique in the list.
    const char* Name;
    // A function, so the bytes are built when the test runs and not while the cases are being
    // registered.
    std::function<std::vector<uint8_t>()> Make;
};

class BmpLyingHeader : public ::testing::TestWithParam<TLie> {};

TEST_P(BmpLyingHeader, IsInvalid)
{
    EXPECT_EQ(LoadOutcome(GetParam().Make()), kInvalidOutcome) << GetParam().Name;
}

// Overwrites bytes of the finished file, so a field can disagree with the real layout. Setting
// InfoSize to 64 in the layout would also make the header that long; patching offset 14 leaves the
// default file at 58 bytes.
std::vector<uint8_t> Patched(TBmpLayout layout, std::size_t at, uint32_t value, int bytes)
{
    std::vector<uint8_t> v = MakeBmp(layout);
    PutLe(v, at, value, bytes);
    return v;
}

// Each case names only the fields it changes; the rest remain those of the valid 1x1 file.
TBmpLayout Layout(std::function<void(TBmpLayout&)> change)
{
    TBmpLayout s;
    change(s);
    return s;
}

const std::vector<uint8_t> kGrey4 = Bgr0({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}});

INSTANTIATE_TEST_SUITE_P(
    Bmp, BmpLyingHeader,
    ::testing::Values(
        TLie{"Signature", [] { return Patched({}, 0, 'B' | ('A' << 8), 2); }},
        TLie{"HugeSize", [] { return MakeBmp(Layout([](TBmpLayout& s) { s.Width = s.Height = 100000; })); }},
        TLie{"MaxSize32Bit", [] {
                 // Rows of 4 * INT32_MAX bytes times INT32_MAX rows come to almost 2^64 bytes,
                 // more than a signed 64-bit number holds, so the size check must not be fooled by
                 // overflow.
                 return MakeBmp(Layout([](TBmpLayout& s) { s.Width = s.Height = INT32_MAX, s.BitCount = 32; }));
             }},
        TLie{"MinHeight", [] { return MakeBmp(Layout([](TBmpLayout& s) { s.Height = INT32_MIN; })); }},
        TLie{"ZeroWidth", [] { return MakeBmp(Layout([](TBmpLayout& s) { s.Width = 0; })); }},
        TLie{"NegativeWidth", [] { return MakeBmp(Layout([](TBmpLayout& s) { s.Width = -1; })); }},
        TLie{"ZeroHeight", [] { return MakeBmp(Layout([](TBmpLayout& s) { s.Height = 0; })); }},
        TLie{"ZeroPlanes", [] { return MakeBmp(Layout([](TBmpLayout& s) { s.Planes = 0; })); }},
        TLie{"TwoPlanes", [] { return MakeBmp(Layout([](TBmpLayout& s) { s.Planes = 2; })); }},
        TLie{"Jpeg", [] { return MakeBmp(Layout([](TBmpLayout& s) { s.BitCount = 0, s.Compression = 4; })); }},
        TLie{"Png", [] { return MakeBmp(Layout([](TBmpLayout& s) { s.BitCount = 0, s.Compression = 5; })); }},
        TLie{"AlphaBitfields", [] { return MakeBmp(Layout([](TBmpLayout& s) { s.BitCount = 32, s.Compression = 6; })); }},
        TLie{"UnknownCompression", [] { return MakeBmp(Layout([](TBmpLayout& s) { s.Compression = 99; })); }},
        TLie{"ZeroBits", [] { return MakeBmp(Layout([](TBmpLayout& s) { s.BitCount = 0; })); }},
        TLie{"TwoBits", [] { return MakeBmp(Layout([](TBmpLayout& s) { s.BitCount = 2, s.Palette = kGrey4; })); }},
        TLie{"SixtyFourBits", [] { return MakeBmp(Layout([](TBmpLayout& s) { s.BitCount = 64; })); }},
        TLie{"Rle8At4Bits", [] {
                 return MakeBmp(Layout([](TBmpLayout& s) { s.BitCount = 4, s.Compression = kBmpRle8, s.Palette = kGrey4; }));
             }},
        TLie{"Rle4At8Bits", [] {
                 return MakeBmp(Layout([](TBmpLayout& s) { s.BitCount = 8, s.Compression = kBmpRle4, s.Palette = kGrey4; }));
             }},
        TLie{"RleTopDown", [] {
                 return MakeBmp(Layout([](TBmpLayout& s) {
                     s.Height = -1, s.BitCount = 8, s.Compression = kBmpRle8, s.Palette = kGrey4, s.ClrUsed = 4;
                     // One pixel and an end of bitmap, a complete stream for a 1x1 picture, so the
                     // negative height is what remains to be rejected.
                     s.Pixels = {1, 0, 0, 1};
                 }));
             }},
        // 6 bytes of stream cannot paint 60000 x 60000 pixels.
        TLie{"RleBomb", [] {
                 return MakeBmp(Layout([](TBmpLayout& s) {
                     s.Width = s.Height = 60000, s.BitCount = 8, s.Compression = kBmpRle8, s.Palette = kGrey4;
                     s.ClrUsed = 4, s.Pixels = {0, 2, 255, 255, 0, 1};
                 }));
             }},
        TLie{"BitfieldsAt24Bits", [] {
                 return MakeBmp(Layout([](TBmpLayout& s) { s.Compression = kBmpBitfields, s.Masks = {0xFF0000, 0xFF00, 0xFF}; }));
             }},
        TLie{"GappedMask", [] {
                 return MakeBmp(Layout([](TBmpLayout& s) {
                     // 0xF0F0 has two separate groups of set bits. The three masks do not overlap,
                     // so the gap alone is at fault.
                     s.BitCount = 16, s.Compression = kBmpBitfields, s.Masks = {0xF0F0, 0x0F00, 0x000F};
                 }));
             }},
        TLie{"MaskBeyond16Bits", [] {
                 return MakeBmp(Layout([](TBmpLayout& s) {
                     // The red mask begins at bit 16, outside a 16-bit pixel.
                     s.BitCount = 16, s.Compression = kBmpBitfields, s.Masks = {0x1F0000, 0x07E0, 0x001F};
                 }));
             }},
        TLie{"MasksMissing", [] {
                 // Three masks need 12 bytes after the header, but only the 4 pixel bytes follow
                 // it.
                 return MakeBmp(Layout([](TBmpLayout& s) { s.BitCount = 32, s.Compression = kBmpBitfields; }));
             }},
        TLie{"OffBitsBeyondFile", [] { return Patched({}, 10, 1000, 4); }},
        TLie{"OffBitsBeyond4GB", [] { return Patched({}, 10, 0xFFFFFFF0, 4); }},
        TLie{"OffBitsInsideHeader", [] { return MakeBmp(Layout([](TBmpLayout& s) { s.OffBits = 30; })); }},
        TLie{"OffBitsInsidePalette", [] {
                 return MakeBmp(Layout([](TBmpLayout& s) {
                     // The table of 4 entries spans offsets 54 to 69, so 62 points at its third
                     // entry.
                     s.BitCount = 8, s.Palette = kGrey4, s.ClrUsed = 4, s.OffBits = 54 + 8;
                 }));
             }},
        TLie{"PaletteLongerThanFile", [] {
                 // ClrUsed stays 0, which for 8 bits means a full table of 256 entries or 1024
                 // bytes; the file has only 16.
                 return MakeBmp(Layout([](TBmpLayout& s) { s.BitCount = 8, s.Palette = kGrey4, s.Pixels.clear(); }));
             }},
        TLie{"HeaderSize64", [] { return Patched({}, 14, 64, 4); }},
        TLie{"HeaderSize0", [] { return Patched({}, 14, 0, 4); }},
        TLie{"HeaderSizeHuge", [] { return Patched({}, 14, 0xFFFFFFFF, 4); }},
        TLie{"CoreHeader32Bits", [] {
                 return MakeBmp(Layout([](TBmpLayout& s) { s.InfoSize = 12, s.BitCount = 32; }));
             }}),
    [](const ::testing::TestParamInfo<TLie>& info) { return std::string(info.param.Name); });

// ---- small pictures built in memory ----

TEST(BmpInMemory, OnePixel)
{
    const TBitmap bmp = Load(MakeBmp(Layout([](TBmpLayout& s) { s.Pixels = {10, 20, 30, 0}; })));
    ASSERT_EQ(bmp.Width(), 1);
    ASSERT_EQ(bmp.Height(), 1);
    EXPECT_EQ(Pixel(bmp, 0, 0), (std::array<uint8_t, 3>{10, 20, 30}));
}

TEST(BmpInMemory, OneRowOfHundredThousand)
{
    TBmpLayout s;
    s.Width = 100000;
    // 300000 bytes is a multiple of 4, so the row needs no padding and the whole vector can be
    // compared.
    s.Pixels.resize(300000);
    // 251 is a prime, so the pattern repeats out of step with 3-byte pixels and power-of-two
    // blocks; a row moved by a pixel or a block would not match.
    for (std::size_t i = 0; i < s.Pixels.size(); ++i)
        s.Pixels[i] = static_cast<uint8_t>(i % 251);
    const TBitmap bmp = Load(MakeBmp(s));
    ASSERT_EQ(bmp.Width(), 100000);
    ASSERT_EQ(bmp.Height(), 1);
    EXPECT_EQ(0, std::memcmp(bmp.Row(0), s.Pixels.data(), s.Pixels.size()));
}

// Indices beyond a short colour table have no colour: black.
TEST(BmpInMemory, IndexBeyondShortPaletteIsBlack)
{
    const TBitmap bmp = Load(MakeBmp(Layout([](TBmpLayout& s) {
        // The pixels are indices 1, 0 and 7, with a fourth byte of padding. The table has two
        // entries, so 7 lies beyond it.
        s.Width = 3, s.BitCount = 8, s.ClrUsed = 2, s.Palette = Bgr0({{1, 2, 3}, {4, 5, 6}}), s.Pixels = {1, 0, 7, 0};
    })));
    EXPECT_EQ(Pixel(bmp, 0, 0), (std::array<uint8_t, 3>{4, 5, 6}));
    EXPECT_EQ(Pixel(bmp, 1, 0), (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(Pixel(bmp, 2, 0), (std::array<uint8_t, 3>{0, 0, 0}));
}

// Masks narrower than 8 bits are widened by repeating their bits, wider ones
// keep their top 8 bits, an empty one gives 0.
struct TMaskCase {
    const char* Name;
    uint32_t BitCount;
    std::vector<uint32_t> Masks;  // red, green, blue
    uint32_t Value;
    std::array<uint8_t, 3> Bgr;
};

class BmpMasks : public ::testing::TestWithParam<TMaskCase> {};

TEST_P(BmpMasks, Widen)
{
    const TMaskCase& c = GetParam();
    TBmpLayout s;
    s.BitCount = c.BitCount;
    s.Compression = kBmpBitfields;
    s.Masks = c.Masks;
    s.Pixels = {0, 0, 0, 0};
    // A 16-bit value fills the first two bytes, and the other two remain as row padding.
    PutLe(s.Pixels, 0, c.Value, static_cast<int>(c.BitCount / 8));
    // At 40 bytes the masks follow the header, at 56 and 124 they lie inside it. The pixel must
    // come out the same.
    for (uint32_t infoSize : {40u, 56u, 124u}) {
        s.InfoSize = infoSize;
        const TBitmap bmp = Load(MakeBmp(s));
        EXPECT_EQ(Pixel(bmp, 0, 0), c.Bgr) << c.Name << ", header " << infoSize;
    }
}

// In "565", 0x8410 holds red 10000, green 100000 and blue 10000. Repeating the bits gives 10000100
// = 0x84 for red and blue and 10000010 = 0x82 for green. In "TenBits", red is 0x2AB, whose top 8
// bits are 0xAA, green is 4, which becomes 1, and blue is 0x3FC, which becomes 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Bmp, BmpMasks,
    ::testing::Values(TMaskCase{"565", 16, {0xF800, 0x07E0, 0x001F}, 0x8410, {0x84, 0x82, 0x84}},
                      TMaskCase{"444", 16, {0x0F00, 0x00F0, 0x000F}, 0x0A5F, {0xFF, 0x55, 0xAA}},
                      TMaskCase{"OneBitRed", 16, {0x8000, 0x00F0, 0x000F}, 0x8000, {0, 0, 0xFF}},
                      TMaskCase{"ZeroMask", 16, {0, 0x00F0, 0x000F}, 0xFFFF, {0xFF, 0xFF, 0}},
                      TMaskCase{"TenBits", 32, {0x3FF00000, 0x000FFC00, 0x000003FF}, 0x2AB013FC, {0xFF, 0x01, 0xAA}},
                      TMaskCase{"TopByte", 32, {0xFF000000, 0x00FF0000, 0x0000FF00}, 0x11223344, {0x33, 0x22, 0x11}}),
    [](const ::testing::TestParamInfo<TMaskCase>& info) { return std::string(info.param.Name); });

// Masks inside a long header only count with BI_BITFIELDS.
TEST(BmpInMemory, HeaderMasksIgnoredWithoutBitfields)
{
    // The masks are in the reverse of the usual order, so applying them would give 3, 2, 1 and the
    // test would notice. The fourth pixel byte does not reach the bitmap.
    const TBitmap bmp = Load(MakeBmp(Layout([](TBmpLayout& s) {
        s.InfoSize = 108, s.BitCount = 32, s.Masks = {0xFF, 0xFF00, 0xFF0000}, s.Pixels = {1, 2, 3, 4};
    })));
    EXPECT_EQ(Pixel(bmp, 0, 0), (std::array<uint8_t, 3>{1, 2, 3}));
}

// ---- run-length streams ----

const std::vector<uint8_t> kRlePalette = Bgr0({{9, 9, 9}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}});

// The bit count follows from the compression and ClrUsed matches the 4-entry table, so the stream
// is the only part a test has to get right or wrong.
TBmpLayout RleSpec(uint32_t compression, int width, int height, std::vector<uint8_t> stream)
{
    TBmpLayout s;
    s.Width = width;
    s.Height = height;
    s.BitCount = compression == kBmpRle8 ? 8 : 4;
    s.Compression = compression;
    s.ClrUsed = 4;
    s.Palette = kRlePalette;
    s.Pixels = std::move(stream);
    return s;
}

// Each pixel's first byte (blue), rows top first: the palette above makes it
// the colour index, 9 for index 0.
std::vector<std::vector<int>> Indices(const TBitmap& bmp)
{
    std::vector<std::vector<int>> rows;
    for (int y = 0; y < bmp.Height(); ++y) {
        rows.emplace_back();
        for (int x = 0; x < bmp.Width(); ++x)
            rows.back().push_back(bmp.Row(y)[x * 3]);
    }
    return rows;
}

using TRows = std::vector<std::vector<int>>;

// After the first line ends the position is column 0 of row 1, counted from the bottom. The delta
// of 1 right and 1 up leads to column 1 of row 2, where the absolute run writes 2 3 2. The
// expected rows are listed top first, so the row painted first comes last.
TEST(BmpRle, EscapesLeaveSkippedPixelsAtIndexZero)
{
    const std::vector<uint8_t> stream = {
        3, 1, 0, 0,           // bottom row: 1 1 1, end of line leaves the last pixel
        0, 2, 1, 1,           // delta: skip the middle row, land at x = 1
        0, 3, 2, 3, 2, 0,     // absolute run of 3, padded to a word
        0, 1};                // end of bitmap
    EXPECT_EQ(Indices(Load(MakeBmp(RleSpec(kBmpRle8, 4, 3, stream)))),
              (TRows{{9, 2, 3, 2}, {9, 9, 9, 9}, {1, 1, 1, 9}}));
}

TEST(BmpRle, RunsPastRightEdgeAreClipped)
{
    // The run of 6 paints 3 pixels and does not wrap into the next row. Of the absolute run's 5
    // pixels only 3 are painted, but all 5 bytes and the pad byte must be consumed, or the
    // following escapes would be read from the wrong place.
    const std::vector<uint8_t> stream = {6, 1, 0, 0, 0, 5, 2, 3, 2, 3, 2, 0, 0, 0, 0, 1};
    EXPECT_EQ(Indices(Load(MakeBmp(RleSpec(kBmpRle8, 3, 2, stream)))), (TRows{{2, 3, 2}, {1, 1, 1}}));
}

TEST(BmpRle, EndOfBitmapLeavesUpperRowsAtIndexZero)
{
    const std::vector<uint8_t> stream = {2, 3, 0, 1};
    EXPECT_EQ(Indices(Load(MakeBmp(RleSpec(kBmpRle8, 2, 3, stream)))), (TRows{{9, 9}, {9, 9}, {3, 3}}));
}

TEST(BmpRle, DeltaAboveTopEndsStream)
{
    // Moving up 5 rows leaves a picture of 2. That is accepted as the end, not reported as an
    // error, and the run behind it is not painted.
    const std::vector<uint8_t> stream = {0, 2, 0, 5, 7, 7};
    EXPECT_EQ(Indices(Load(MakeBmp(RleSpec(kBmpRle8, 2, 2, stream)))), (TRows{{9, 9}, {9, 9}}));
}

TEST(BmpRle, StreamMayEndAfterFullLastRow)
{
    // There is no end marker, yet the stream is valid because the last row is complete. With that
    // row unfinished it is invalid, as the broken streams below show.
    const std::vector<uint8_t> stream = {2, 1, 0, 0, 2, 2};
    EXPECT_EQ(Indices(Load(MakeBmp(RleSpec(kBmpRle8, 2, 2, stream)))), (TRows{{2, 2}, {1, 1}}));
}

TEST(BmpRle, Rle4RunsAlternateNibblesAndPadOddAbsoluteRuns)
{
    // A run alternates the high and low halves of its byte, starting with the high one. Five
    // absolute pixels need three bytes, with the low half of the third unused. The 9 in the result
    // is index 0 seen through the palette.
    const std::vector<uint8_t> stream = {
        3, 0x12,                    // 1 2 1
        0, 5, 0x32, 0x10, 0x30, 0,  // absolute 3 2 1 0 3: three bytes and a pad byte
        0, 1};
    EXPECT_EQ(Indices(Load(MakeBmp(RleSpec(kBmpRle4, 8, 1, stream)))), (TRows{{1, 2, 1, 3, 2, 1, 9, 3}}));
}

TEST(BmpRle, IndexBeyondPaletteIsBlack)
{
    // The result 0 is the black used for a missing colour; index 0 would show as 9, so the two
    // cannot be confused.
    const std::vector<uint8_t> stream = {1, 200, 0, 1};
    EXPECT_EQ(Indices(Load(MakeBmp(RleSpec(kBmpRle8, 1, 1, stream)))), (TRows{{0}}));
}

class BmpRleBroken : public ::testing::TestWithParam<std::vector<uint8_t>> {};

TEST_P(BmpRleBroken, IsInvalid)
{
    std::vector<uint8_t> bytes = MakeBmp(RleSpec(kBmpRle8, 4, 2, GetParam()));
    bytes.shrink_to_fit();
    EXPECT_EQ(LoadOutcome(bytes), kInvalidOutcome);
}

// The picture is 4 x 2, so a full row is a run of 4. The second stream paints just the bottom row
// and has no end of bitmap; the last one stops after 3 of the 4 pixels of the top row.
INSTANTIATE_TEST_SUITE_P(Bmp, BmpRleBroken,
                         ::testing::Values(std::vector<uint8_t>{},                    // no stream
                                           std::vector<uint8_t>{4, 1, 0, 0},          // ends a row early
                                           std::vector<uint8_t>{4, 1, 0},             // half an escape
                                           std::vector<uint8_t>{0, 2, 1},             // half a delta
                                           std::vector<uint8_t>{0, 4, 1, 2, 3},       // short absolute run
                                           std::vector<uint8_t>{4, 1, 0, 0, 3, 2}));  // last row unfinished

// ---- run-length streams read through their index ----

// Builds a stream op by op.
struct TRleStream {
    std::vector<uint8_t> Bytes;
    // The count must be 1 to 255. A count of 0 would be read as an escape, and 256 would be cut to
    // 0.
    TRleStream& Run(int count, int value) { return Put({static_cast<uint8_t>(count), static_cast<uint8_t>(value)}); }
    TRleStream& Eol() { return Put({0, 0}); }
    TRleStream& Eob() { return Put({0, 1}); }
    TRleStream& Delta(int right, int up)
    {
        return Put({0, 2, static_cast<uint8_t>(right), static_cast<uint8_t>(up)});
    }
    // `pixels` pixels stored in `bytes` (two a byte for RLE4), padded to a word.
    TRleStream& Absolute(int pixels, std::vector<uint8_t> bytes)
    {
        // Needs at least 3 pixels, because 0, 1 and 2 after a zero byte mean end of line, end of
        // bitmap and delta.
        Put({0, static_cast<uint8_t>(pixels)});
        if (bytes.size() % 2)
            bytes.push_back(0);
        return Put(bytes);
    }
    TRleStream& Rows(int rows, int width, int value)
    {
        for (int i = 0; i < rows; ++i)
            Run(width, value).Eol();
        return *this;
    }
    // `count` runs of one pixel each, of changing colours; `nibbles` puts
    // the colour in both halves of the byte, for RLE4.
    TRleStream& Singles(int count, bool nibbles = false)
    {
        // The colours cycle through 1, 2, 3, or 0x11, 0x22, 0x33 for RLE4, so starting one pixel
        // off gives a visible difference. Each pixel costs a step of its own, which makes a single
        // row long in steps.
        for (int i = 0; i < count; ++i)
            Run(1, (1 + i % 3) * (nibbles ? 0x11 : 1));
        return *this;
    }
    TRleStream& Put(const std::vector<uint8_t>& bytes)
    {
        Bytes.insert(Bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
};

struct TStreamCase {
    const char* Name;
    uint32_t Compression;
    int Width, Height;
    TRleStream Stream;
};

// The test framework finds this by argument lookup and prints the case name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const TStreamCase& c, std::ostream* os)
{
    *os << c.Name;
}

class BmpRleStreamed : public ::testing::TestWithParam<TStreamCase> {};

// Decoding from a checkpoint must give what decoding from the start gives:
// every band of 1, 3, 17 rows or the rest of the picture, from every row, in
// every column window, through the index in memory and through the file.
TEST_P(BmpRleStreamed, EveryRectangleEqualsTheWholeDecode)
{
    const TStreamCase& c = GetParam();
    const std::vector<uint8_t> file = MakeBmp(RleSpec(c.Compression, c.Width, c.Height, c.Stream.Bytes));
    const TBitmap whole = Load(file);
    const TBmpHeader h = ParseBmpHeader(file.data(), file.size(), file.size());
    TRleMemoryInput input(file.data() + h.PixelOffset);
    const TRleIndex index(h, input);
    const std::string path = TempPath(std::string(c.Name) + ".bmp");
    WriteWholeFile(path, file.data(), file.size());
    const auto source = OpenTileSource(path);
    // The source is already open, and on POSIX an open file stays readable after its name is
    // removed. Removing it here leaves nothing behind when an assertion below ends the test early.
    fs::remove(path);
    // The windows are the full width, all but the outer columns, the last column, a middle column
    // and the middle third. Each must be at least one column wide, so a case needs a width of 3 or
    // more.
    const std::pair<int, int> windows[] = {{0, c.Width},         {1, c.Width - 2},
                                           {c.Width - 1, 1},     {c.Width / 2, 1},
                                           {c.Width / 3, c.Width / 3}};
    for (int top = 0; top < c.Height; ++top)
        for (int rows : {1, 3, 17, c.Height - top})
            for (const auto& [left, width] : windows) {
                // Near the top edge of the stream, where fewer rows remain than the band asks for,
                // the height is cut to what is left.
                rows = std::min(rows, c.Height - top);
                TBitmap expected(width, rows), fromMemory(width, rows), fromFile(width, rows);
                expected.CopyFrom(whole, left, top);
                index.ReadRect(h, input, left, top, width, rows, fromMemory.Data(), fromMemory.Stride());
                source->ReadRect(left, top, width, rows, fromFile.Data(), fromFile.Stride());
                // ASSERT stops at the first rectangle that differs; with so many combinations, one
                // fault would otherwise produce a flood of failures.
                ASSERT_EQ(Indices(fromMemory), Indices(expected)) << "rows " << top << "+" << rows << ", columns "
                                                                  << left << "+" << width;
                ASSERT_EQ(Indices(fromFile), Indices(expected)) << "rows " << top << "+" << rows << ", columns "
                                                                << left << "+" << width;
            }
}

// Several streams end by leaving the picture. In "DeltaLandsOnACheckpointRow", 15 rows and a delta
// lead to row 16, and 22 more to row 39; the last delta then steps to row 40 of a 40-row picture,
// so the final run is not painted. In "CheckpointsInsideRows" the delta moves from column 250 of
// row 1 to column 290 of row 2, where 300 single pixels reach column 590 and the run of 30 is
// clipped at 600.
INSTANTIATE_TEST_SUITE_P(
    Bmp, BmpRleStreamed,
    ::testing::Values(
        // Checkpoints every 16 rows: deltas jump over rows 16 and 32 and land
        // mid-row; the stream ends with end of bitmap at row 35.
        TStreamCase{"DeltasOverCheckpoints", kBmpRle8, 6, 40,
                    TRleStream().Run(3, 1).Delta(2, 20).Run(4, 2).Eol().Absolute(3, {1, 2, 3}).Delta(1, 12).Run(2, 3)
                        .Eol().Rows(2, 6, 1).Run(1, 2).Eob()},
        TStreamCase{"DeltaLandsOnACheckpointRow", kBmpRle8, 6, 40,
                    TRleStream().Rows(15, 6, 2).Run(2, 1).Delta(3, 1).Run(5, 3).Eol().Rows(22, 6, 1).Run(6, 2)
                        .Delta(0, 1).Run(6, 3)},
        TStreamCase{"EarlyEndOfBitmap", kBmpRle8, 5, 40, TRleStream().Rows(9, 5, 3).Run(2, 1).Eob()},
        TStreamCase{"DeltaAboveTheTop", kBmpRle8, 5, 40, TRleStream().Rows(31, 5, 2).Run(1, 3).Delta(0, 50).Run(5, 1)},
        // Far beyond the right edge when the delta crosses a checkpoint: the
        // rest of that row stays blank.
        TStreamCase{"PastTheRightEdgeIntoACheckpoint", kBmpRle8, 5, 40,
                    TRleStream().Run(200, 1).Run(200, 2).Delta(9, 16).Run(3, 3).Eol().Rows(22, 5, 2).Run(5, 1).Eol()
                        .Eob()},
        TStreamCase{"StreamEndsAfterAFullLastRow", kBmpRle8, 4, 33, TRleStream().Rows(32, 4, 1).Run(4, 2)},
        TStreamCase{"Rle4OddRunsAndDeltas", kBmpRle4, 7, 37,
                    TRleStream().Absolute(5, {0x12, 0x31, 0x20}).Run(3, 0x23).Eol().Delta(3, 17).Absolute(3, {0x31, 0x20})
                        .Run(1, 0x11).Eol().Rows(10, 7, 0x12).Delta(1, 2).Run(7, 0x33).Eol().Rows(4, 7, 0x21).Eob()},
        // Rows of hundreds of steps, so checkpoints fall inside rows: a strip
        // starts from one left of its edge, also across a delta and past the
        // right edge.
        TStreamCase{"CheckpointsInsideRows", kBmpRle8, 600, 6,
                    TRleStream().Singles(600).Eol().Singles(250).Delta(40, 1).Singles(300).Run(30, 4).Eol()
                        .Singles(100).Run(255, 2).Singles(300).Eol().Singles(599).Eob()},
        TStreamCase{"Rle4CheckpointsInsideRows", kBmpRle4, 500, 4,
                    TRleStream().Singles(500, true).Eol().Singles(130, true).Delta(200, 2).Singles(170, true).Eol()
                        .Singles(400, true)}),
    [](const ::testing::TestParamInfo<TStreamCase>& info) { return std::string(info.param.Name); });

// The index keeps one checkpoint of 16 bytes for every 128 steps: at most
// one for 256 bytes of stream.
TEST(BmpRle, IndexTakesAboutAByteARow)
{
    // Each row is a run and an end of line, so 999 rows and a final run make 1999 steps. At 128
    // steps a checkpoint that is about 16 checkpoints, or 256 bytes, well under the first limit.
    const std::vector<uint8_t> file = MakeBmp(RleSpec(kBmpRle8, 3, 1000, TRleStream().Rows(999, 3, 1).Run(3, 2).Bytes));
    const TBmpHeader h = ParseBmpHeader(file.data(), file.size(), file.size());
    TRleMemoryInput input(file.data() + h.PixelOffset);
    const TRleIndex index(h, input);
    EXPECT_LE(index.MemoryBytes(), 1000u + 16u);
    // MaxCheckpoints needs only the header, so the memory can be bounded before an index is built;
    // the finished index must stay within that bound.
    EXPECT_LE(index.MemoryBytes(), TRleIndex::MaxCheckpoints(h) * TRleIndex::kBytesPerCheckpoint);
}

// ---- files on disk, opened where the run and the picker open them ----

TEST(BmpFile, MissingFileNamesPath)
{
    const std::string path = TempPath("missing.bmp");
    EXPECT_EQ(Outcome([&] { OpenTileSource(path); }),
              "EStreamError: Cannot open file \"" + path + "\". No such file or directory");
}

TEST(BmpFile, DirectoryCannotBeRead)
{
    const std::string path = ::testing::TempDir();
    EXPECT_EQ(Outcome([&] { OpenTileSource(path); }),
              "EStreamError: Cannot open file \"" + path + "\". It is a folder, not a file");
}

TEST(BmpFile, InvalidFileNamesPath)
{
    const std::string path = TempPath("invalid.bmp");
    // Three planes are invalid, while the rest of the file is the valid default.
    const std::vector<uint8_t> bytes = MakeBmp(Layout([](TBmpLayout& s) { s.Planes = 3; }));
    WriteWholeFile(path, bytes.data(), bytes.size());
    const std::string outcome = Outcome([&] { OpenTileSource(path); });
    // Outcome has already caught the exception, so the file is removed before the result is
    // checked.
    fs::remove(path);
    // Opening by path adds ": " and the path to the message that loading from memory gives alone.
    EXPECT_EQ(outcome, kInvalidOutcome + ": " + path);
}

TEST(BmpFile, EmptyFileIsInvalid)
{
    const std::string path = TempPath("empty.bmp");
    // Writing zero bytes creates a file that exists but is empty. It must be reported as an
    // invalid picture, not as a file that cannot be opened.
    WriteWholeFile(path, "", 0);
    const std::string outcome = Outcome([&] { OpenTileSource(path); });
    fs::remove(path);
    EXPECT_EQ(outcome, kInvalidOutcome + ": " + path);
}

}  // namespace

// JPEG tiles: byte-identical to libjpeg's own cjpeg, and the properties of the
// files the viewer relies on.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "encoding/jpeg_encoder.h"
#include "encoding/jpeg_huffman_fit.h"
#include "platform/error.h"
#include "support/test_support.h"

namespace {

TBitmap RealTile(int w, int h)
{
    const TBitmap picture = LoadPpm(TestData("bmp/osm-303x200-24bpp.ppm"));
    TBitmap tile(w, h);
    tile.CopyFrom(picture, 40, 10);  // the right and bottom edges stay black
    return tile;
}

std::vector<uint8_t> Encode(const TBitmap& tile, int quality, TJpegTables tables = TJpegTables::Standard)
{
    TMemoryStream out;
    EncodeTileJPEG(tile, out, quality, tables);
    return out.Bytes();
}

// The quantisation table with the given id from a baseline JPEG, in zigzag order.
std::vector<int> QuantTable(const std::vector<uint8_t>& jpeg, int id)
{
    for (std::size_t i = 2; i + 4 < jpeg.size();) {
        if (jpeg[i] != 0xFF)
            break;
        const int marker = jpeg[i + 1];
        const std::size_t len = (jpeg[i + 2] << 8) | jpeg[i + 3];
        if (marker == 0xDB && (jpeg[i + 4] & 0x0F) == id)
            return std::vector<int>(jpeg.begin() + i + 5, jpeg.begin() + i + 5 + 64);
        if (marker == 0xDA)
            break;
        i += 2 + len;
    }
    return {};
}

}  // namespace

TEST(JpegTile, BytesEqualCjpegFloatBaseline)
{
    if (!PathExists("/usr/bin/cjpeg"))
        GTEST_SKIP() << "cjpeg (libjpeg-turbo-progs) is not installed";
    TempDir dir;
    const TBitmap tile = RealTile(192, 192);
    SavePpm(tile, dir / "tile.ppm");
    for (int quality : {0, 1, 70, 100}) {
        SCOPED_TRACE("quality " + std::to_string(quality));
        const CommandResult r = RunCommand("cjpeg -dct float -baseline -quality " + std::to_string(quality) + " " +
                                           Quote(dir / "tile.ppm") + " > " + Quote(dir / "ref.jpg"));
        ASSERT_EQ(r.ExitCode, 0) << r.Output;
        EXPECT_EQ(Encode(tile, quality), ReadFileBytes(dir / "ref.jpg"));
    }
}

TEST(JpegTile, HeaderFrameAndEnd)
{
    const TBitmap tile = RealTile(256, 128);
    const std::vector<uint8_t> jpeg = Encode(tile, 70);
    const std::vector<uint8_t> start = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46,
                                        0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
    ASSERT_GT(jpeg.size(), start.size());
    EXPECT_TRUE(std::equal(start.begin(), start.end(), jpeg.begin()));
    EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    EXPECT_EQ(jpeg.back(), 0xD9);
    // SOF0: height before width, three components sampled 2x2, 1x1, 1x1.
    const uint8_t sof0[2] = {0xFF, 0xC0};
    const auto sof = std::search(jpeg.begin(), jpeg.end(), std::begin(sof0), std::end(sof0));
    ASSERT_NE(sof, jpeg.end());
    const std::vector<uint8_t> frame(sof, sof + 19);
    EXPECT_EQ(frame, (std::vector<uint8_t>{0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x80, 0x01, 0x00, 0x03, 0x01, 0x22,
                                           0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01}));
}

TEST(JpegTile, QualityScalesTheStandardTables)
{
    const TBitmap tile = RealTile(64, 64);
    // Annex K luminance table, zigzag order, first entries: 16 11 12 14 12 10 ...
    const int kLumaZigzag[6] = {16, 11, 12, 14, 12, 10};
    const std::vector<uint8_t> q70 = Encode(tile, 70);
    const std::vector<int> luma70 = QuantTable(q70, 0);
    ASSERT_EQ(luma70.size(), 64u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(luma70[i], (kLumaZigzag[i] * 60 + 50) / 100) << "entry " << i;

    const std::vector<int> luma100 = QuantTable(Encode(tile, 100), 0);
    const std::vector<int> chroma100 = QuantTable(Encode(tile, 100), 1);
    EXPECT_EQ(luma100, std::vector<int>(64, 1));
    EXPECT_EQ(chroma100, std::vector<int>(64, 1));

    const std::vector<uint8_t> q0 = Encode(tile, 0);
    EXPECT_EQ(q0, Encode(tile, 1));
    EXPECT_EQ(QuantTable(q0, 0), std::vector<int>(64, 255));
}

TEST(JpegTile, PureColoursKeepTheirColour)
{
    struct Case {
        const char* name;
        uint8_t b, g, r;
    } cases[] = {{"red", 0, 0, 255}, {"blue", 255, 0, 0}, {"green", 0, 255, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap tile(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                tile.Row(y)[x * 3] = c.b;
                tile.Row(y)[x * 3 + 1] = c.g;
                tile.Row(y)[x * 3 + 2] = c.r;
            }
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(DecodeJpegWithLibjpeg(Encode(tile, 70), w, h, rgb));
        ASSERT_EQ(w, 64);
        ASSERT_EQ(h, 64);
        EXPECT_NEAR(rgb[0], c.r, 3);
        EXPECT_NEAR(rgb[1], c.g, 3);
        EXPECT_NEAR(rgb[2], c.b, 3);
    }
}

TEST(JpegTile, ReusedCompressorWritesTheSameBytesAndAppends)
{
    const TBitmap a = RealTile(192, 192);
    TBitmap b(192, 192);
    TJpegCompressor compressor;
    TMemoryStream first, second, third;
    compressor.Encode(a, 70, first);
    compressor.Encode(b, 30, second);
    third.Write("xyz", 3);
    compressor.Encode(a, 70, third);
    EXPECT_EQ(first.Bytes(), Encode(a, 70));
    EXPECT_EQ(second.Bytes(), Encode(b, 30));
    ASSERT_EQ(third.Size(), first.Size() + 3);
    EXPECT_EQ(std::string(third.Bytes().begin(), third.Bytes().begin() + 3), "xyz");
    EXPECT_TRUE(std::equal(first.Bytes().begin(), first.Bytes().end(), third.Bytes().begin() + 3));
}

TEST(JpegTile, LibraryErrorBecomesEJPEGAndTheCompressorRecovers)
{
    TJpegCompressor compressor;
    TMemoryStream out;
    TBitmap empty;  // libjpeg refuses a 0 x 0 image
    try {
        compressor.Encode(empty, 70, out);
        FAIL() << "no exception";
    } catch (const EJPEG& e) {
        EXPECT_EQ(std::string(e.what()), "JPEG error #" + std::to_string(e.Code()));
        EXPECT_GT(e.Code(), 0);
    }
    const TBitmap tile = RealTile(64, 64);
    TMemoryStream again;
    compressor.Encode(tile, 70, again);
    EXPECT_EQ(again.Bytes(), Encode(tile, 70));
}

// ---- Huffman tables fitted to the tile ----

namespace {

TBitmap NoiseTile(int w, int h)
{
    TBitmap tile(w, h);
    uint32_t state = 12345;
    for (std::size_t i = 0; i < tile.ByteSize(); ++i) {
        state = state * 1664525u + 1013904223u;
        tile.Data()[i] = static_cast<uint8_t>(state >> 24);
    }
    return tile;
}

TBitmap FlatTile(int w, int h, uint8_t b, uint8_t g, uint8_t r)
{
    TBitmap tile(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            tile.Row(y)[x * 3] = b;
            tile.Row(y)[x * 3 + 1] = g;
            tile.Row(y)[x * 3 + 2] = r;
        }
    return tile;
}

}  // namespace

TEST(JpegTables, OptimizedBytesEqualCjpegOptimize)
{
    if (!PathExists("/usr/bin/cjpeg"))
        GTEST_SKIP() << "cjpeg (libjpeg-turbo-progs) is not installed";
    TempDir dir;
    const struct {
        const char* Name;
        TBitmap Tile;
    } tiles[] = {{"map 192x192", RealTile(192, 192)},
                 {"map 96x512 with black edges", RealTile(96, 512)},
                 {"noise 64x64", NoiseTile(64, 64)},
                 {"flat 128x64", FlatTile(128, 64, 10, 200, 30)}};
    for (const auto& t : tiles) {
        SavePpm(t.Tile, dir / "tile.ppm");
        for (int quality : {0, 70, 100}) {
            SCOPED_TRACE(std::string(t.Name) + ", quality " + std::to_string(quality));
            const CommandResult r = RunCommand("cjpeg -dct float -baseline -optimize -quality " +
                                               std::to_string(quality) + " " + Quote(dir / "tile.ppm") + " > " +
                                               Quote(dir / "ref.jpg"));
            ASSERT_EQ(r.ExitCode, 0) << r.Output;
            EXPECT_EQ(Encode(t.Tile, quality, TJpegTables::Optimized), ReadFileBytes(dir / "ref.jpg"));
        }
    }
}

namespace {

// A w x h piece of a real map picture decoded by libjpeg, from (x, y); what
// lies past the picture's edge stays black.
TBitmap MapPiece(const std::string& file, int x, int y, int w, int h)
{
    int pw = 0, ph = 0;
    std::vector<uint8_t> rgb;
    if (!DecodeJpegWithLibjpeg(ReadFileBytes(TestData(file)), pw, ph, rgb))
        throw std::runtime_error(file + " does not decode");
    TBitmap tile(w, h);
    for (int row = 0; row < h && y + row < ph; ++row)
        for (int col = 0; col < w && x + col < pw; ++col) {
            const uint8_t* p = rgb.data() + (static_cast<std::size_t>(y + row) * pw + x + col) * 3;
            uint8_t* q = tile.Row(row) + col * 3;
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
        }
    return tile;
}

}  // namespace

// The fitted tables' bytes are what libjpeg's own optimize_coding writes for
// the same pixels, compressed by libjpeg directly, over real map pieces of
// each tile size, edge tiles, noise and flat colour at every kind of
// quality (and the standard tables' bytes libjpeg's without it); libjpeg
// decodes them to the pixels of the standard file.
TEST(JpegTables, OptimizedBytesEqualLibjpegOptimizeCoding)
{
    const struct {
        const char* Name;
        TBitmap Tile;
    } tiles[] = {{"scan 64x64", MapPiece("schagen-1689-world-2700x1350.jpg", 900, 400, 64, 64)},
                 {"scan 192x192", MapPiece("schagen-1689-world-2700x1350.jpg", 1000, 500, 192, 192)},
                 {"satellite 256x128", MapPiece("bluemarble-world-2700x1350.jpg", 1200, 300, 256, 128)},
                 {"satellite 512x512", MapPiece("bluemarble-world-2700x1350.jpg", 300, 200, 512, 512)},
                 {"satellite right and bottom edge 192x192",
                  MapPiece("bluemarble-world-2700x1350.jpg", 2600, 1250, 192, 192)},
                 {"scan 72x88 (partial blocks)", MapPiece("schagen-1689-world-2700x1350.jpg", 10, 10, 72, 88)},
                 {"map 96x512 with black edges", RealTile(96, 512)},
                 {"noise 64x64", NoiseTile(64, 64)},
                 {"noise 320x192", NoiseTile(320, 192)},
                 {"flat 128x64", FlatTile(128, 64, 10, 200, 30)},
                 {"black 64x64", FlatTile(64, 64, 0, 0, 0)}};
    for (const auto& t : tiles)
        for (int quality : {0, 1, 30, 70, 90, 100}) {
            SCOPED_TRACE(std::string(t.Name) + ", quality " + std::to_string(quality));
            const std::vector<uint8_t> ours = Encode(t.Tile, quality, TJpegTables::Optimized);
            EXPECT_EQ(ours, EncodeJpegWithLibjpeg(t.Tile, quality, true));
            EXPECT_EQ(Encode(t.Tile, quality), EncodeJpegWithLibjpeg(t.Tile, quality, false));
            int w = 0, h = 0, w2 = 0, h2 = 0;
            std::vector<uint8_t> fitted, standard;
            ASSERT_TRUE(DecodeJpegWithLibjpeg(ours, w, h, fitted));
            ASSERT_TRUE(DecodeJpegWithLibjpeg(EncodeJpegWithLibjpeg(t.Tile, quality, false), w2, h2, standard));
            EXPECT_EQ(w, t.Tile.Width());
            EXPECT_EQ(h, t.Tile.Height());
            EXPECT_EQ(fitted, standard);
        }
}

// Counts that grow like Fibonacci numbers make a pure Huffman code longer
// than 16 bits; the table is cut back to 16 and keeps one code unused (all
// ones), and every symbol that occurs has a code.
TEST(JpegTables, OptimalTableKeepsTo16BitsAndLeavesTheAllOnesCode)
{
    uint32_t counts[256] = {};
    uint32_t a = 1, b = 1;
    for (int s = 0; s < 30; ++s) {
        counts[s * 3] = a;
        const uint32_t next = a + b;
        a = b;
        b = next;
    }
    const THuffmanTable t = OptimalHuffmanTable(counts);
    EXPECT_EQ(t.Count, 30);
    double kraft = 0;
    int codes = 0;
    for (int l = 1; l <= 16; ++l) {
        codes += t.Bits[static_cast<std::size_t>(l)];
        kraft += t.Bits[static_cast<std::size_t>(l)] / static_cast<double>(1 << l);
    }
    EXPECT_EQ(codes, 30);
    EXPECT_LT(kraft, 1.0);
    std::vector<int> symbols(t.Values.begin(), t.Values.begin() + t.Count);
    std::sort(symbols.begin(), symbols.end());
    for (int s = 0; s < 30; ++s)
        EXPECT_EQ(symbols[static_cast<std::size_t>(s)], s * 3);
    EXPECT_EQ(OptimalHuffmanTable(std::vector<uint32_t>(256, 0).data()).Count, 0);
}


// The same coefficients coded with other tables: libjpeg decodes the same
// pixels from fewer bytes, and the file stays a baseline frame (SOF0, the
// only frame marker) with one scan and the same quantisation tables.
TEST(JpegTables, OptimizedKeepsThePixelsInFewerBytesAsOneBaselineScan)
{
    const struct {
        const char* Name;
        TBitmap Tile;
    } tiles[] = {
        {"map 192x192", RealTile(192, 192)},
        {"map 512x96 with black edges", RealTile(512, 96)},
        {"flat red 64x64", FlatTile(64, 64, 0, 0, 255)},
        {"noise 96x128", NoiseTile(96, 128)},
    };
    for (const auto& t : tiles)
        for (int quality : {0, 70, 100}) {
            SCOPED_TRACE(std::string(t.Name) + ", quality " + std::to_string(quality));
            const std::vector<uint8_t> standard = Encode(t.Tile, quality);
            const std::vector<uint8_t> optimized = Encode(t.Tile, quality, TJpegTables::Optimized);
            int w = 0, h = 0, w2 = 0, h2 = 0;
            std::vector<uint8_t> a, b;
            ASSERT_TRUE(DecodeJpegWithLibjpeg(standard, w, h, a));
            ASSERT_TRUE(DecodeJpegWithLibjpeg(optimized, w2, h2, b));
            EXPECT_EQ(w2, t.Tile.Width());
            EXPECT_EQ(h2, t.Tile.Height());
            EXPECT_TRUE(a == b) << "the decoded pixels differ";
            EXPECT_LT(optimized.size(), standard.size());

            const std::vector<int> markers = JpegMarkers(optimized);
            ASSERT_FALSE(markers.empty());
            EXPECT_EQ(markers.front(), 0xD8);
            EXPECT_EQ(markers.back(), 0xD9);
            EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xDA), 1) << "scans";
            EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xC0), 1) << "baseline frames";
            for (const int m : markers)
                EXPECT_TRUE(m < 0xC1 || m > 0xCF || m == 0xC4) << "frame or coding marker " << std::hex << m;
            EXPECT_EQ(QuantTable(optimized, 0), QuantTable(standard, 0));
            EXPECT_EQ(QuantTable(optimized, 1), QuantTable(standard, 1));
        }
}

TEST(JpegTables, OptimizedCompressorIsReusedAndRecoversFromALibraryError)
{
    const TBitmap a = RealTile(192, 192);
    const TBitmap b = NoiseTile(64, 64);
    TJpegCompressor compressor(TJpegTables::Optimized);
    TMemoryStream first, second, failed, third;
    compressor.Encode(a, 70, first);
    compressor.Encode(b, 30, second);
    EXPECT_THROW(compressor.Encode(TBitmap(), 70, failed), EJPEG);
    compressor.Encode(a, 70, third);
    EXPECT_EQ(first.Bytes(), Encode(a, 70, TJpegTables::Optimized));
    EXPECT_EQ(second.Bytes(), Encode(b, 30, TJpegTables::Optimized));
    EXPECT_EQ(third.Bytes(), first.Bytes());
}

// Rectangles read from the file equal the same rectangles of the whole decoded
// picture, for every depth and layout and for offsets that do not fall on a
// byte (1 and 4 bits a pixel), also past 4 GiB into the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "generation/tile_source.h"
#include "pictures/bmp.h"
#include "platform/error.h"
#include "support/map_support.h"
#include "support/memory_limit.h"
#include "support/test_support.h"

namespace {

struct TRect {
    int Left, Top, Width, Height;
};

}  // namespace

TEST(TileSource, RectanglesEqualThoseOfTheWholePicture)
{
    // All the pictures are 300 x 200 or 301 x 200.
    const TRect rects[] = {
        {0, 0, 300, 200},   // everything
        {0, 0, 64, 64},     // first tile
        {256, 192, 44, 8},  // last corner
        {1, 3, 7, 5},       // starts inside a byte at 1 and 4 bits a pixel
        {63, 199, 130, 1},  // one row
        {299, 0, 1, 200},   // one column
        {96, 96, 192, 96},  // a band of two tile columns
    };
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TestData("bmp"))) {
        if (entry.path().extension() != ".bmp")
            continue;
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        const TBitmap whole = LoadBmpFile(path);
        const auto source = OpenTileSource(path);
        ASSERT_EQ(source->Width(), whole.Width());
        ASSERT_EQ(source->Height(), whole.Height());
        for (const TRect& r : rects) {
            TBitmap read(r.Width, r.Height), expected(r.Width, r.Height);
            source->ReadRect(r.Left, r.Top, r.Width, r.Height, read.Data(), read.Stride());
            expected.CopyFrom(whole, r.Left, r.Top);
            ASSERT_EQ(BitmapRgb(read), BitmapRgb(expected))
                << "rectangle " << r.Left << "," << r.Top << " " << r.Width << "x" << r.Height;
        }
        ++checked;
    }
    EXPECT_GT(checked, 20);
}

TEST(TileSource, CopyRectKeepsTheTileBeyondThePicture)
{
    const std::string path = TestData("bmp/osm-300x200-24bpp.bmp");
    const auto source = OpenTileSource(path);
    TBitmap tile(64, 64), expected(64, 64);
    std::fill_n(tile.Data(), tile.ByteSize(), uint8_t{7});
    std::fill_n(expected.Data(), expected.ByteSize(), uint8_t{7});
    source->CopyRect(256, 192, tile);
    expected.CopyFrom(LoadBmpFile(path), 256, 192);
    EXPECT_EQ(BitmapRgb(tile), BitmapRgb(expected));
}

TEST(TileSource, TruncatedFileIsReportedAtTheNextRead)
{
    for (const char* name : {"osm-300x200-24bpp.bmp", "osm-300x200-8bpp-rle8.bmp"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string path = dir / "a.bmp";
        std::filesystem::copy_file(TestData(std::string("bmp/") + name), path);
        const auto source = OpenTileSource(path);
        TBitmap tile(64, 64);
        source->CopyRect(0, 0, tile);
        std::filesystem::resize_file(path, 1000);
        try {
            source->CopyRect(64, 0, tile);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), "The source picture \"" + path + "\" changed during the run");
        }
    }
}

void PutLe32(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// An RLE8 picture of `side` x `side` pixels whose stream is nothing but
// end-of-line codes, as many as the header check asks of so large a picture:
// every pixel keeps colour 0 (blue 10, green 20, red 30).
void WriteEndOfLineBmp(const std::string& path, uint32_t side)
{
    const uint64_t streamBytes = uint64_t{side} * side / 128;
    std::vector<uint8_t> head = {'B', 'M'};
    PutLe32(head, static_cast<uint32_t>(14 + 40 + 8 + streamBytes));
    PutLe32(head, 0);
    PutLe32(head, 14 + 40 + 8);
    for (uint32_t v : {40u, side, side})
        PutLe32(head, v);
    head.insert(head.end(), {1, 0, 8, 0});  // planes, bits
    for (uint32_t v : {1u, static_cast<uint32_t>(streamBytes), 2835u, 2835u, 2u, 0u})
        PutLe32(head, v);
    head.insert(head.end(), {10, 20, 30, 0, 255, 255, 255, 0});
    std::vector<uint8_t> file = head;
    file.resize(head.size() + streamBytes, 0);  // "0 0": end of line
    WriteFileBytes(path, file);
}

// 40000 x 40000 pixels in 12.5 MB would take 4.8 GB decoded whole; through
// its row index a full-width band at the top and one at the bottom are read
// within a cap of 256 MB.
TEST(TileSource, LargeRunLengthPictureIsReadWithinAMemoryCap)
{
    TempDir dir;
    const std::string path = dir / "eol.bmp";
    WriteEndOfLineBmp(path, 40000);
    const ChildOutcome r = RunWithMemoryCap(
        [&] {
            const auto source = OpenTileSource(path);
            TBitmap band(source->Width(), 64);
            std::string text;
            for (int top : {0, source->Height() - 64}) {
                std::fill_n(band.Data(), band.ByteSize(), uint8_t{0});
                source->ReadRect(0, top, band.Width(), band.Height(), band.Data(), band.Stride());
                const uint8_t* p = band.Data();
                const bool colourZero = std::equal(p, p + band.ByteSize() - 3, p + 3) && p[0] == 10 && p[1] == 20 &&
                                        p[2] == 30;
                text += "band at " + std::to_string(top) + (colourZero ? " has colour 0; " : " differs; ");
            }
            return text;
        },
        uint64_t{256} << 20);
    EXPECT_TRUE(r.Returned) << r.Text;
    EXPECT_EQ(r.Text, "band at 0 has colour 0; band at 39936 has colour 0; ");
}

// Pixel data past 4 GiB: the header's 32-bit size fields cannot hold it and
// are ignored; width, height and depth are trusted and checked against the
// file's size. The file is sparse: only the header and the rows at its end
// take disk space.
TEST(TileSource, PixelDataPast4GiBIsReadToItsEnd)
{
    constexpr int kWidth = 40000, kHeight = 40000;  // 4.8 GB of rows
    constexpr uint64_t kStride = uint64_t{kWidth} * 3;
    constexpr uint64_t kPixels = kStride * kHeight;
    for (const bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        TempDir dir;
        const std::string path = dir / "huge.bmp";
        std::vector<uint8_t> header(54, 0);
        header[0] = 'B';
        header[1] = 'M';
        WriteLe32(header, 2, static_cast<uint32_t>(54 + kPixels));  // wrapped, as writers leave it
        WriteLe32(header, 10, 54);
        WriteLe32(header, 14, 40);
        WriteLe32(header, 18, kWidth);
        WriteLe32(header, 22, static_cast<uint32_t>(topDown ? -kHeight : kHeight));
        header[26] = 1;
        header[28] = 24;
        WriteLe32(header, 34, static_cast<uint32_t>(kPixels));  // biSizeImage, wrapped too
        // The last three stored rows: the picture's top rows when bottom-up,
        // its bottom rows when top-down.
        std::vector<uint8_t> lastRows(3 * kStride);
        for (std::size_t i = 0; i < lastRows.size(); ++i)
            lastRows[i] = static_cast<uint8_t>(i * 7 + i / kStride);
        {
            // Sparse where the file system allows: only the ends are written.
            std::ofstream file(path, std::ios::binary | std::ios::trunc);
            ASSERT_TRUE(file.write(reinterpret_cast<const char*>(header.data()), 54));
            file.seekp(static_cast<std::streamoff>(54 + kPixels - lastRows.size()));
            ASSERT_TRUE(file.write(reinterpret_cast<const char*>(lastRows.data()),
                                   static_cast<std::streamsize>(lastRows.size())));
            file.close();
            ASSERT_EQ(std::filesystem::file_size(path), 54 + kPixels);
        }
        const auto source = OpenTileSource(path);
        ASSERT_EQ(source->Width(), kWidth);
        ASSERT_EQ(source->Height(), kHeight);
        // Picture row y of the three: stored row 2 - y from the end when
        // bottom-up, stored row y of the three when top-down.
        const int firstRow = topDown ? kHeight - 3 : 0;
        for (const TRect r : {TRect{0, 0, 5, 3}, TRect{kWidth - 192, 0, 192, 3}, TRect{12345, 1, 64, 2}}) {
            SCOPED_TRACE(r.Left);
            TBitmap read(r.Width, r.Height);
            source->ReadRect(r.Left, firstRow + r.Top, r.Width, r.Height, read.Data(), read.Stride());
            for (int y = 0; y < r.Height; ++y) {
                const int stored = topDown ? r.Top + y : 2 - (r.Top + y);
                const uint8_t* expected = lastRows.data() + kStride * stored + uint64_t{3} * r.Left;
                ASSERT_TRUE(std::equal(read.Row(y), read.Row(y) + read.Stride(), expected)) << "row " << y;
            }
        }
        TBitmap middle(64, 64);  // in the hole: black
        source->ReadRect(20000, 20000, 64, 64, middle.Data(), middle.Stride());
        EXPECT_EQ(std::count(middle.Data(), middle.Data() + middle.ByteSize(), 0), 64 * 64 * 3);

        // One byte short of what width, height and depth need.
        std::filesystem::resize_file(path, 54 + kPixels - 1);
        try {
            OpenTileSource(path);
            ADD_FAILURE() << "no error";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(std::string(e.what()), "Bitmap image is not valid: " + path);
        }
    }
}

// Rectangles read from the file equal the same rectangles of the whole decoded
// picture, for every depth and layout and for offsets that do not fall on a
// byte (1 and 4 bits a pixel).
#include <gtest/gtest.h>

#include <filesystem>

#include "generation/tile_source.h"
#include "platform/bmp.h"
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
    TempDir dir;
    const std::string path = dir / "a.bmp";
    std::filesystem::copy_file(TestData("bmp/osm-300x200-24bpp.bmp"), path);
    const auto source = OpenTileSource(path);
    TBitmap tile(64, 64);
    source->CopyRect(0, 0, tile);
    std::filesystem::resize_file(path, 1000);
    try {
        source->CopyRect(64, 0, tile);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "The source picture \"" + path + "\" changed during the run");
    }
}

// Tiles cut from the file strip by strip equal tiles cut from the whole
// decoded picture, whatever the strip size.
#include <gtest/gtest.h>

#include <filesystem>

#include "generation/tile_source.h"
#include "platform/bmp.h"
#include "support/test_support.h"

TEST(TileSource, StripsGiveTheTilesOfTheWholePicture)
{
    for (const auto& entry : std::filesystem::directory_iterator(TestData("bmp"))) {
        if (entry.path().extension() != ".bmp")
            continue;
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        const TBitmap whole = LoadBmpFile(path);
        // 1 byte: one tile column a strip; 200 KB: several; 16 MB: the whole picture.
        for (uint64_t stripBytes : {uint64_t{1}, uint64_t{200000}, uint64_t{16} << 20}) {
            for (int tileSize : {64, 96}) {
                const auto source = OpenTileSource(path, tileSize, stripBytes);
                ASSERT_EQ(source->Width(), whole.Width());
                ASSERT_EQ(source->Height(), whole.Height());
                for (int x = 0; x < whole.Width(); x += tileSize)
                    for (int y = 0; y < whole.Height(); y += tileSize) {
                        TBitmap cut(tileSize, tileSize), expected(tileSize, tileSize);
                        source->CopyRect(x, y, cut);
                        expected.CopyFrom(whole, x, y);
                        ASSERT_EQ(BitmapRgb(cut), BitmapRgb(expected))
                            << "strip " << stripBytes << ", tile " << tileSize << " at " << x << "," << y;
                    }
            }
        }
    }
}

TEST(TileSource, TruncatedFileIsReportedAtTheNextStrip)
{
    TempDir dir;
    const std::string path = dir / "a.bmp";
    std::filesystem::copy_file(TestData("bmp/osm-300x200-24bpp.bmp"), path);
    const auto source = OpenTileSource(path, 64, 1);  // one tile column a strip
    TBitmap tile(64, 64);
    source->CopyRect(0, 0, tile);
    std::filesystem::resize_file(path, 1000);
    try {
        for (int x = 64; x < 300; x += 64)
            source->CopyRect(x, 0, tile);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "The source picture \"" + path + "\" changed during the run");
    }
}

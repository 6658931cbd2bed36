// The picker's pictures read at any place: a picture read only in order is
// decoded once into a scratch file that has no name, and its rectangles are
// those of the picture; progress runs up to 1 and can stop the decoding; a
// BMP file is read as it is.
#include "generation/cached_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.h"
#include "support/map_support.h"
#include "support/row_reader.h"
#include "support/test_support.h"

namespace {

struct TRect {
    int Left, Top, Width, Height;
};

void ExpectSameRectangles(const TTileSource& source, const TBitmap& picture)
{
    ASSERT_EQ(source.Width(), picture.Width());
    ASSERT_EQ(source.Height(), picture.Height());
    const int w = picture.Width(), h = picture.Height();
    const TRect rects[] = {{0, 0, w, h}, {0, 0, 1, 1}, {w - 1, h - 1, 1, 1}, {w / 3, h / 2, w - w / 3, 1},
                           {w / 2, 0, 1, h}, {1, 1, w - 2, h - 2}};
    for (const TRect& r : rects) {
        TBitmap read(r.Width, r.Height), expected(r.Width, r.Height);
        source.ReadRect(r.Left, r.Top, r.Width, r.Height, read.Data(), read.Stride());
        expected.CopyFrom(picture, r.Left, r.Top);
        EXPECT_EQ(BitmapRgb(read), BitmapRgb(expected))
            << "rectangle " << r.Left << "," << r.Top << " " << r.Width << "x" << r.Height;
    }
}

TEST(CachedSource, RectanglesAreThePicturesAndProgressRunsToTheEnd)
{
    TempDir dir;
    // 301 x 200: rows of 903 bytes; 5000 rows make parts of several rows.
    for (const std::string bmp : {"bmp/osm-301x200-24bpp.bmp", "bmp/osm-300x200-1bpp.bmp"}) {
        SCOPED_TRACE(bmp);
        const TBitmap picture = LoadBmpFile(TestData(bmp));
        TRowReader reader(picture, "test");
        std::vector<double> fractions;
        const auto source = CachePicture(
            reader, [&](double f) { return fractions.push_back(f), true; }, {dir.Path()});
        ASSERT_TRUE(source);
        ExpectSameRectangles(*source, picture);
        ASSERT_FALSE(fractions.empty());
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
        EXPECT_EQ(fractions.back(), 1.0);
        EXPECT_TRUE(FolderContents(dir.Path()).empty());
    }
    TBitmap tall(1500, 5000);
    for (int y = 0; y < 5000; y += 10)
        FillRect(tall, y % 1500, y, 1500, y + 10, static_cast<uint8_t>(y), static_cast<uint8_t>(y / 256), 7);
    TRowReader reader(tall, "tall");
    int parts = 0;
    const auto source = CachePicture(reader, [&](double) { return ++parts, true; }, {dir.Path()});
    ExpectSameRectangles(*source, tall);
    EXPECT_GT(parts, 2);
}

TEST(CachedSource, StopLeavesNothing)
{
    TempDir dir;
    TBitmap tall(1500, 5000);
    TRowReader reader(tall, "tall");
    int parts = 0;
    EXPECT_FALSE(CachePicture(reader, [&](double) { return ++parts < 2; }, {dir.Path()}));
    EXPECT_EQ(parts, 2);
    EXPECT_LT(reader.RowsRead(), 5000);
    EXPECT_TRUE(FolderContents(dir.Path()).empty());
}

TEST(CachedSource, FailingReadIsReportedWithItsRow)
{
    TempDir dir;
    TRowReader reader(TBitmap(100, 100), "broken", 77);
    try {
        CachePicture(reader, nullptr, {dir.Path()});
        FAIL() << "no error";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(std::string(e.what()), "The test picture \"broken\" cannot be read at row 77");
    }
    EXPECT_TRUE(FolderContents(dir.Path()).empty());
}

// From the file: a PNG through the cache, a BMP as it is, without progress.
TEST(CachedSource, OpensEveryFormatForReadingAtRandom)
{
    int calls = 0;
    const auto count = [&](double) { return ++calls, true; };
    const auto png = OpenRandomAccessSource(TestData("pictures/png/rgb8.png"), count);
    ASSERT_TRUE(png);
    ExpectSameRectangles(*png, LoadPpm(TestData("pictures/png/rgb8.ppm")));
    EXPECT_GE(calls, 1);
    calls = 0;
    const std::string bmp = TestData("bmp/osm-300x200-8bpp.bmp");
    const auto direct = OpenRandomAccessSource(bmp, count);
    ExpectSameRectangles(*direct, LoadBmpFile(bmp));
    EXPECT_EQ(calls, 0);
}

// The cache filled as the rows pass, for a view that reduces the same
// pass: the rows handed out are the picture's, read a few or many at a time,
// and so are the rectangles after; a rectangle asked for before every row
// passed caches the rest first. The reader is opened only when a row is
// first wanted, once; the scratch file never shows in the folder.
TEST(CachingSource, RowsPassIntoTheCache)
{
    TempDir dir;
    TBitmap tall(301, 2000);
    for (int y = 0; y < 2000; y += 10)
        FillRect(tall, y % 301, y, 301, y + 10, static_cast<uint8_t>(y), static_cast<uint8_t>(y / 256), 7);
    for (const int passed : {0, 1, 777, 2000})
        for (const int chunk : {1, 300}) {
            SCOPED_TRACE(std::to_string(passed) + " rows passed, " + std::to_string(chunk) + " at a time");
            int opened = 0;
            TCachingSource source(
                301, 2000,
                [&] {
                    ++opened;
                    return std::make_unique<TRowReader>(tall, "tall");
                },
                {dir.Path()});
            EXPECT_EQ(opened, 0);
            TBitmap rows(301, 2000);
            for (int y = 0; y < passed; y += chunk) {
                const int n = std::min(chunk, passed - y);
                source.Rows().ReadRows(rows.Data() + rows.Stride() * static_cast<std::size_t>(y), rows.Stride(), n);
            }
            if (passed == 2000)
                EXPECT_EQ(BitmapRgb(rows), BitmapRgb(tall));
            ExpectSameRectangles(source, tall);
            EXPECT_EQ(opened, 1);
            EXPECT_TRUE(FolderContents(dir.Path()).empty());
        }
}

// A JPEG opened as the picker opens it: rows that pass are the whole-size
// reader's; a BMP is read at random and has no caching source.
TEST(CachingSource, OpensPicturesReadInOrder)
{
    const std::string png = TestData("pictures/png/rgb8.png");
    const std::unique_ptr<TCachingSource> source = OpenCachingSource(png);
    ASSERT_TRUE(source);
    ExpectSameRectangles(*source, LoadPpm(TestData("pictures/png/rgb8.ppm")));
    EXPECT_FALSE(OpenCachingSource(TestData("bmp/osm-300x200-8bpp.bmp")));
}

}  // namespace

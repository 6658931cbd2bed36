// Pictures read small for a first look: a JPEG decoded at a reduced size by
// libjpeg comes close to the whole decode averaged by squares; other
// pictures are exactly that; sizes are rounded up as the view's levels are.
#include "pictures/reduced_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pictures/picture_format.h"
#include "pictures/row_reducer.h"
#include "platform/error.h"
#include "support/test_support.h"

namespace {

std::unique_ptr<TPictureReader> OpenWhole(const std::string& path)
{
    switch (ReadablePictureFormat(path)) {
    case TPictureFormat::Jpeg:
        return OpenJpegReader(path);
    case TPictureFormat::Png:
        return OpenPngReader(path);
    default:
        return OpenTiffReader(path);
    }
}

std::vector<uint8_t> ReadAll(TPictureReader& reader, int chunk)
{
    const std::size_t stride = std::size_t{3} * static_cast<std::size_t>(reader.Width());
    std::vector<uint8_t> pixels(stride * static_cast<std::size_t>(reader.Height()));
    for (int y = 0; y < reader.Height(); y += chunk)
        reader.ReadRows(pixels.data() + stride * static_cast<std::size_t>(y), stride,
                        std::min(chunk, reader.Height() - y));
    return pixels;
}

// The whole decode reduced by squares: what a reduced read stands for.
std::vector<uint8_t> WholeThenReduced(const std::string& path, int factor, int& width, int& height)
{
    const std::unique_ptr<TPictureReader> whole = OpenWhole(path);
    std::vector<uint8_t> out;
    TRowReducer reducer(whole->Width(), whole->Height(), factor, [&](int, const uint8_t* pixels) {
        out.insert(out.end(), pixels, pixels + std::size_t{3} * static_cast<std::size_t>(width));
    });
    width = reducer.OutWidth();
    height = reducer.OutHeight();
    const std::vector<uint8_t> all = ReadAll(*whole, whole->Height());
    reducer.AddRows(all.data(), std::size_t{3} * static_cast<std::size_t>(whole->Width()), whole->Height());
    return out;
}

}  // namespace

// Each picture at each factor, read a row and many rows at a time: the size
// of the squares' reduction, and pixels equal to it where no library scaled
// (PNG, TIFF, CMYK JPEG, a factor of 1) and within a few levels where libjpeg
// did (its reduced inverse DCT averages each block, not each square of the
// whole decode's pixels, and upsamples colour differently).
TEST(ReducedPicture, CloseToTheWholeDecodeReduced)
{
    const struct {
        const char* Path;
        bool Scaled;  // by libjpeg
    } pictures[] = {
        {"schagen-1689-world-2700x1350.jpg", true},    // scanned map, 4:2:0
        {"bluemarble-world-2700x1350.jpg", true},      // photo-like
        {"pictures/map/osm-300x200.jpg", true},
        {"pictures/map/osm-300x200-progressive.jpg", true},
        {"pictures/jpeg/ycc444.jpg", true},
        {"pictures/jpeg/ycc411.jpg", true},
        {"pictures/jpeg/grey.jpg", true},
        {"pictures/jpeg/restart.jpg", true},
        {"pictures/jpeg/cmyk.jpg", false},
        {"pictures/map/osm-300x200.png", false},
        {"pictures/map/osm-300x200-interlaced.png", false},
        {"pictures/map/osm-300x200-strips-lzw.tif", false},
    };
    for (const auto& picture : pictures)
        for (const int factor : {1, 2, 4, 8, 16, 64})
            for (const int chunk : {1, 5, 100000}) {
                SCOPED_TRACE(std::string(picture.Path) + " at 1:" + std::to_string(factor) + ", " +
                             std::to_string(chunk) + " rows at a time");
                const std::string path = TestData(picture.Path);
                int width = 0, height = 0;
                const std::vector<uint8_t> expected = WholeThenReduced(path, factor, width, height);
                const std::unique_ptr<TPictureReader> reduced = OpenReducedPicture(path, factor);
                ASSERT_EQ(reduced->Width(), width);
                ASSERT_EQ(reduced->Height(), height);
                const std::vector<uint8_t> got = ReadAll(*reduced, chunk);
                if (!picture.Scaled || factor == 1) {
                    EXPECT_TRUE(got == expected);
                    continue;
                }
                double sum = 0;
                int worst = 0;
                for (std::size_t i = 0; i < got.size(); ++i) {
                    const int d = std::abs(int{got[i]} - int{expected[i]});
                    sum += d;
                    worst = std::max(worst, d);
                }
                EXPECT_LE(sum / static_cast<double>(got.size()), 5.0);
                EXPECT_GE(Psnr(got, expected), 30.0);
                EXPECT_LE(worst, 96);
            }
}

// A JPEG's size and whether libjpeg reduces it, from its header; a reduced
// read past the bottom, and a factor that is no power of two, are refused.
TEST(ReducedPicture, SizesAndRefusals)
{
    int width = 0, height = 0;
    EXPECT_TRUE(ScaledJpegSize(TestData("schagen-1689-world-2700x1350.jpg"), width, height));
    EXPECT_EQ(width, 2700);
    EXPECT_EQ(height, 1350);
    EXPECT_FALSE(ScaledJpegSize(TestData("pictures/jpeg/cmyk.jpg"), width, height));
    EXPECT_FALSE(ScaledJpegSize(TestData("pictures/map/osm-300x200.png"), width, height));
    EXPECT_THROW(OpenReducedPicture(TestData("pictures/map/osm-300x200.png"), 3), Exception);
    EXPECT_THROW(OpenReducedPicture(TestData("bmp/osm-301x200-24bpp.bmp"), 2), EInvalidGraphic);
    const std::unique_ptr<TPictureReader> reduced = OpenReducedPicture(TestData("pictures/map/osm-300x200.jpg"), 8);
    std::vector<uint8_t> rows(std::size_t{3} * 38 * 26);
    EXPECT_THROW(reduced->ReadRows(rows.data(), std::size_t{3} * 38, 26), Exception);
    reduced->ReadRows(rows.data(), std::size_t{3} * 38, 25);
}

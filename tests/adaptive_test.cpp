// Adaptive tiles: each tile is the smaller of its JPEG and PNG, the counters
// follow the tiles stored, and any number of threads writes the same map.
#include <gtest/gtest.h>

#include "encoding/jpeg_encoder.h"
#include "encoding/png_encoder.h"
#include "encoding/tile_encoder.h"
#include "generation/run.h"
#include "maps/verify.h"
#include "platform/error.h"
#include "support/map_support.h"
#include "support/test_support.h"

namespace {

// A real map picture decoded by libjpeg/libpng, as a bitmap.
TBitmap LoadMapPicture(const std::string& name)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(TestData(name));
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    const bool ok = name.ends_with(".png") ? DecodePngWithLibpng(bytes, w, h, rgb)
                                           : DecodeJpegWithLibjpeg(bytes, w, h, rgb);
    // Throwing stops the test at its cause, instead of letting it go on with an empty picture.
    if (!ok)
        throw std::runtime_error("cannot decode " + name);
    TBitmap bitmap(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The decoded pixels are packed RGB without row padding, while the bitmap takes blue
            // first, so red and blue change places.
            const uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            uint8_t* q = bitmap.Row(y) + x * 3;
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
        }
    return bitmap;
}

// Satellite imagery beside a flat-tinted chart: some tiles favour JPEG, some PNG.
// Decoded once for all the tests.
const TBitmap& MixedPicture()
{
    // A local static is set up once, on the first call, even when several threads arrive together.
    static const TBitmap picture = [] {
        const TBitmap photo = LoadMapPicture("bluemarble-world-2700x1350.jpg");
        const TBitmap chart = LoadMapPicture("noaa-19351-kaumalapau-harbor-2521x2624.png");
        // Gives 6 columns and 4 rows of 64 px tiles. The seam at 192 = 3 x 64 lies on a tile edge,
        // so no tile mixes photo and chart: each side has 12 tiles.
        TBitmap mixed(384, 200);
        TBitmap left(192, 200), right(192, 200);
        left.CopyFrom(photo, 1200, 300);
        right.CopyFrom(chart, 0, 0);
        for (int y = 0; y < 200; ++y) {
            std::copy_n(left.Row(y), 192 * 3, mixed.Row(y));
            std::copy_n(right.Row(y), 192 * 3, mixed.Row(y) + 192 * 3);
        }
        return mixed;
    }();
    return picture;
}

// A map "m" of 64 px tiles cut from the mixed picture, written into `dir`.
GenerationSettings MixedMapSettings(const TempDir& dir)
{
    // The run reads its source from a file, so `dir` must outlive it. Compression is not set here:
    // the counters test runs with the default and expects both formats to occur.
    WriteBmp24(MixedPicture(), dir / "mixed.bmp");
    GenerationSettings s;
    s.SourcePath = dir / "mixed.bmp";
    s.MapName = "m";
    s.OutputRoot = dir / "out";
    s.TileWidth = 64;
    s.TileHeight = 64;
    return s;
}

// Fixes the JPEG quality at 70 and keeps the progress text of each stored tile. Texts is not
// cleared between runs, so a test using one observer twice should look at the last text and not at
// the number of texts.
class CountingObserver final : public TRunObserver {
public:
    void TileStored(int, const std::string& text) override { Texts.push_back(text); }
    int Quality() override { return 70; }
    std::vector<std::string> Texts;
};

}  // namespace

TEST(AdaptiveTile, EachTileIsTheSmallerOfItsJpegAndPng)
{
    const TBitmap& picture = MixedPicture();
    // One set of compressors and buffers serves all tiles, so anything left over from one tile
    // would show up in the bytes of the next.
    TJpegCompressor jpeg;
    TPngEncoderContext png;
    TMemoryStream jpegBuffer, pngBuffer;
    int pngWins = 0, jpegWins = 0;
    for (int x = 0; x < picture.Width(); x += 64)
        for (int y = 0; y < picture.Height(); y += 64) {
            // In the bottom row, y = 192, only 8 of the 64 lines lie within the picture. Reference
            // and adaptive encoding get the same `tile`, so the comparison does not depend on what
            // fills the rest.
            TBitmap tile(64, 64);
            tile.CopyFrom(picture, x, y);
            TMemoryStream alone, out;
            EncodeTileJPEG(tile, alone, 70);
            const std::vector<uint8_t> jpegAlone = alone.Bytes();
            alone.Clear();
            EncodeTilePNG(tile, alone);
            const std::vector<uint8_t> pngAlone = alone.Bytes();

            const TTileFormat format = EncodeTileAdaptive(tile, out, 70, jpeg, png, jpegBuffer, pngBuffer);
            // The comparison is strict, so JPEG is expected on a tie: PNG must be smaller by at
            // least one byte.
            const bool pngSmaller = pngAlone.size() < jpegAlone.size();
            EXPECT_EQ(format, pngSmaller ? TTileFormat::PNG : TTileFormat::JPEG) << x << "," << y;
            EXPECT_EQ(out.Bytes(), pngSmaller ? pngAlone : jpegAlone) << x << "," << y;
            // Both work buffers must come back empty after each tile, whichever format won.
            EXPECT_EQ(jpegBuffer.Size(), 0u);
            EXPECT_EQ(pngBuffer.Size(), 0u);
            ++(pngSmaller ? pngWins : jpegWins);
        }
    // Had one format won every tile, the loop would have tested only one side of the choice.
    EXPECT_GT(pngWins, 0);
    EXPECT_GT(jpegWins, 0);
}

// With fitted Huffman tables the JPEG candidate is the fitted one, and the
// smaller file still wins; tiles whose standard JPEG lost to PNG may win now.
TEST(AdaptiveTile, WithOptimizedTablesEachTileIsTheSmallerOfItsFittedJpegAndPng)
{
    const TBitmap& picture = MixedPicture();
    TTileEncoder adaptive(TCompression::Adaptive, TJpegTables::Optimized);
    TTileEncoder jpeg(TCompression::JPEG, TJpegTables::Optimized);
    // Serves only to count how often JPEG would win without fitted tables; the adaptive result is
    // not compared with it.
    TTileEncoder standardJpeg(TCompression::JPEG);
    TTileEncoder png(TCompression::PNG);
    int jpegWins = 0, standardJpegWins = 0;
    for (int x = 0; x < picture.Width(); x += 64)
        for (int y = 0; y < picture.Height(); y += 64) {
            TBitmap tile(64, 64);
            tile.CopyFrom(picture, x, y);
            TMemoryStream fitted, standard, asPng, out;
            jpeg.Encode(tile, 70, fitted);
            standardJpeg.Encode(tile, 70, standard);
            png.Encode(tile, 70, asPng);
            const bool pngSmaller = asPng.Size() < fitted.Size();
            const TTileFormat format = adaptive.Encode(tile, 70, out);
            EXPECT_EQ(format, pngSmaller ? TTileFormat::PNG : TTileFormat::JPEG) << x << "," << y;
            EXPECT_EQ(out.Bytes(), pngSmaller ? asPng.Bytes() : fitted.Bytes()) << x << "," << y;
            jpegWins += pngSmaller ? 0 : 1;
            standardJpegWins += asPng.Size() < standard.Size() ? 0 : 1;
        }
    EXPECT_GT(jpegWins, 0);
    // The picture has 6 x 4 = 24 tiles, so 24 wins would mean that PNG was never chosen.
    EXPECT_LT(jpegWins, 24) << "PNG should win some tiles of the chart";
    // Follows tile by tile as long as a fitted JPEG is no larger than the standard one: a PNG that
    // does not beat the standard JPEG cannot beat the fitted one either.
    EXPECT_GE(jpegWins, standardJpegWins);
}

TEST(AdaptiveTile, FailureLeavesBothBuffersEmptyAndTheNextTileUnchanged)
{
    TJpegCompressor jpeg;
    TPngEncoderContext png;
    TMemoryStream jpegBuffer, pngBuffer, out;
    // Without old bytes in the buffers the size checks below would prove little, since a call that
    // fails before writing leaves empty buffers empty anyway.
    jpegBuffer.Write("stale", 5);
    pngBuffer.Write("stale", 5);
    TBitmap empty;  // libjpeg refuses a 0 x 0 image
    EXPECT_THROW(EncodeTileAdaptive(empty, out, 70, jpeg, png, jpegBuffer, pngBuffer), EJPEG);
    EXPECT_EQ(jpegBuffer.Size(), 0u);
    EXPECT_EQ(pngBuffer.Size(), 0u);

    TBitmap tile(64, 64);
    tile.CopyFrom(MixedPicture(), 0, 0);
    TMemoryStream after, fresh;
    // The reference comes from objects that never met the failure. Equal bytes show that the
    // refused image left nothing behind in `jpeg` and `png`.
    TJpegCompressor freshJpeg;
    TPngEncoderContext freshPng;
    TMemoryStream a, b;
    EncodeTileAdaptive(tile, after, 70, jpeg, png, jpegBuffer, pngBuffer);
    EncodeTileAdaptive(tile, fresh, 70, freshJpeg, freshPng, a, b);
    EXPECT_EQ(after.Bytes(), fresh.Bytes());
}

// An adaptive run counts every stored tile once, shows the long progress text
// from the first tile on, and verify counts the same split.
TEST(AdaptiveRun, CountersProgressAndVerifyAgree)
{
    TempDir dir;
    GenerationSettings s = MixedMapSettings(dir);
    s.StoreKind = TStoreKind::Solid;
    CountingObserver observer;
    const TRunResult result = RunGeneration(s, observer, 2);
    // Stops here on a wrong count, as the checks that follow take 24 tiles for granted.
    ASSERT_EQ(result.TilesStored, 24);  // 6 x 4
    EXPECT_EQ(result.PngTiles + result.JpegTiles, 24);
    EXPECT_GT(result.PngTiles, 0);
    EXPECT_GT(result.JpegTiles, 0);
    ASSERT_EQ(observer.Texts.size(), 24u);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the text begins this way. Which format the first tile takes is left open.
    EXPECT_EQ(observer.Texts.front().rfind("Processed 1, PNG ", 0), 0u) << observer.Texts.front();
    // The last text must carry the totals of the whole run, which ties the progress shown to the
    // counters returned.
    EXPECT_EQ(observer.Texts.back(), ProgressText(24, result.PngTiles, result.JpegTiles));

    const TVerifyReport report = VerifyMap(dir / "out/maps/m.map");
    // The first fault is read only when the check fails, so an empty list is not touched after a
    // good report.
    ASSERT_TRUE(report.Ok()) << report.Faults.front();
    EXPECT_EQ(report.PngTiles, result.PngTiles);
    EXPECT_EQ(report.JpegTiles, result.JpegTiles);

    // A JPEG run afterwards counts nothing: its counters stay at 0.
    s.Compression = TCompression::JPEG;
    // Only the compression differs from the first run; output folder and map name are the same.
    // The observer still holds the 24 earlier texts, so just the last one is looked at, and it has
    // the short form without PNG and JPEG counts.
    const TRunResult jpegRun = RunGeneration(s, observer, 1);
    EXPECT_EQ(jpegRun.PngTiles + jpegRun.JpegTiles, 0);
    EXPECT_EQ(observer.Texts.back(), "Processed 24");
}

// Each case pairs a store kind with a compression; the test reads them from the tuple in that
// order.
class AdaptiveThreads
    : public testing::TestWithParam<std::tuple<TStoreKind, TCompression>> {};

// Tiles are encoded in parallel and stored in order: 1 and 4 threads give the
// same files, for every store and compression.
TEST_P(AdaptiveThreads, OneAndFourThreadsWriteTheSameMap)
{
    TempDir dir;
    GenerationSettings s = MixedMapSettings(dir);
    s.StoreKind = std::get<0>(GetParam());
    s.Compression = std::get<1>(GetParam());
    CountingObserver observer;
    // Each run gets its own output root under the same map name, so the two results lie side by
    // side and can be compared as whole folders.
    s.OutputRoot = dir / "one";
    const TRunResult one = RunGeneration(s, observer, 1);
    s.OutputRoot = dir / "four";
    const TRunResult four = RunGeneration(s, observer, 4);
    EXPECT_EQ(four.PngTiles, one.PngTiles);
    EXPECT_EQ(four.JpegTiles, one.JpegTiles);
    // Equal counters could hide tiles stored in another order; comparing the folders' contents
    // shows that as well.
    EXPECT_EQ(FolderContents(dir / "one"), FolderContents(dir / "four"));
}

std::string ThreadsCaseName(const testing::TestParamInfo<std::tuple<TStoreKind, TCompression>>& info)
{
    // gtest accepts only letters, digits and underscores in a case name, and the names must
    // differ, hence both parts joined by "_".
    return std::string(StoreKindName(std::get<0>(info.param))) + "_" +
           ChoiceOf(kCompressions, std::get<1>(info.param)).Name;
}

// Three stores times two compressions give 6 cases, each running the map with 1 and with 4
// threads.
INSTANTIATE_TEST_SUITE_P(Adaptive, AdaptiveThreads,
                         testing::Combine(testing::Values(TStoreKind::Dir, TStoreKind::Block64, TStoreKind::Solid),
                                          testing::Values(TCompression::PNG, TCompression::Adaptive)),
                         ThreadsCaseName);

// A picture read in order (JPEG, PNG) makes the same tiles, byte for byte, as
// a BMP of the pixels an independent decoder (libjpeg, libpng) finds in it,
// read at random: for every compression and both kinds of JPEG tables, whole
// and cropped, baseline and progressive JPEGs at several samplings, grey and
// a real map's PNG, with one to three threads and a budget that spills the
// waiting tiles.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "generation/run.h"
#include "support/map_support.h"
#include "support/test_support.h"

namespace {

// The picture's pixels as libjpeg or libpng decode it.
TBitmap DecodedIndependently(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    const bool png = path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0;
    if (!(png ? DecodePngWithLibpng(bytes, w, h, rgb) : DecodeJpegWithLibjpeg(bytes, w, h, rgb)))
        throw std::runtime_error(path + " does not decode");
    TBitmap picture(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * w + x) * 3;
            uint8_t* q = picture.Row(y) + x * 3;
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
        }
    return picture;
}

struct TMode {
    const char* Name;
    TCompression Compression;
    TJpegTables Tables;
};

struct TSourceCase {
    const char* File;     // below testdata/
    int Tile;
    std::optional<TCrop> Crop;
    bool AllModes;        // PNG and adaptive too (slow on a whole large picture)
};

}  // namespace

TEST(SourceIdentity, PictureReadInOrderMakesTheTilesOfItsPixelsAsABmp)
{
    const TSourceCase sources[] = {
        {"schagen-1689-world-2700x1350.jpg", 192, std::nullopt, false},
        {"schagen-1689-world-2700x1350.jpg", 128, TCrop{1000, 300, 520, 330}, true},
        {"bluemarble-world-2700x1350.jpg", 256, TCrop{37, 901, 700, 449}, true},
        {"osm-europe-z6-2048x1536.png", 192, std::nullopt, false},
        {"osm-europe-z6-2048x1536.png", 96, TCrop{500, 500, 400, 300}, true},
        {"pictures/jpeg/ycc444.jpg", 64, std::nullopt, true},
        {"pictures/jpeg/ycc420.jpg", 64, std::nullopt, true},
        {"pictures/jpeg/ycc422.jpg", 64, std::nullopt, true},
        {"pictures/jpeg/progressive.jpg", 64, std::nullopt, true},
        {"pictures/jpeg/grey.jpg", 64, std::nullopt, true},
        {"pictures/jpeg/restart.jpg", 64, std::nullopt, true}};
    const TMode modes[] = {{"jpeg", TCompression::JPEG, TJpegTables::Standard},
                           {"jpeg, optimized tables", TCompression::JPEG, TJpegTables::Optimized},
                           {"png", TCompression::PNG, TJpegTables::Standard},
                           {"adaptive", TCompression::Adaptive, TJpegTables::Standard},
                           {"adaptive, optimized tables", TCompression::Adaptive, TJpegTables::Optimized}};
    TempDir dir;
    int run = 0;
    for (const TSourceCase& source : sources) {
        const std::string picture = TestData(source.File);
        const std::string bmp = dir / "pixels.bmp";
        WriteBmp24(DecodedIndependently(picture), bmp);
        for (const TMode& mode : modes) {
            if (!source.AllModes && mode.Compression != TCompression::JPEG)
                continue;
            // Threads and budgets in turn: 1 to 3 threads; every tile spilled
            // to the scratch file, or none.
            const int threads = 1 + run % 3;
            const uint64_t budget = run % 2 ? 1 : 0;
            ++run;
            SCOPED_TRACE(std::string(source.File) + ", tiles " + std::to_string(source.Tile) +
                         (source.Crop ? ", cropped" : "") + ", " + mode.Name + ", threads " +
                         std::to_string(threads) + ", budget " + std::to_string(budget));
            GenerationSettings s;
            s.MapName = "m";
            s.MapCaption = "m";
            s.TileWidth = s.TileHeight = source.Tile;
            s.StoreKind = TStoreKind::Solid;
            s.Compression = mode.Compression;
            s.JpegTables = mode.Tables;
            s.Crop = source.Crop;
            TRunHooks hooks;
            hooks.Budget = budget;
            std::vector<std::pair<std::string, std::vector<uint8_t>>> maps[2];
            for (int i = 0; i < 2; ++i) {
                s.SourcePath = i == 0 ? picture : bmp;
                s.OutputRoot = dir / (i == 0 ? "in-order/" : "at-random/");
                TRunObserver observer;
                const TRunResult result = RunGeneration(s, observer, threads, hooks);
                ASSERT_EQ(result.TilesStored, result.TilesTotal);
                maps[i] = FolderContents(s.OutputRoot + "data/m");
                std::filesystem::remove_all(s.OutputRoot);
            }
            ASSERT_FALSE(maps[0].empty());
            EXPECT_TRUE(maps[0] == maps[1]);
        }
    }
}

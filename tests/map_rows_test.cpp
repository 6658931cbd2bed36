// A written map read in order (the viewer's opening pass, export, --width):
// each tile is decoded once whatever the grid's shape and however small the
// band, and the rows are the same as read tile by tile.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "maps/export.h"
#include "maps/map_reader.h"
#include "pictures/row_reducer.h"
#include "platform/error.h"
#include "platform/memory.h"
#include "support/process_support.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

const char* const kSource = "osm-europe-z6-2048x1536.png";

struct TGrid {
    const char* Name;
    const char* Crop;  // of the source picture: a wide or a tall strip
    const char* Compression;
};

// Wide, tall and square grids of 64-pixel tiles, PNG and JPEG, the edge
// tiles part black.
const TGrid kGrids[] = {
    {"wide", "0,0,2048,100", "png"},   // 32 x 2 tiles
    {"tall", "0,0,100,1536", "png"},   // 2 x 24 tiles
    {"wide-jpeg", "0,0,2000,128", "jpeg"},
    {"tall-jpeg", "0,0,128,1500", "jpeg"},
    {"square", "500,500,300,200", "adaptive"},
};

std::string MakeMap(const TempDir& dir, const TGrid& grid)
{
    const std::string out = dir / grid.Name;
    const CommandResult r =
        RunCliWith({"generate", TestData(kSource), "--out", out, "--name", "m", "--crop", grid.Crop,
                    "--compression", grid.Compression, "--store", "dir", "--tile-width", "64", "--tile-height", "64", "--quiet"});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return out + "/maps/m.map";
}

std::vector<uint8_t> ReadInOrder(std::shared_ptr<const TMapReader> map, int threads, uint64_t bandBytes, int chunk)
{
    const std::unique_ptr<TPictureReader> rows = OpenMapRows(map, threads, bandBytes);
    const std::size_t stride = static_cast<std::size_t>(map->Width()) * 3;
    std::vector<uint8_t> picture(stride * static_cast<std::size_t>(map->Height()));
    for (int y = 0; y < map->Height(); y += chunk)
        rows->ReadRows(picture.data() + y * stride, stride, std::min(chunk, map->Height() - y));
    return picture;
}

}  // namespace

// Bands of whole tile rows, of a tile row exactly, and of parts of one (a
// single picture row at the least), on one thread and two, read a row or
// many at a time: every tile decoded exactly once, the rows those of the
// tiles read one by one.
TEST(MapRows, EachTileDecodedOnceWhateverTheBand)
{
    TempDir dir;
    for (const TGrid& grid : kGrids) {
        const std::string path = MakeMap(dir, grid);
        const TMapReader reference(path);
        const std::size_t stride = static_cast<std::size_t>(reference.Width()) * 3;
        std::vector<uint8_t> expected(stride * static_cast<std::size_t>(reference.Height()));
        reference.ReadRect(0, 0, reference.Width(), reference.Height(), expected.data(), stride);
        const struct {
            uint64_t Band;
            const char* Name;
        } bands[] = {{kMapRowsBandBytes, "whole rows"}, {stride * 64, "one tile row"}, {stride * 63, "parts of 63"},
                     {stride * 20, "parts of 20"},      {stride * 3 + 1, "parts of 3"}, {1, "parts of 1"}};
        for (const auto& band : bands)
            for (const int threads : {1, 2})
                for (const int chunk : {1, 7, 1000}) {
                    SCOPED_TRACE(std::string(grid.Name) + ", " + band.Name + ", " + std::to_string(threads) +
                                 " threads, " + std::to_string(chunk) + " rows at a time");
                    auto map = std::make_shared<TMapReader>(path);
                    std::map<int, int> decodes;
                    std::mutex mutex;
                    map->SetDecodeObserver([&](int tile) {
                        const std::lock_guard<std::mutex> lock(mutex);
                        ++decodes[tile];
                    });
                    EXPECT_EQ(ReadInOrder(map, threads, band.Band, chunk), expected);
                    EXPECT_EQ(static_cast<int>(decodes.size()), map->TileCount());
                    for (const auto& [tile, count] : decodes)
                        EXPECT_EQ(count, 1) << "tile " << tile;
                    EXPECT_EQ(map->Damage().Count, 0u);
                }
    }
}

// A damaged tile read in parts is marked in every part, as when whole, and
// counted once.
TEST(MapRows, DamagedTileMarkedInEveryPart)
{
    TempDir dir;
    const std::string path = MakeMap(dir, kGrids[0]);
    // Tile 3 (column 1, row 1) cut short.
    const std::string tileFile = dir / "wide/data/m/3.png";
    ASSERT_TRUE(PathExists(tileFile)) << "the dir store's file names changed";
    std::vector<uint8_t> bytes = ReadFileBytes(tileFile);
    bytes.resize(bytes.size() / 2);
    WriteFileBytes(tileFile, bytes);
    const auto whole = std::make_shared<TMapReader>(path);
    const std::vector<uint8_t> expected = ReadInOrder(whole, 2, kMapRowsBandBytes, 16);
    const auto parts = std::make_shared<TMapReader>(path);
    EXPECT_EQ(ReadInOrder(parts, 2, 1, 1), expected);
    EXPECT_EQ(parts->Damage().Count, 1u);
    ASSERT_EQ(parts->Damage().First.size(), 1u);
    EXPECT_EQ(parts->Damage().First[0].Tile, 3);
}

// Export of wide and tall grids, whole and reduced (--width), to each
// format: the file made with the least memory that takes it (a band of a
// few rows, so each tile row in parts) is the file made with plenty.
TEST(MapExport, SameFileWhateverTheBand)
{
    TempDir dir;
    for (const TGrid& grid : kGrids) {
        const std::string path = MakeMap(dir, grid);
        const int width = TMapReader(path).Width();
        for (const char* extension : {"png", "bmp", "tif"})
            for (const int reduced : {0, width / 3}) {
                SCOPED_TRACE(std::string(grid.Name) + " to ." + extension + ", width " + std::to_string(reduced));
                TExportSettings s;
                s.MapPath = path;
                s.Width = reduced;
                s.Threads = 2;
                s.OutPath = dir / (std::string(grid.Name) + "-plenty." + extension);
                TExportObserver observer;
                ExportMap(s, observer);
                // The least memory found by steps smaller than the map's band
                // of 64 rows.
                s.OutPath = dir / (std::string(grid.Name) + "-least." + extension);
                bool made = false;
                for (uint64_t memory = 64 << 10; !made && memory < (uint64_t{64} << 20); memory += 4096) {
                    s.MemoryLimit = memory;
                    try {
                        ExportMap(s, observer);
                        made = true;
                    } catch (const EMemoryNeeded&) {
                    }
                }
                ASSERT_TRUE(made);
                EXPECT_TRUE(ReadFileBytes(dir / (std::string(grid.Name) + "-plenty." + extension)) ==
                            ReadFileBytes(s.OutPath));
            }
    }
}

// Read small for a view of the whole map: each tile decoded once at 1/scale
// (JPEG by libjpeg, PNG averaged), close to the whole picture averaged by
// squares, exactly that for PNG tiles; a scale that does not divide the
// tiles is refused.
TEST(MapRows, ReadSmallCloseToTheWholeReduced)
{
    TempDir dir;
    for (const TGrid& grid : kGrids) {
        const std::string path = MakeMap(dir, grid);
        const auto whole = std::make_shared<TMapReader>(path);
        const std::vector<uint8_t> full = ReadInOrder(whole, 2, kMapRowsBandBytes, 64);
        for (const int scale : {2, 4, 8})
            for (const uint64_t band : {kMapRowsBandBytes, uint64_t{1}}) {
                SCOPED_TRACE(std::string(grid.Name) + " at 1/" + std::to_string(scale) + ", band " +
                             std::to_string(band));
                EXPECT_EQ(MapTileScale(*whole, scale), scale);
                std::vector<uint8_t> expected;
                TRowReducer reducer(whole->Width(), whole->Height(), scale, [&](int, const uint8_t* pixels) {
                    expected.insert(expected.end(), pixels, pixels + std::size_t{3} * (whole->Width() / scale));
                });
                reducer.AddRows(full.data(), std::size_t{3} * whole->Width(), whole->Height());
                auto map = std::make_shared<TMapReader>(path);
                std::map<int, int> decodes;
                std::mutex mutex;
                map->SetDecodeObserver([&](int tile) {
                    const std::lock_guard<std::mutex> lock(mutex);
                    ++decodes[tile];
                });
                const std::unique_ptr<TPictureReader> rows = OpenMapRows(map, 2, band, {}, scale);
                ASSERT_EQ(rows->Width(), whole->Width() / scale);
                ASSERT_EQ(rows->Height(), whole->Height() / scale);
                std::vector<uint8_t> got(expected.size());
                const std::size_t stride = std::size_t{3} * rows->Width();
                for (int y = 0; y < rows->Height(); ++y)
                    rows->ReadRows(got.data() + y * stride, stride, 1);
                EXPECT_EQ(static_cast<int>(decodes.size()), map->TileCount());
                for (const auto& [tile, count] : decodes)
                    EXPECT_EQ(count, 1) << "tile " << tile;
                if (std::string(grid.Compression) == "png") {
                    EXPECT_TRUE(got == expected);
                } else {
                    double sum = 0;
                    for (std::size_t i = 0; i < got.size(); ++i)
                        sum += std::abs(int{got[i]} - int{expected[i]});
                    EXPECT_LE(sum / static_cast<double>(got.size()), 5.0);
                    EXPECT_GE(Psnr(got, expected), 30.0);
                }
            }
        EXPECT_EQ(MapTileScale(*whole, 64), 8);
        EXPECT_EQ(MapTileScale(*whole, 1), 1);
        EXPECT_THROW(OpenMapRows(whole, 1, kMapRowsBandBytes, {}, 3), Exception);
    }
}

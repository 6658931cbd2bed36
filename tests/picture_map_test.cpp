// Maps from PNG, JPEG and TIFF files, end to end: each gives, tile for tile,
// the map of the same pixels written as a 24-bit BMP (PNG tiles, so the
// comparison is exact). Files cut short or damaged stop the program with one
// line naming the file and the row, exit 1 and no signal, and the tiles it
// stored are sound.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "generation/picture_source.h"
#include "generation/run.h"
#include "platform/error.h"
#include "stores/store_reader.h"
#include "support/map_support.h"
#include "support/process_support.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The pixels libjpeg decodes from a JPEG file with its defaults.
TBitmap DecodedJpeg(const std::string& path)
{
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    if (!DecodeJpegWithLibjpeg(ReadFileBytes(path), w, h, rgb))
        throw std::runtime_error("libjpeg cannot decode " + path);
    TBitmap bitmap(w, h);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        bitmap.Data()[i] = rgb[i + 2];
        bitmap.Data()[i + 1] = rgb[i + 1];
        bitmap.Data()[i + 2] = rgb[i];
    }
    return bitmap;
}

struct TMapCase {
    std::string Picture;  // below testdata/
    std::string Pixels;   // a PPM below testdata/, or "" for what libjpeg decodes
};

void PrintTo(const TMapCase& c, std::ostream* os)
{
    *os << c.Picture;
}

// Every picture of the readers' fixtures that has its expected pixels
// beside it, and the 300 x 200 maps of several tiles.
std::vector<TMapCase> MapCases()
{
    std::vector<TMapCase> cases;
    for (const char* folder : {"png", "jpeg", "tiff"}) {
        std::vector<TMapCase> found;
        for (const auto& entry : fs::directory_iterator(TestData(std::string("pictures/") + folder))) {
            const fs::path ppm = fs::path(entry.path()).replace_extension(".ppm");
            if (entry.path().extension() != ".ppm" && fs::exists(ppm))
                found.push_back({fs::relative(entry.path(), TestData("")).string(),
                                 fs::relative(ppm, TestData("")).string()});
        }
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.Picture < b.Picture; });
        cases.insert(cases.end(), found.begin(), found.end());
    }
    for (const char* name : {"osm-300x200.png", "osm-300x200-interlaced.png", "osm-300x200-tiled-deflate.tif",
                             "osm-300x200-strips-lzw.tif", "osm-300x200-bigtiff-tiled.tif"})
        cases.push_back({std::string("pictures/map/") + name, "bmp/osm-300x200-24bpp.ppm"});
    for (const char* name : {"osm-300x200.jpg", "osm-300x200-progressive.jpg"})
        cases.push_back({std::string("pictures/map/") + name, ""});
    return cases;
}

class PictureMap : public testing::TestWithParam<TMapCase> {};

TEST_P(PictureMap, EqualsTheMapOfTheSamePixelsAsBmp)
{
    const TMapCase& c = GetParam();
    const std::string picture = TestData(c.Picture);
    TempDir dir;
    WriteBmp24(c.Pixels.empty() ? DecodedJpeg(picture) : LoadPpm(TestData(c.Pixels)), dir / "pixels.bmp");
    for (const int tile : {64, 96}) {
        SCOPED_TRACE(tile);
        GenerationSettings s;
        s.MapName = "m";
        s.MapCaption = "m";
        s.TileWidth = s.TileHeight = tile;
        s.StoreKind = TStoreKind::Solid;
        s.Compression = TCompression::PNG;
        TRunObserver observer;
        s.SourcePath = dir / "pixels.bmp";
        s.OutputRoot = dir / "bmp";
        const TRunResult fromBmp = RunGeneration(s, observer, 2);
        s.SourcePath = picture;
        s.OutputRoot = dir / "picture";
        const TRunResult fromPicture = RunGeneration(s, observer, 2);
        EXPECT_EQ(fromPicture.TilesStored, fromBmp.TilesStored);
        const auto expected = ReadStoredTiles(TStoreKind::Solid, dir / "bmp/data/m/", fromBmp.TilesStored);
        const auto got = ReadStoredTiles(TStoreKind::Solid, dir / "picture/data/m/", fromBmp.TilesStored);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(got[i] == expected[i]) << "tile " << i;
        EXPECT_EQ(ReadFileBytes(dir / "picture/maps/m.map"), ReadFileBytes(dir / "bmp/maps/m.map"));
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureMap, testing::ValuesIn(MapCases()), [](const auto& info) {
    std::string name = info.param.Picture.substr(std::string("pictures/").size());
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// ---- every encoding setting through every kind of source ----

struct TEncodingCase {
    TCompression Compression;
    TJpegTables Tables;
    int Quality;
    TDepthHint Depth;
    bool Crop;
};

struct TQualityObserver : TRunObserver {
    int Value = 70;
    int Quality() override { return Value; }
};

// Whether a JPEG holds the standard luminance DC table (its code counts).
bool HoldsStandardHuffmanTables(const std::vector<uint8_t>& jpeg)
{
    const uint8_t counts[] = {0xFF, 0xC4, 0x00, 0x1F, 0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    return std::search(jpeg.begin(), jpeg.end(), std::begin(counts), std::end(counts)) != jpeg.end();
}

// The encoder of a run comes from its settings whatever the source: the map
// of a PNG, a JPEG or a TIFF is, tile for tile, that of the same pixels as a
// BMP, for each compression, JPEG tables, quality, depth hint and crop; and
// optimized tables are not the standard ones.
TEST(PictureMapEncoding, EverySettingGivesTheBmpMapFromEverySource)
{
    const std::pair<const char*, const char*> sources[] = {
        {"pictures/map/osm-300x200.png", "bmp/osm-300x200-24bpp.ppm"},
        {"pictures/map/osm-300x200-strips-lzw.tif", "bmp/osm-300x200-24bpp.ppm"},
        {"pictures/map/osm-300x200-progressive.jpg", ""},
    };
    std::vector<TEncodingCase> cases;
    for (const TCompression compression : {TCompression::PNG, TCompression::JPEG, TCompression::Adaptive})
        for (const TJpegTables tables : {TJpegTables::Standard, TJpegTables::Optimized})
            for (const int quality : {30, 90})
                cases.push_back({compression, tables, quality, quality == 30 ? TDepthHint::Bit16 : TDepthHint::Auto,
                                 tables == TJpegTables::Optimized && quality == 90});
    for (const auto& [name, pixels] : sources) {
        const std::string picture = TestData(name);
        TempDir dir;
        WriteBmp24(*pixels ? LoadPpm(TestData(pixels)) : DecodedJpeg(picture), dir / "pixels.bmp");
        for (const TEncodingCase& c : cases) {
            SCOPED_TRACE(std::string(name) + ", compression " + std::to_string(static_cast<int>(c.Compression)) +
                         ", tables " + std::to_string(static_cast<int>(c.Tables)) + ", quality " +
                         std::to_string(c.Quality) + (c.Crop ? ", cropped" : ""));
            GenerationSettings s;
            s.MapName = s.MapCaption = "m";
            s.TileWidth = s.TileHeight = 64;
            s.StoreKind = TStoreKind::Solid;
            s.Compression = c.Compression;
            s.JpegTables = c.Tables;
            s.DepthHint = c.Depth;
            if (c.Crop)
                s.Crop = TCrop{10, 20, 250, 150};
            TQualityObserver observer;
            observer.Value = c.Quality;
            s.SourcePath = dir / "pixels.bmp";
            s.OutputRoot = dir / "bmp";
            const TRunResult fromBmp = RunGeneration(s, observer, 2);
            s.SourcePath = picture;
            s.OutputRoot = dir / "picture";
            const TRunResult fromPicture = RunGeneration(s, observer, 2);
            ASSERT_EQ(fromPicture.TilesStored, fromBmp.TilesStored);
            const auto expected = ReadStoredTiles(TStoreKind::Solid, dir / "bmp/data/m/", fromBmp.TilesStored);
            const auto got = ReadStoredTiles(TStoreKind::Solid, dir / "picture/data/m/", fromBmp.TilesStored);
            ASSERT_EQ(got.size(), expected.size());
            int jpegTiles = 0;
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_TRUE(got[i] == expected[i]) << "tile " << i;
                if (got[i].size() > 2 && got[i][0] == 0xFF && got[i][1] == 0xD8) {
                    ++jpegTiles;
                    EXPECT_EQ(HoldsStandardHuffmanTables(got[i]), c.Tables == TJpegTables::Standard) << "tile " << i;
                }
            }
            EXPECT_EQ(jpegTiles > 0, c.Compression != TCompression::PNG);
            EXPECT_EQ(ReadFileBytes(dir / "picture/maps/m.map"), ReadFileBytes(dir / "bmp/maps/m.map"));
        }
    }
}

// Files that the readers refuse: the message names the file, and the map is
// left as a failing BMP would leave it.
TEST(PictureMapRefused, NamesTheFileAndStoresNothing)
{
    for (const char* name : {"tiff/refused-float32.tif", "tiff/refused-int32.tif", "tiff/refused-lab.tif"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string path = TestData(std::string("pictures/") + name);
        const CommandResult r =
            RunCliWith({"generate", path, "--out", dir / "out", "--name", "m", "--store", "solid", "--quiet"});
        EXPECT_EQ(r.ExitCode, 1) << r.Output;
        EXPECT_EQ(r.Output.rfind("tessellor-cli: The TIFF picture \"" + path + "\" ", 0), 0u) << r.Output;
        EXPECT_EQ(std::count(r.Output.begin(), r.Output.end(), '\n'), 1) << r.Output;
        EXPECT_FALSE(PathExists(dir / "out/data/m"));  // refused before anything is written
        EXPECT_FALSE(PathExists(dir / "out/maps/m.map"));
    }
}

// ---- the file changed while it is read ----

// Like a BMP, a picture read in order stops at the first read after its file
// shrinks, grows or is rewritten (its time changes); a file deleted or
// renamed over stays readable as it was.
TEST(PictureSourceChange, StopsAtTheNextReadUnlessTheOpenFileStaysAsItWas)
{
    struct TChange {
        const char* Name;
        void (*Apply)(const std::string& path);
        bool Stops;
    };
    // An old time, so that a change within the clock's tick shows.
    static const fs::file_time_type old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20);
    const TChange changes[] = {
        {"shrinks", [](const std::string& p) { fs::resize_file(p, fs::file_size(p) - 1); }, true},
        {"touched", [](const std::string& p) { fs::last_write_time(p, fs::file_time_type::clock::now()); }, true},
        // rsync --inplace -t: the same size, the time put back; the change
        // time (moving in ticks of the kernel's clock: one is waited out) shows it.
        {"rewritten_time_put_back",
         [](const std::string& p) {
             std::this_thread::sleep_for(std::chrono::milliseconds(20));
             {
                 std::fstream file(p, std::ios::in | std::ios::out | std::ios::binary);
                 file.seekp(static_cast<std::streamoff>(fs::file_size(p) - 1));
                 ASSERT_TRUE(file.write("\0", 1));
             }
             fs::last_write_time(p, old);
         },
         true},
        {"deleted", [](const std::string& p) { fs::remove(p); }, false},
    };
    for (const char* picture : {"osm-300x200.png", "osm-300x200.jpg", "osm-300x200-progressive.jpg",
                                "osm-300x200-tiled-deflate.tif", "osm-300x200-strips-lzw.tif"})
        for (const TChange& change : changes) {
            SCOPED_TRACE(std::string(picture) + " " + change.Name);
            TempDir dir;
            const std::string path = dir / picture;
            fs::copy_file(TestData(std::string("pictures/map/") + picture), path);
            fs::last_write_time(path, old);
            TPictureSource source = OpenPictureSource(path);
            ASSERT_TRUE(source.Rows);
            TBitmap rows(300, 200);
            source.Rows->ReadRows(rows.Row(0), rows.Stride(), 10);
            change.Apply(path);
            try {
                source.Rows->ReadRows(rows.Row(10), rows.Stride(), 90);
                EXPECT_FALSE(change.Stops) << "read on";
            } catch (const EStreamError& e) {
                EXPECT_TRUE(change.Stops) << e.what();
                EXPECT_EQ(std::string(e.what()), "The source picture \"" + path + "\" changed during the run");
            }
        }
}

// ---- files cut short or damaged ----

struct TBrokenMap {
    const char* Name;
    const char* Picture;  // below testdata/pictures/map/
    double At;            // where the file is cut or damaged, as a share of its size
    bool Cut;             // else 16 bytes there are overwritten
    bool AtOpening;       // held whole: fails before the first tile
};

void PrintTo(const TBrokenMap& c, std::ostream* os)
{
    *os << c.Name;
}

class PictureMapBroken : public testing::TestWithParam<TBrokenMap> {};

TEST_P(PictureMapBroken, OneLineNamingFileAndRowExit1AndSoundTiles)
{
    const TBrokenMap& c = GetParam();
    TempDir dir;
    const std::string path = dir / c.Picture;
    std::vector<uint8_t> bytes = ReadFileBytes(TestData(std::string("pictures/map/") + c.Picture));
    const std::size_t at = static_cast<std::size_t>(static_cast<double>(bytes.size()) * c.At);
    if (c.Cut)
        bytes.resize(at);
    else
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 16, uint8_t{0x5A});
    WriteFileBytes(path, bytes);
    const std::string folder = dir / "out/data/m/";
    const CommandResult r = RunCliWith({"generate", path, "--out", dir / "out", "--name", "m", "--store", "solid",
                                        "--compression", "jpeg", "--tile-width", "64", "--tile-height", "64",
                                        "--threads", "2", "--quiet"});
    ASSERT_EQ(r.ExitCode, 1) << r.Output;  // a signal would give 128 and more
    EXPECT_EQ(std::count(r.Output.begin(), r.Output.end(), '\n'), 1) << r.Output;
    EXPECT_NE(r.Output.find("\"" + path + "\""), std::string::npos) << r.Output;
    std::smatch row;
    const bool named = std::regex_search(r.Output, row, std::regex(" at row (\\d+)"));
    if (c.AtOpening) {
        EXPECT_FALSE(named) << r.Output;
        EXPECT_FALSE(PathExists(folder));  // refused before anything is written
        return;
    }
    ASSERT_TRUE(named) << r.Output;
    // The tiles before the failing band's first one, in column 0; a run that
    // fails before its first tile leaves nothing.
    const int stored = std::stoi(row[1]) / 64;
    if (stored == 0) {
        EXPECT_FALSE(PathExists(folder));
        return;
    }
    const TStoreIndex index = ReadStoreIndex(TStoreKind::Solid, folder, stored);
    EXPECT_TRUE(index.Faults.empty()) << index.Faults.front();
    const auto tiles = ReadStoredTiles(TStoreKind::Solid, folder, stored);
    ASSERT_EQ(tiles.size(), static_cast<std::size_t>(stored));
    const TBitmap whole = LoadPpm(TestData("bmp/osm-300x200-24bpp.ppm"));
    for (int y = 0; y < stored; ++y) {
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(DecodeJpegWithLibjpeg(tiles[static_cast<std::size_t>(y)], w, h, rgb)) << "tile " << y;
        EXPECT_EQ(w, 64);
        EXPECT_EQ(h, 64);
        EXPECT_GT(Psnr(rgb, ExpectedTileRgb(whole, 0, y, 64, 64)), 25.0) << "tile " << y;
    }
    EXPECT_EQ(ReadFileBytes(folder + "solid.idx").size(), 8u * static_cast<std::size_t>(stored));
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PictureMapBroken,
    testing::Values(TBrokenMap{"png_cut", "osm-300x200.png", 0.8, true, false},
                    TBrokenMap{"png_damaged", "osm-300x200.png", 0.7, false, false},
                    TBrokenMap{"png_interlaced_cut", "osm-300x200-interlaced.png", 0.8, true, true},
                    TBrokenMap{"jpeg_cut", "osm-300x200.jpg", 0.8, true, false},
                    TBrokenMap{"jpeg_progressive_cut", "osm-300x200-progressive.jpg", 0.8, true, true},
                    // Writers put the directory after the pixels: a cut file
                    // has none.
                    TBrokenMap{"tiff_tiled_cut", "osm-300x200-tiled-deflate.tif", 0.8, true, true},
                    TBrokenMap{"tiff_tiled_damaged", "osm-300x200-tiled-deflate.tif", 0.7, false, false},
                    TBrokenMap{"tiff_strips_damaged", "osm-300x200-strips-lzw.tif", 0.7, false, false},
                    TBrokenMap{"bigtiff_cut", "osm-300x200-bigtiff-tiled.tif", 0.8, true, true},
                    TBrokenMap{"bigtiff_damaged", "osm-300x200-bigtiff-tiled.tif", 0.6, false, false}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

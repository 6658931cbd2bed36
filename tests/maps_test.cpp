// A written map read back: exported pictures against the source and against
// each tile as an independent decoder sees it, maps made from maps, damaged
// maps, and the export's memory.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <functional>

#include "maps/export.h"
#include "maps/map_reader.h"
#include "support/map_files.h"
#include "support/map_support.h"
#include "support/memory_limit.h"
#include "support/process_support.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// 300 x 200: 5 x 4 tiles of 64, padded to 320 x 256.
const char* const kSource = "pictures/map/osm-300x200.png";
constexpr int kTile = 64, kColumns = 5, kRows = 4;

struct TRgbPicture {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Rgb;
    const uint8_t* At(int x, int y) const { return Rgb.data() + (static_cast<std::size_t>(y) * Width + x) * 3; }
};

TRgbPicture SourcePadded(int width, int height)
{
    TRgbPicture source;
    EXPECT_TRUE(DecodePngWithLibpng(ReadFileBytes(TestData(kSource)), source.Width, source.Height, source.Rgb));
    TRgbPicture padded{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width) * height * 3, 0)};
    for (int y = 0; y < source.Height; ++y)
        std::copy_n(source.At(0, y), source.Width * 3, padded.Rgb.begin() + static_cast<std::size_t>(y) * width * 3);
    return padded;
}

// A BMP read here, apart from the program's reader: 24-bit, bottom-up.
TRgbPicture ReadBmp(const std::string& path)
{
    const std::vector<uint8_t> b = ReadFileBytes(path);
    TRgbPicture p;
    p.Width = static_cast<int>(ReadLe32(b, 18));
    p.Height = static_cast<int>(ReadLe32(b, 22));
    const std::size_t stride = (static_cast<std::size_t>(p.Width) * 3 + 3) / 4 * 4;
    EXPECT_EQ(b.size(), ReadLe32(b, 10) + stride * p.Height);
    p.Rgb.resize(static_cast<std::size_t>(p.Width) * p.Height * 3);
    for (int y = 0; y < p.Height; ++y)
        for (int x = 0; x < p.Width; ++x)
            for (int k = 0; k < 3; ++k)
                p.Rgb[(static_cast<std::size_t>(y) * p.Width + x) * 3 + k] =
                    b[ReadLe32(b, 10) + (p.Height - 1 - y) * stride + x * 3 + 2 - k];
    return p;
}

TRgbPicture ReadTiff(const std::string& path)
{
    TRgbPicture p;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) {
        ADD_FAILURE() << "libtiff cannot open " << path;
        return p;
    }
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::vector<uint32_t> rgba(static_cast<std::size_t>(w) * h);
    EXPECT_EQ(TIFFReadRGBAImageOriented(tif, w, h, rgba.data(), ORIENTATION_TOPLEFT, 0), 1);
    TIFFClose(tif);
    p.Width = static_cast<int>(w);
    p.Height = static_cast<int>(h);
    for (const uint32_t v : rgba)
        p.Rgb.insert(p.Rgb.end(), {static_cast<uint8_t>(TIFFGetR(v)), static_cast<uint8_t>(TIFFGetG(v)),
                                   static_cast<uint8_t>(TIFFGetB(v))});
    return p;
}

// The exported picture through a decoder that is not the program's.
TRgbPicture ReadPicture(const std::string& path)
{
    TPictureFileFormat format = TPictureFileFormat::Png;
    EXPECT_TRUE(PictureFileFormatOf(path, format)) << path;
    if (format == TPictureFileFormat::Bmp)
        return ReadBmp(path);
    if (format == TPictureFileFormat::Tiff)
        return ReadTiff(path);
    TRgbPicture p;
    EXPECT_TRUE(DecodePngWithLibpng(ReadFileBytes(path), p.Width, p.Height, p.Rgb)) << path;
    return p;
}

// The first pixel where they differ, or "".
std::string FirstDifference(const TRgbPicture& a, const TRgbPicture& b)
{
    if (a.Width != b.Width || a.Height != b.Height)
        return std::to_string(a.Width) + " x " + std::to_string(a.Height) + " against " + std::to_string(b.Width) +
               " x " + std::to_string(b.Height);
    for (int y = 0; y < a.Height; ++y)
        for (int x = 0; x < a.Width; ++x)
            if (!std::equal(a.At(x, y), a.At(x, y) + 3, b.At(x, y)))
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
    return "";
}

CommandResult Cli(const std::vector<std::string>& args)
{
    return RunCliWith(args);
}

// A map of the source with the given options, under out/; its descriptor.
std::string MakeMap(const std::string& out, const std::string& store, const std::string& compression,
                    std::vector<std::string> more = {})
{
    std::vector<std::string> args{"generate", TestData(kSource), "--out", out, "--store", store, "--compression",
                                  compression, "--tile-width", std::to_string(kTile), "--tile-height",
                                  std::to_string(kTile), "--quiet"};
    args.insert(args.end(), more.begin(), more.end());
    const CommandResult r = Cli(args);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return out + "/maps/osm-300x200.map";
}

class MapRoundTrip : public testing::TestWithParam<const char*> {};

// Every writer and every store: PNG tiles give back the source, padded with
// black, pixel for pixel.
TEST_P(MapRoundTrip, PngTilesExportToTheSourcePaddedWithBlack)
{
    TempDir dir;
    const std::string map = MakeMap(dir / "out", GetParam(), "png");
    const TRgbPicture expected = SourcePadded(kColumns * kTile, kRows * kTile);
    for (const char* name : {"whole.png", "whole.TIF", "whole.Bmp", "whole.tiff"}) {
        const CommandResult r = Cli({"export", map, "--out", dir / name, "--quiet"});
        ASSERT_EQ(r.ExitCode, 0) << r.Output;
        EXPECT_EQ(r.Output, "");
        EXPECT_EQ(FirstDifference(ReadPicture(dir / name), expected), "") << name;
    }
    EXPECT_EQ(HiddenEntries(dir.Path()), std::vector<std::string>{}) << "a temporary file was left";
}

// JPEG tiles: each cell of the export is its tile as djpeg decodes it.
TEST_P(MapRoundTrip, JpegTilesExportAsDjpegDecodesEachTile)
{
    TempDir dir;
    TStoreKind kind;
    ASSERT_TRUE(ParseStoreKind(GetParam(), kind));
    const std::string map = MakeMap(dir / "out", GetParam(), "jpeg", {"--quality", "60"});
    const CommandResult r = Cli({"export", map, "--out", dir / "whole.png"});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    const TRgbPicture exported = ReadPicture(dir / "whole.png");
    ASSERT_EQ(exported.Width, kColumns * kTile);
    const auto tiles = ReadStoredTiles(kind, dir / "out/data/osm-300x200/", kColumns * kRows);
    ASSERT_EQ(tiles.size(), static_cast<std::size_t>(kColumns * kRows));
    for (int t = 0; t < kColumns * kRows; ++t) {
        WriteFileBytes(dir / "tile.jpg", tiles[t]);
        ASSERT_EQ(RunCommand("djpeg -ppm -outfile " + Quote(dir / "tile.ppm") + " " + Quote(dir / "tile.jpg")).ExitCode,
                  0);
        const TBitmap decoded = LoadPpm(dir / "tile.ppm");
        const std::vector<uint8_t> rgb = BitmapRgb(decoded);
        const int x0 = t / kRows * kTile, y0 = t % kRows * kTile;
        for (int y = 0; y < kTile; ++y)
            ASSERT_TRUE(std::equal(rgb.begin() + y * kTile * 3, rgb.begin() + (y + 1) * kTile * 3,
                                   exported.At(x0, y0 + y)))
                << "tile " << t << ", row " << y;
    }
}

// A map made from a PNG-only map (its padding cut off with --crop) is the map
// made from the picture: the same descriptor, tiles and lists, byte for byte;
// the lists come over from the map.
TEST_P(MapRoundTrip, AMapMadeFromAPngMapIsTheMapOfThePicture)
{
    TempDir dir;
    WriteFileBytes(dir / "marks.txt", {'A', ':', '1', '0', ',', '2', '0', '\n', 'B', ':', '2', '9', '0', ',', '5'});
    const std::string first = MakeMap(dir / "first", GetParam(), "png", {"--waymarks", dir / "marks.txt"});
    const std::vector<std::string> settings{"--store", "solid", "--compression", "png", "--tile-width", "96",
                                            "--tile-height", "128", "--quiet", "--name", "again"};
    std::vector<std::string> fromMap{"generate", first, "--out", dir / "from-map", "--crop", "0,0,300,200"};
    std::vector<std::string> fromPicture{"generate", TestData(kSource), "--out", dir / "from-picture",
                                         "--waymarks", dir / "marks.txt"};
    fromMap.insert(fromMap.end(), settings.begin(), settings.end());
    fromPicture.insert(fromPicture.end(), settings.begin(), settings.end());
    CommandResult r = Cli(fromMap);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    r = Cli(fromPicture);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_TRUE(FolderContents(dir / "from-map") == FolderContents(dir / "from-picture"));
    EXPECT_TRUE(PathExists(dir / "from-map/marks/again.txt"));
}

// Made again under its own name and folder, the map is replaced by the new
// one, which is the one the picture gives; a failed run would have kept it.
TEST_P(MapRoundTrip, AMapMadeAgainInItsOwnPlaceIsReplacedWhole)
{
    TempDir dir;
    const std::string map = MakeMap(dir / "out", GetParam(), "png");
    const std::vector<std::string> settings{"--compression", "png", "--tile-width", "128", "--store", "dir",
                                            "--quiet"};
    std::vector<std::string> again{"generate", map, "--out", dir / "out"};
    std::vector<std::string> fresh{"generate", TestData(kSource), "--out", dir / "fresh"};
    again.insert(again.end(), settings.begin(), settings.end());
    fresh.insert(fresh.end(), settings.begin(), settings.end());
    CommandResult r = Cli(again);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    r = Cli(fresh);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_TRUE(FolderContents(dir / "out") == FolderContents(dir / "fresh"));
    r = Cli({"verify", map});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
}

INSTANTIATE_TEST_SUITE_P(Maps, MapRoundTrip, testing::Values("dir", "block64", "solid"));

struct DamageCase {
    const char* Name;
    const char* Store;
    std::function<void(const std::string& store)> Damage;
    int Tile;             // the damaged tile
    const char* Reason;   // in its line
};

void Truncate(const std::string& path, uint64_t cut)
{
    fs::resize_file(path, fs::file_size(path) - cut);
}

class DamagedMap : public testing::TestWithParam<DamageCase> {};

// Export names the damaged tile, writes it grey with a red cross and every
// other tile as it is, and exits 1; a map made from it stops at the tile
// rather than copy its mark.
TEST_P(DamagedMap, ExportMarksAndNamesTheTile)
{
    const DamageCase& c = GetParam();
    TempDir dir;
    const std::string map = MakeMap(dir / "out", c.Store, "png");
    c.Damage(dir / "out/data/osm-300x200/");
    const CommandResult made = Cli({"generate", map, "--out", dir / "again", "--quiet"});
    EXPECT_EQ(made.ExitCode, 1) << made.Output;
    EXPECT_NE(made.Output.find("has a damaged tile: tile " + std::to_string(c.Tile) + ": "), std::string::npos)
        << made.Output;
    const CommandResult r = Cli({"export", map, "--out", dir / "whole.png", "--quiet"});
    EXPECT_EQ(r.ExitCode, 1) << r.Output;
    EXPECT_NE(r.Output.find("1 damaged tile"), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("  tile " + std::to_string(c.Tile) + ": "), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find(c.Reason), std::string::npos) << r.Output;
    const TRgbPicture exported = ReadPicture(dir / "whole.png");
    const TRgbPicture source = SourcePadded(kColumns * kTile, kRows * kTile);
    ASSERT_EQ(exported.Width, source.Width);
    for (int t = 0; t < kColumns * kRows; ++t) {
        const int x0 = t / kRows * kTile, y0 = t % kRows * kTile;
        if (t == c.Tile) {
            EXPECT_EQ(std::vector<uint8_t>(exported.At(x0 + 1, y0 + kTile / 2), exported.At(x0 + 1, y0 + kTile / 2) + 3),
                      (std::vector<uint8_t>{128, 128, 128}));
            EXPECT_EQ(std::vector<uint8_t>(exported.At(x0 + kTile / 2, y0 + kTile / 2),
                                           exported.At(x0 + kTile / 2, y0 + kTile / 2) + 3),
                      (std::vector<uint8_t>{255, 0, 0}));
            continue;
        }
        for (int y = 0; y < kTile; ++y)
            ASSERT_TRUE(std::equal(source.At(x0, y0 + y), source.At(x0, y0 + y) + kTile * 3, exported.At(x0, y0 + y)))
                << "tile " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Maps, DamagedMap,
    testing::Values(
        DamageCase{"DirTileTruncated", "dir", [](const std::string& s) { Truncate(s + "6.png", 40); }, 6,
                   "does not decode"},
        DamageCase{"DirTileMissing", "dir", [](const std::string& s) { fs::remove(s + "13.png"); }, 13,
                   "13.png\" is missing"},
        DamageCase{"BlockIndexPastItsFile", "block64", [](const std::string& s) { Truncate(s + "0.blk", 10); }, 19,
                   "reaches past the end of the data"},
        DamageCase{"SolidIndexPastItsFile", "solid", [](const std::string& s) { Truncate(s + "solid.dat", 10); },
                   19, "reaches past the end of the data"},
        DamageCase{"SolidTileCorrupt", "solid",
                   [](const std::string& s) {
                       std::vector<uint8_t> idx = ReadFileBytes(s + "solid.idx");
                       std::vector<uint8_t> dat = ReadFileBytes(s + "solid.dat");
                       dat[ReadLe32(idx, 3 * 8) + 40] ^= 0xFF;  // inside IHDR: its CRC fails
                       WriteFileBytes(s + "solid.dat", dat);
                   },
                   3, "does not decode"}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.Name); });

// A map too wide for one band of tiles in memory goes through the export in
// parts, under a cap far below its band, to a reduced copy and to a PNG.
TEST(MapExport, LargeMapStaysWithinAMemoryCap)
{
    if (!MemoryCapEnforced())
        GTEST_SKIP() << "address-space caps cannot be enforced under AddressSanitizer";
    TempDir dir;
    // One 512 x 512 JPEG tile, linked as every tile of a map 200 tiles wide:
    // a band of one tile row holds 150 MB.
    const int nw = 200, nh = 2;
    fs::create_directories(dir / "big/maps");
    fs::create_directories(dir / "big/data/big");
    std::vector<uint8_t> tile;
    {
        // A real tile of the size: the first of a map made with 512-pixel tiles.
        const CommandResult r = Cli({"generate", TestData(kSource), "--out", dir / "t", "--compression", "jpeg",
                                     "--tile-width", "512", "--tile-height", "512", "--store", "dir", "--quiet"});
        ASSERT_EQ(r.ExitCode, 0) << r.Output;
        tile = ReadFileBytes(dir / "t/data/osm-300x200/0.png");
    }
    WriteFileBytes(dir / "big/data/big/0.png", tile);
    for (int i = 1; i < nw * nh; ++i)
        fs::create_hard_link(dir / "big/data/big/0.png", dir / ("big/data/big/" + std::to_string(i) + ".png"));
    const std::string descriptor = "caption\t=\r\nTileW\t=512\r\nTileH\t=512\r\nNW\t=" + std::to_string(nw) +
                                   "\r\nNH\t=" + std::to_string(nh) +
                                   "\r\nGenerator\t=test\r\nStorage\t=dir:..\\data\\big\r\nWaymarks\t=..\\marks\\big.txt"
                                   "\r\nPoints\t=..\\points\\big.txt\r\nGeo1\t=\r\nGeo2\t=\r\nGeo3\t=\r\n";
    WriteFileBytes(dir / "big/maps/big.map", std::vector<uint8_t>(descriptor.begin(), descriptor.end()));
    for (const auto& [out, width] : {std::pair<std::string, int>{"small.png", 2000}, {"whole.png", 0}}) {
        const ChildOutcome r = RunWithMemoryCap(
            [&] {
                TExportSettings s;
                s.MapPath = dir / "big/maps/big.map";
                s.OutPath = dir / out;
                s.Width = width;
                s.Threads = 2;
                TExportObserver quiet;
                const TExportResult e = ExportMap(s, quiet);
                return std::to_string(e.Width) + " x " + std::to_string(e.Height) + ", " +
                       std::to_string(e.Damage.Count) + " damaged";
            },
            uint64_t{120} << 20);
        ASSERT_TRUE(r.Returned) << r.Text;
        EXPECT_EQ(r.Text, width ? "2000 x 20, 0 damaged" : "102400 x 1024, 0 damaged");
    }
    const TRgbPicture small = ReadPicture(dir / "small.png");
    EXPECT_EQ(small.Width, 2000);
}

// Reduced copies average the area each pixel covers, partly covered source
// pixels by their share.
TEST(MapExport, ReducedCopyAveragesAreas)
{
    struct TFixed final : TPictureReader {
        int W, H;
        std::vector<uint8_t> Bgr;
        int Next = 0;
        TFixed(int w, int h, std::vector<uint8_t> grey) : W(w), H(h)
        {
            for (const uint8_t g : grey)
                Bgr.insert(Bgr.end(), {g, g, g});
        }
        int Width() const override { return W; }
        int Height() const override { return H; }
        bool HoldsWholePicture() const override { return true; }
        void ReadRows(uint8_t* out, std::size_t stride, int count) override
        {
            for (int i = 0; i < count; ++i, ++Next)
                std::copy_n(Bgr.begin() + Next * W * 3, W * 3, out + i * stride);
        }
    };
    struct Case {
        int W, H;
        std::vector<uint8_t> In;
        int OutW, OutH;
        std::vector<uint8_t> Out;
    };
    const Case cases[] = {
        {4, 2, {0, 100, 200, 40, 10, 30, 60, 80}, 2, 1, {35, 95}},
        // Three pixels into two: the middle one is shared half and half.
        {3, 1, {0, 90, 30}, 2, 1, {30, 50}},
        {3, 3, {9, 9, 9, 9, 9, 9, 9, 9, 9}, 1, 1, {9}},
        {2, 3, {0, 0, 60, 60, 120, 120}, 1, 2, {20, 100}},
    };
    for (const Case& c : cases) {
        auto reduced = ReducedRows(std::make_unique<TFixed>(c.W, c.H, c.In), c.OutW, c.OutH);
        std::vector<uint8_t> out(static_cast<std::size_t>(c.OutW) * c.OutH * 3);
        reduced->ReadRows(out.data(), static_cast<std::size_t>(c.OutW) * 3, c.OutH);
        std::vector<uint8_t> grey;
        for (std::size_t i = 0; i < out.size(); i += 3)
            grey.push_back(out[i]);
        EXPECT_EQ(grey, c.Out) << c.W << " x " << c.H << " to " << c.OutW << " x " << c.OutH;
    }
}

}  // namespace

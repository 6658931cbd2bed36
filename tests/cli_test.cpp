// tessellor-cli as a user runs it: generate, then verify what it wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "stores/storage.h"
#include "support/map_support.h"
#include "support/test_support.h"

namespace {

// Generates map "m" from `source` into `out` with 64-pixel JPEG tiles.
CommandResult GenerateJpeg(const std::string& source, const std::string& out, TStoreKind kind)
{
    // The fixed name m and 64-pixel tiles decide where the tests look: the descriptor is at
    // out/maps/m.map and the tiles are under out/data/m/. --quiet matters too, because a
    // successful run is expected to print nothing.
    return RunCli("generate " + Quote(source) + " --compression jpeg --tile-width 64 --tile-height 64 --store " +
                  StoreKindName(kind) + " --out " + Quote(out) + " --name m --quiet --threads 2");
}

// Number of 64-pixel tiles that cover a length, rounded up so that a partial tile counts. 300
// gives 363 / 64 = 5 and 200 gives 263 / 64 = 4, hence the 20 tiles of a 300x200 map. An exact
// multiple gains none: 64 gives 127 / 64 = 1.
int Tiles(int pixels)
{
    return (pixels + 63) / 64;
}

struct VariantCase {
    // The expected picture is a .ppm of the same stem in the same folder, so a new .bmp there
    // needs one as well.
    std::string Bmp;  // file name in testdata/bmp
    TStoreKind Kind;
};

// Builds the parameter list for CliVariant. GoogleTest asks for it while registering the suite,
// before any test runs, so the folder must be readable by then.
std::vector<VariantCase> VariantCases()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(TestData("bmp")))
        if (entry.path().extension() == ".bmp")
            names.push_back(entry.path().filename().string());
    // A directory iterator gives entries in no specified order; sorting keeps the order of the
    // cases the same on every machine.
    std::sort(names.begin(), names.end());
    // Every variant through one store kind; the other kinds see a few, an odd
    // width and a run-length one among them.
    std::vector<VariantCase> cases;
    for (const std::string& n : names)
        cases.push_back({n, TStoreKind::Block64});
    // These names are written out and not filtered from the folder, so renaming one of the files
    // breaks its cases. The widths differ in BMP row padding: 300 pixels at 24 bits take 900 bytes
    // and need none, while 303 take 909 and are padded to 912.
    for (TStoreKind kind : {TStoreKind::Dir, TStoreKind::Solid})
        for (const char* n : {"osm-300x200-24bpp.bmp", "osm-301x200-8bpp-rle8.bmp", "osm-303x200-24bpp.bmp"})
            cases.push_back({n, kind});
    return cases;
}

class CliVariant : public testing::TestWithParam<VariantCase> {};

// Real JPEG at quality 70 keeps every tile of these maps above 22 dB and each
// whole map above 25 dB. A tile from a neighbouring place scores below 19 dB,
// and a map shifted by one pixel below 22 dB.
constexpr double kMinTilePsnr = 20.0;
// A map shifted by one pixel can still score above the tile limit of 20 dB, so the limit for the
// whole map has to be the stricter one, between the 22 dB of a shifted map and the 25 dB of a
// correct one.
constexpr double kMinMapPsnr = 24.0;

// Checks the result twice: through the verify command, and by reading the tiles from the store and
// decoding them with libjpeg, so that generate and verify sharing one mistake would still show up.
TEST_P(CliVariant, GeneratesAMapThatVerifiesAndShowsThePicture)
{
    const VariantCase c = GetParam();
    TempDir dir;
    const std::string bmp = TestData("bmp/" + c.Bmp);
    // Cuts the four characters of ".bmp", which VariantCases guarantees are there, to reach the
    // reference picture.
    const TBitmap picture = LoadPpm(bmp.substr(0, bmp.size() - 4) + ".ppm");

    const CommandResult generated = GenerateJpeg(bmp, dir / "out", c.Kind);
    ASSERT_EQ(generated.ExitCode, 0) << generated.Output;
    EXPECT_EQ(generated.Output, "");

    const int nw = Tiles(picture.Width()), nh = Tiles(picture.Height());
    const CommandResult verified = RunCli("verify " + Quote(dir / "out/maps/m.map"));
    EXPECT_EQ(verified.ExitCode, 0) << verified.Output;
    // The summary has a singular form: a 1 x 1 map reads "1 tile, 1 JPEG, 0 PNG", a 5 x 4 map "20
    // tiles, 20 JPEG, 0 PNG".
    const std::string summary = "OK: " + std::to_string(nw * nh) + (nw * nh == 1 ? " tile, " : " tiles, ") +
                                std::to_string(nw * nh) + " JPEG, 0 PNG";
    // rfind with position 0 can match only at the very start, which makes it a prefix test. What
    // follows the counts on that line is left open.
    EXPECT_EQ(verified.Output.rfind(summary, 0), 0u) << verified.Output;
    // A single line also means that verify added no note about unused files.
    EXPECT_EQ(std::count(verified.Output.begin(), verified.Output.end(), '\n'), 1) << verified.Output;

    const auto tiles = ReadStoredTiles(c.Kind, dir / "out/data/m/", nw * nh);
    // Must stop the test on a mismatch, since the loop below indexes the vector without a check of
    // its own.
    ASSERT_EQ(tiles.size(), static_cast<std::size_t>(nw * nh));
    std::vector<uint8_t> allDecoded, allExpected;
    for (int x = 0; x < nw; ++x)
        for (int y = 0; y < nh; ++y) {
            int w = 0, h = 0;
            std::vector<uint8_t> rgb;
            // Tiles are numbered down the columns: x * nh + y. With 4 rows, tile 1,2 is number 6.
            // Swapping the two would compare tiles with the wrong place in the picture.
            ASSERT_TRUE(DecodeJpegWithLibjpeg(tiles[static_cast<std::size_t>(x * nh + y)], w, h, rgb))
                << "tile " << x << "," << y;
            // Edge tiles are stored at full size too. A 300-pixel width leaves only 300 - 256 = 44
            // picture pixels for the fifth column, yet that tile still decodes to 64 x 64.
            ASSERT_EQ(w, 64);
            ASSERT_EQ(h, 64);
            const std::vector<uint8_t> expected = ExpectedTileRgb(picture, x, y, 64, 64);
            EXPECT_GT(Psnr(rgb, expected), kMinTilePsnr) << "tile " << x << "," << y;
            // Both sides are collected in the same tile order, so the PSNR after the loop pairs
            // the right pixels without putting the map together again.
            allDecoded.insert(allDecoded.end(), rgb.begin(), rgb.end());
            allExpected.insert(allExpected.end(), expected.begin(), expected.end());
        }
    EXPECT_GT(Psnr(allDecoded, allExpected), kMinMapPsnr);
}

// Names each case after its store kind and file. GoogleTest accepts only letters, digits and
// underscores here and wants the names unique, so "osm-301x200-8bpp-rle8.bmp" becomes
// "osm_301x200_8bpp_rle8_bmp". Two files that differ only in punctuation would clash.
INSTANTIATE_TEST_SUITE_P(Cli, CliVariant, testing::ValuesIn(VariantCases()), [](const auto& info) {
    std::string name = std::string(StoreKindName(info.param.Kind)) + "_" + info.param.Bmp;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// ---- verify on damaged maps ----

// Byte range of tile `index` in a finished store of 20 tiles.
struct TileSpan {
    // Full path of the file that holds the tile's bytes; for a solid store this is the data file,
    // not the index.
    std::string File;
    // Offset counts bytes from the start of File, and Size is the length of the encoded tile.
    std::size_t Offset = 0, Size = 0;
};

// Works out the span from the store's own records, so it must run while those are still intact.
// The folder has to end in a slash because file names are appended to it directly.
TileSpan FindTile(TStoreKind kind, const std::string& folder, int index)
{
    switch (kind) {
    case TStoreKind::Dir: {
        // Each tile is a file of its own, so the span is the whole file. The extension is .png
        // even when the content is JPEG, as it is in these tests.
        const std::string file = folder + std::to_string(index) + ".png";
        return {file, 0, ReadFileBytes(file).size()};
    }
    case TStoreKind::Block64: {
        // The block begins with 8-byte records: a little-endian 32-bit offset, then a size. Tile 5
        // has its offset at byte 40 and its size at byte 44. Only 0.blk is read, which is enough
        // for the 20 tiles here.
        const std::vector<uint8_t> block = ReadFileBytes(folder + "0.blk");
        return {folder + "0.blk", ReadLe32(block, index * 8), ReadLe32(block, index * 8 + 4)};
    }
    case TStoreKind::Solid: {
        // The records have the same layout as in a block but sit in a file of their own, and their
        // offsets point into solid.dat.
        const std::vector<uint8_t> idx = ReadFileBytes(folder + "solid.idx");
        return {folder + "solid.dat", ReadLe32(idx, index * 8), ReadLe32(idx, index * 8 + 4)};
    }
    }
    // The three store kinds return above; any other value gets an empty span.
    return {};
}

// Overwrites 32 bytes in the middle of tile 5's entropy-coded data with 0xFF,
// which a decoder meets as a marker in mid-scan. (Merely inverted bytes may go
// unnoticed: Huffman codes fall back into step and the tile decodes, wrongly,
// without a complaint; no store format has a checksum to catch that.)
void DamageTileData(TStoreKind kind, const std::string& folder)
{
    // In a map of 4 rows tile 5 is column 1, row 1. The test cases expect "tile 5" in the report,
    // so this number and theirs must change together.
    const TileSpan t = FindTile(kind, folder, 5);
    std::vector<uint8_t> bytes = ReadFileBytes(t.File);
    // Looks for the start-of-scan marker FF DA. The search ends with the tile's span; in a shared
    // file it would otherwise run on into the next tile.
    std::size_t sos = t.Offset;
    while (sos + 1 < t.Offset + t.Size && !(bytes[sos] == 0xFF && bytes[sos + 1] == 0xDA))
        ++sos;
    // A fatal assertion leaves only this function, not the test that called it, and it compiles
    // only because the function returns void.
    ASSERT_LT(sos + 1, t.Offset + t.Size) << "no start of scan in tile 5";
    // The two bytes after the marker are a big-endian length that counts itself but not the
    // marker, so the scan data starts at sos + 2 + length. A scan of three components has length
    // 12, which puts the data at sos + 14.
    const std::size_t start = sos + 2 + (bytes[sos + 2] << 8 | bytes[sos + 3]);
    const std::size_t end = t.Offset + t.Size - 2;  // before the end-of-image marker
    // With more than 64 bytes of scan data, the 32 overwritten in the middle leave at least 16
    // untouched on either side, so neither the scan header nor the end marker is hit.
    ASSERT_GT(end, start + 64);
    for (std::size_t i = (start + end) / 2 - 16; i < (start + end) / 2 + 16; ++i)
        bytes[i] = 0xFF;
    // The length of the file is unchanged, so all offsets and sizes still agree and the damage can
    // be found only by decoding the tile.
    WriteFileBytes(t.File, bytes);
}

// Adds delta to the little-endian 32-bit number at byte `at`. Record n has its offset at n * 8 and
// its size at n * 8 + 4. A negative delta works through unsigned wrap-around: -1 becomes
// 0xFFFFFFFF, and adding that lowers the value by one.
void ChangeRecord(const std::string& file, std::size_t at, int delta)
{
    std::vector<uint8_t> bytes = ReadFileBytes(file);
    WriteLe32(bytes, at, ReadLe32(bytes, at) + static_cast<uint32_t>(delta));
    WriteFileBytes(file, bytes);
}

struct DamageCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique in the suite.
    const char* Name;
    TStoreKind Kind;
    // Is given the store folder with its trailing slash, after the map has been generated and has
    // verified once.
    std::function<void(const std::string& folder)> Damage;
    // Each one must occur somewhere in the output; their order is not checked.
    std::vector<std::string> Fragments;  // the report names these
};

class CliVerifyDamage : public testing::TestWithParam<DamageCase> {};

// The map is verified before the damage as well, so the later exit code 1 can only come from what
// Damage did.
TEST_P(CliVerifyDamage, ReportsTheFaultAndExitsOne)
{
    const DamageCase c = GetParam();
    TempDir dir;
    ASSERT_EQ(GenerateJpeg(TestData("bmp/osm-300x200-24bpp.bmp"), dir / "out", c.Kind).ExitCode, 0);
    const std::string descriptor = dir / "out/maps/m.map";
    ASSERT_EQ(RunCli("verify " + Quote(descriptor)).ExitCode, 0);

    c.Damage(dir / "out/data/m/");
    const CommandResult r = RunCli("verify " + Quote(descriptor));
    EXPECT_EQ(r.ExitCode, 1) << r.Output;
    // No "OK:" line; the temporary folder's random name may hold "OK".
    EXPECT_TRUE(r.Output.rfind("OK:", 0) != 0 && r.Output.find("\nOK:") == std::string::npos) << r.Output;
    for (const std::string& fragment : c.Fragments)
        EXPECT_NE(r.Output.find(fragment), std::string::npos) << "no \"" << fragment << "\" in: " << r.Output;
}

// The map has 20 tiles, records 0 to 19. A fault may be reported at a neighbour of the changed
// record: 5 more bytes in the size of record 3 make record 4 start in the wrong place. Record 19
// has no successor, so one byte less in its size shows only against the end of the tiles. Record
// 20 belongs to no tile and has to stay empty.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliVerifyDamage,
    testing::Values(
        DamageCase{"block64_offset", TStoreKind::Block64,
                   [](const std::string& f) { ChangeRecord(f + "0.blk", 1 * 8, 1); },
                   {"0.blk", "record 1", "should start at"}},
        DamageCase{"block64_size", TStoreKind::Block64,
                   [](const std::string& f) { ChangeRecord(f + "0.blk", 19 * 8 + 4, -1); },
                   {"0.blk", "tiles end at"}},
        DamageCase{"block64_record_past_count", TStoreKind::Block64,
                   [](const std::string& f) { ChangeRecord(f + "0.blk", 20 * 8 + 4, 7); },
                   {"0.blk", "record 20", "should be empty"}},
        DamageCase{"block64_header_never_written", TStoreKind::Block64,
                   [](const std::string& f) {
                       std::vector<uint8_t> b = ReadFileBytes(f + "0.blk");
                       // The header is 64 records of 8 bytes, 512 in all. The tile data behind it
                       // stays in place, so the empty records are the only thing wrong.
                       std::fill(b.begin(), b.begin() + 512, 0);
                       WriteFileBytes(f + "0.blk", b);
                   },
                   {"0.blk", "header was never written"}},
        DamageCase{"block64_tile_bytes", TStoreKind::Block64,
                   [](const std::string& f) { DamageTileData(TStoreKind::Block64, f); },
                   {"tile 5", "0.blk", "does not decode"}},
        DamageCase{"solid_idx_size", TStoreKind::Solid,
                   [](const std::string& f) { ChangeRecord(f + "solid.idx", 3 * 8 + 4, 5); },
                   {"solid.idx", "record 4", "should start at"}},
        DamageCase{"solid_idx_missing", TStoreKind::Solid,
                   [](const std::string& f) { std::filesystem::remove(f + "solid.idx"); },
                   {"solid.idx", "missing"}},
        DamageCase{"solid_idx_short", TStoreKind::Solid,
                   [](const std::string& f) { std::filesystem::resize_file(f + "solid.idx", 19 * 8); },
                   {"solid.idx", "19 records", "20 tiles"}},
        DamageCase{"solid_dat_truncated", TStoreKind::Solid,
                   [](const std::string& f) {
                       const auto size = std::filesystem::file_size(f + "solid.dat");
                       // The index is untouched and still lists 20 records; the last one now
                       // reaches 10 bytes past the end of the data, so record 19 is the one
                       // reported.
                       std::filesystem::resize_file(f + "solid.dat", size - 10);
                   },
                   {"solid.idx", "record 19", "truncated"}},
        DamageCase{"solid_tile_bytes", TStoreKind::Solid,
                   [](const std::string& f) { DamageTileData(TStoreKind::Solid, f); },
                   {"tile 5", "solid.dat", "does not decode"}},
        DamageCase{"dir_tile_bytes", TStoreKind::Dir, [](const std::string& f) { DamageTileData(TStoreKind::Dir, f); },
                   {"tile 5", "5.png", "does not decode"}},
        DamageCase{"dir_tile_missing", TStoreKind::Dir,
                   [](const std::string& f) { std::filesystem::remove(f + "7.png"); }, {"tile 7", "missing"}},
        DamageCase{"dir_tile_cut_short", TStoreKind::Dir,
                   [](const std::string& f) {
                       // The file still exists under its name, so the fault to report is a failed
                       // decode and not a missing tile.
                       std::filesystem::resize_file(f + "3.png", std::filesystem::file_size(f + "3.png") / 2);
                   },
                   {"tile 3", "does not decode"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(CliVerify, DescriptorThatDoesNotMatchTheStoreFails)
{
    TempDir dir;
    ASSERT_EQ(GenerateJpeg(TestData("bmp/osm-300x200-24bpp.bmp"), dir / "out", TStoreKind::Solid).ExitCode, 0);
    const std::string path = dir / "out/maps/m.map";
    std::string text = ReadFileText(path);
    // Both strings are 9 characters long, so the rest of the descriptor stays byte for byte.
    // Should the text not be found, replace throws and the test fails. The stored tiles are still
    // 64 x 64, which contradicts the 96 x 64 now promised.
    text.replace(text.find("TileW\t=64"), 9, "TileW\t=96");
    WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    const CommandResult r = RunCli("verify " + Quote(path));
    EXPECT_EQ(r.ExitCode, 1) << r.Output;
    EXPECT_NE(r.Output.find("not 96 x 64"), std::string::npos) << r.Output;
}

TEST(CliVerify, MissingDescriptorFails)
{
    TempDir dir;
    const CommandResult r = RunCli("verify " + Quote(dir / "maps/none.map"));
    // A descriptor that cannot be opened is a failed run, exit 1; exit 2 is kept for bad
    // arguments.
    EXPECT_EQ(r.ExitCode, 1) << r.Output;
    EXPECT_NE(r.Output.find(dir / "maps/none.map"), std::string::npos) << r.Output;
}

// A dir map of 10 x 5 tiles from which 41 are deleted: every one is counted,
// the first ten are listed.
TEST(CliVerify, CountsEveryFaultAndListsTheFirstTen)
{
    TempDir dir;
    // 640 x 320 pixels in 64-pixel tiles give exactly 10 x 5 = 50, with no partial tiles.
    WriteBmp24(FlatBitmap(640, 320, 30, 90, 150), dir / "flat.bmp");
    ASSERT_EQ(GenerateJpeg(dir / "flat.bmp", dir / "out", TStoreKind::Dir).ExitCode, 0);
    const std::string folder = dir / "out/data/m/";
    // Removes tiles 3 to 43, which is 44 - 3 = 41 files. Tiles 0 to 2 and 44 to 49 remain.
    for (int i = 3; i < 44; ++i)
        std::filesystem::remove(folder + std::to_string(i) + ".png");
    const std::string map = dir / "out/maps/m.map";
    const CommandResult r = RunCli("verify " + Quote(map));
    EXPECT_EQ(r.ExitCode, 1);
    // The whole output is compared, so an eleventh entry or any line after the list would fail the
    // test. The ten listed are tiles 3 to 12, in ascending order.
    std::string expected = "FAULTY: " + map + "\n41 faults, the first 10:\n";
    for (int i = 3; i < 13; ++i)
        expected += "  tile " + std::to_string(i) + ": file \"" + folder + std::to_string(i) + ".png\" is missing\n";
    EXPECT_EQ(r.Output, expected);
}

struct UnusedCase {
    TStoreKind Kind;
    std::vector<std::string> Extra;  // files put into the store folder
    // "{}" stands for the store folder, whose temporary path is known only once the test runs.
    std::string Listed;              // what the note names
};

// Files a map does not use (an earlier run's, the user's) do not make it
// unsound: a note names them and verify still exits 0.
TEST(CliVerify, UnusedFilesAreANoteNotAFault)
{
    std::vector<std::string> manyTiles;
    // Twelve tiles, 31 down to 20, and notes.txt make 13 files. They are created in descending
    // order, so an ascending list cannot come from the order of creation.
    for (int i = 31; i >= 20; --i)
        manyTiles.push_back(std::to_string(i) + ".png");
    manyTiles.push_back("notes.txt");
    // The map uses tiles 0 to 19, so 20.png is the first number too many, and "07.png" is not the
    // file of tile 7, which is "7.png". Numbered files are listed by number, 20 before 100, where
    // sorting as text would turn them round; other names follow. After ten names the list ends in
    // "...".
    const UnusedCase cases[] = {
        {TStoreKind::Dir, {"20.png", "100.png", "notes.txt", "07.png"}, "4 files in {} are not part of this map: "
                                                                        "07.png, 20.png, 100.png, notes.txt"},
        {TStoreKind::Dir, manyTiles, "13 files in {} are not part of this map: 20.png, 21.png, 22.png, 23.png, "
                                     "24.png, 25.png, 26.png, 27.png, 28.png, 29.png, ..."},
        {TStoreKind::Block64, {"1.blk"}, "1 file in {} is not part of this map: 1.blk"},
        {TStoreKind::Solid, {"0.blk", "solid.idx.old"}, "2 files in {} are not part of this map: 0.blk, solid.idx.old"},
    };
    for (const UnusedCase& c : cases) {
        SCOPED_TRACE(c.Listed);
        // A fresh folder for each case, so the extra files of one do not appear in the note of the
        // next.
        TempDir dir;
        ASSERT_EQ(GenerateJpeg(TestData("bmp/osm-300x200-24bpp.bmp"), dir / "out", c.Kind).ExitCode, 0);
        const std::string folder = dir / "out/data/m/";
        for (const std::string& name : c.Extra)
            WriteFileBytes(folder + name, {1, 2, 3});
        const CommandResult r = RunCli("verify " + Quote(dir / "out/maps/m.map"));
        EXPECT_EQ(r.ExitCode, 0) << r.Output;
        std::string note = c.Listed;
        note.replace(note.find("{}"), 2, folder);
        // Everything after the first line has to be exactly this one note. Without any line break
        // find gives npos, npos + 1 is 0, and the whole output is compared, which fails as it
        // should.
        EXPECT_EQ(r.Output.substr(r.Output.find('\n') + 1), "note: " + note + "\n") << r.Output;
        EXPECT_EQ(r.Output.rfind("OK: 20 tiles, 20 JPEG, 0 PNG, ", 0), 0u) << r.Output;
    }
}

// The descriptor holds the name in the code page, the folder on disk is
// named in UTF-8: verify finds it in either code page it is told.
TEST(CliVerify, MapWithANonAsciiNameVerifies)
{
    TempDir dir;
    const std::string source = TestData("bmp/osm-300x200-24bpp.bmp");
    // No tile size is given, so the default of 192 applies and a 300x200 picture makes 2 x 2 = 4
    // tiles, the number expected below.
    const std::string common = " --compression jpeg --quiet --out " + Quote(dir / "out");
    // Without --codepage the descriptor is written in Windows-1251; the second map uses KOI8-R.
    // Both share one output folder under different names.
    ASSERT_EQ(RunCli("generate " + Quote(source) + common + " --name " + Quote("карта")).ExitCode, 0);
    ASSERT_EQ(RunCli("generate " + Quote(source) + common + " --name " + Quote("вода") + " --codepage KOI8-R").ExitCode, 0);
    const std::string descriptor = ReadFileText(dir / "out/maps/карта.map");
    // The five bytes are the five letters of the name, one byte each, where UTF-8 would take two
    // per letter.
    EXPECT_NE(descriptor.find("\\data\\\xEA\xE0\xF0\xF2\xE0\r\n"), std::string::npos) << "the name in Windows-1251";

    const CommandResult cp1251 = RunCli("verify " + Quote(dir / "out/maps/карта.map"));
    EXPECT_EQ(cp1251.ExitCode, 0) << cp1251.Output;
    EXPECT_EQ(cp1251.Output.rfind("OK: 4 tiles", 0), 0u) << cp1251.Output;
    const CommandResult koi8 = RunCli("verify --codepage KOI8-R " + Quote(dir / "out/maps/вода.map"));
    EXPECT_EQ(koi8.ExitCode, 0) << koi8.Output;
    // Read in another code page, the name is another folder.
    const CommandResult wrong = RunCli("verify " + Quote(dir / "out/maps/вода.map"));
    EXPECT_EQ(wrong.ExitCode, 1) << wrong.Output;
    // The KOI8-R bytes D7 CF C4 C1 read as Windows-1251 give "ЧПДБ", a folder that does not exist.
    // Only the text around that name is checked.
    EXPECT_NE(wrong.Output.find("The store folder \"" + dir / "out/data/"), std::string::npos) << wrong.Output;
    EXPECT_NE(wrong.Output.find("/\" is missing (the map name beyond ASCII was read in code page WINDOWS-1251; "
                                "--codepage NAME reads the descriptor in another)"),
              std::string::npos)
        << wrong.Output;
    // An ASCII name is read alike in every code page: no such hint.
    ASSERT_EQ(RunCli("generate " + Quote(source) + common + " --name plain").ExitCode, 0);
    // Removes the tiles but keeps the descriptor, so verify can read the name and then finds no
    // folder.
    std::filesystem::remove_all(dir / "out/data/plain");
    const CommandResult missing = RunCli("verify " + Quote(dir / "out/maps/plain.map"));
    EXPECT_EQ(missing.ExitCode, 1) << missing.Output;
    // The line break directly after "missing" is what proves that the code page hint is absent.
    EXPECT_NE(missing.Output.find("/plain/\" is missing\n"), std::string::npos) << missing.Output;
}

TEST(CliVerify, UnknownCodePageIsABadArgument)
{
    TempDir dir;
    // The descriptor does not exist either, yet the code page is what gets reported. The message
    // has no pointer to the help, unlike those in CliBadArguments, so this case has a test of its
    // own.
    const CommandResult r = RunCli("verify --codepage NO-SUCH-PAGE " + Quote(dir / "m.map"));
    EXPECT_EQ(r.ExitCode, 2) << r.Output;
    EXPECT_EQ(r.Output, "tessellor-cli: Unknown code page \"NO-SUCH-PAGE\"\n");
}

// ---- arguments ----

class CliBadArguments : public testing::TestWithParam<const char*> {};

// No arguments at all show the usage; a bad one its message in one line and
// where the help is.
TEST_P(CliBadArguments, ExitTwoWithUsageAndWriteNothing)
{
    TempDir dir;
    WriteBmp24(FlatBitmap(8, 8, 1, 2, 3), dir / "a.bmp");
    const std::string args = GetParam();
    // Runs inside the temporary folder, so a default output folder would appear there and be
    // noticed. The arguments are left unquoted for the shell to split; quotes inside a case, as in
    // ' 3', keep a blank within one argument.
    const CommandResult r = RunCommand("cd " + Quote(dir.Path()) + " && " + Quote(TESSELLOR_CLI) + " " + args);
    EXPECT_EQ(r.ExitCode, 2) << r.Output;
    if (args.empty()) {
        EXPECT_NE(r.Output.find("usage:"), std::string::npos) << r.Output;
    } else {
        // The first word; for a case without a blank find gives npos and substr returns the whole
        // string.
        const std::string command = args.substr(0, args.find(' '));
        // The pointer names the help of the command in use: "generate a.bmp --threads 0" leads to
        // "generate --help", while "bogus" leads to the general "--help".
        const std::string help = command == "generate" || command == "verify" ? command + " --help" : "--help";
        EXPECT_EQ(r.Output.rfind("tessellor-cli: ", 0), 0u) << r.Output;
        const std::string end = "; see tessellor-cli " + help + "\n";
        // The size is compared first because the subtraction is unsigned and would wrap around for
        // an output shorter than the expected ending.
        EXPECT_TRUE(r.Output.size() > end.size() && r.Output.substr(r.Output.size() - end.size()) == end) << r.Output;
        EXPECT_EQ(std::count(r.Output.begin(), r.Output.end(), '\n'), 1) << r.Output;
    }
    EXPECT_FALSE(PathExists(dir / "map")) << "the output folder was created";
}

// a.bmp exists and is a valid picture, so the generate cases that name it fail because of their
// arguments and not for lack of a source.
INSTANTIATE_TEST_SUITE_P(Cli, CliBadArguments,
                         testing::Values("", "bogus", "generate", "generate a.bmp a.bmp", "generate a.bmp --tile-width 100",
                                         "generate a.bmp --tile-height abc", "generate a.bmp --tile-width=64x",
                                         "generate a.bmp --store zip", "generate a.bmp --compression gif",
                                         "generate a.bmp --quality 101", "generate a.bmp --quality -1",
                                         "generate a.bmp --depth 24", "generate a.bmp --threads 0",
                                         // digits only: no blanks, signs or anything after them
                                         "generate a.bmp --threads ' 3'", "generate a.bmp --threads +3",
                                         "generate a.bmp --threads '3 '", "generate a.bmp --threads=-0",
                                         "generate a.bmp --threads 0x3", "generate a.bmp --threads 99999999999",
                                         "generate a.bmp --quality ' 7'", "generate a.bmp --tile-width +64",
                                         "generate a.bmp --frobnicate", "generate a.bmp --name", "verify",
                                         "verify a.map b.map", "verify --codepage", "verify a.map --codepage",
                                         "verify --frobnicate a.map", "generate a.bmp --jpeg-tables fitted",
                                         "generate a.bmp --jpeg-tables", "generate a.bmp --crop 0,0,0,8",
                                         "generate a.bmp --crop 1,2,3", "generate --name x a.bmp a.bmp",
                                         "generate a.bmp -o w", "generate a.bmp --memory 0",
                                         "generate a.bmp --memory 2X", "generate a.bmp --memory 1.5G",
                                         "generate a.bmp --memory"));

TEST(CliGenerate, MissingSourceFailsWithOneLineNamingTheFile)
{
    TempDir dir;
    const std::string source = dir / "nowhere.bmp";
    const CommandResult r = RunCli("generate " + Quote(source) + " --compression jpeg --out " + Quote(dir / "out") +
                                   " --quiet");
    EXPECT_EQ(r.ExitCode, 1);
    // The end of the message is the system's text for a file that does not exist, so the
    // comparison relies on untranslated system messages.
    EXPECT_EQ(r.Output, "tessellor-cli: Cannot open file \"" + source + "\". No such file or directory\n");
    EXPECT_FALSE(PathExists(dir / "out/maps/nowhere.map"));
}

// A header that promises 100000 x 100000 pixels in a 54-byte file is refused
// from the header alone, before any picture memory is taken.
TEST(CliGenerate, HugeHeaderInTinyFileIsNotAValidBitmap)
{
    TempDir dir;
    // The 54 bytes are the 14-byte file header and the 40-byte info header, with no pixels behind
    // them. The promised picture would take 100000 rows of 300000 bytes, 30 GB.
    const std::vector<uint8_t> bmp = HeaderOnlyBmp(100000, 100000, 24);
    WriteFileBytes(dir / "huge.bmp", bmp);
    const CommandResult r = RunCli("generate " + Quote(dir / "huge.bmp") + " --compression jpeg --out " +
                                   Quote(dir / "out") + " --quiet");
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Output.find("Bitmap image is not valid"), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find(dir / "huge.bmp"), std::string::npos) << r.Output;
}

// A name, caption or code page the map cannot take is a bad argument: exit 2.
TEST(CliGenerate, RefusedNameOrCaptionWritesNothing)
{
    TempDir dir;
    WriteBmp24(FlatBitmap(8, 8, 1, 2, 3), dir / "a.bmp");
    const std::string common = "generate " + Quote(dir / "a.bmp") + " --compression jpeg --quiet --out " + Quote(dir / "out");
    // "../up" would leave the output folder, and a line break in the caption would add a
    // descriptor line of its own, here a false NW. E6 BC A2 is U+6F22, which Windows-1251 lacks.
    // 252 letters and ".map" make 256 bytes, one more than the usual limit of 255 for a file name.
    // Spelling out std::string gives the braced list the single element type the loop needs.
    for (const std::string& extra :
         {std::string("--name ../up"), std::string("--name ''"), std::string("--caption ") + Quote("\xE6\xBC\xA2"),
          "--caption " + Quote("x\r\nNW\t=1"), "--name " + Quote("a\tb"),
          "--name " + std::string(252, 'n'), "--name " + std::string(255, 'n'), std::string("--codepage UTF-16"),
          std::string("--codepage UTF-32"), std::string("--codepage UTF-7"), std::string("--codepage IBM037")}) {
        const CommandResult r = RunCli(common + " " + extra);
        EXPECT_EQ(r.ExitCode, 2) << extra << ": " << r.Output;
        EXPECT_EQ(std::count(r.Output.begin(), r.Output.end(), '\n'), 1) << r.Output;
        // The folder is shared by all the cases, so the refusal must come before any directory is
        // made; one left behind would fail the cases after it too.
        EXPECT_FALSE(PathExists(dir / "out")) << extra;
    }
}

// The first quantisation value of a JPEG's first table (16 in the standard
// luminance table, scaled by the quality).
int FirstQuantValue(const std::vector<uint8_t>& jpeg)
{
    // After the marker FF DB come two length bytes and one byte with precision and table number,
    // so the first value is at i + 5. The loop condition keeps that index inside the vector.
    for (std::size_t i = 0; i + 5 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDB)
            return jpeg[i + 5];
    // No table found; no real quantisation value is negative, so the comparisons in the tests
    // fail.
    return -1;
}

TEST(CliGenerate, DefaultsNameMapFromSourceAndUseBlock64At192)
{
    TempDir dir;
    std::filesystem::copy_file(TestData("bmp/osm-300x200-24bpp.bmp"), dir / "town.bmp");
    // Run from the source's folder without --out or --name, so that the default folder "map" and
    // the name taken from town.bmp are used.
    const CommandResult r =
        RunCommand("cd " + Quote(dir.Path()) + " && " + Quote(TESSELLOR_CLI) + " generate town.bmp --compression jpeg");
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    const std::string descriptor = ReadFileText(dir / "map/maps/town.map");
    // Compares only the part before the Generator line. At 192 pixels, 300 and 200 both need two
    // tiles, hence NW and NH of 2.
    EXPECT_EQ(descriptor.substr(0, descriptor.find("Generator")),
              "caption\t=\xFB\r\nTileW\t=192\r\nTileH\t=192\r\nNW\t=2\r\nNH\t=2\r\n");
    EXPECT_NE(descriptor.find("\r\nStorage\t=block64:..\\data\\town\r\n"), std::string::npos) << descriptor;
    EXPECT_EQ(descriptor.find("Quality"), std::string::npos) << descriptor;
    EXPECT_FALSE(PathExists(dir / "map/marks/town.txt"));
    const auto tiles = ReadStoredTiles(TStoreKind::Block64, dir / "map/data/town/", 4);
    ASSERT_EQ(tiles.size(), 4u);
    // For quality 50 and above libjpeg scales by 200 - 2 * quality percent, here 60: (16 * 60 +
    // 50) / 100 = 10 in whole numbers.
    EXPECT_EQ(FirstQuantValue(tiles[0]), 10) << "quality 70 scales 16 to 10";
    EXPECT_EQ(RunCli("verify " + Quote(dir / "map/maps/town.map")).ExitCode, 0);
}

// The name drops the extension: 4 characters, or 5 for ".tiff" and ".jpeg"
// in any case. The file's bytes, not its name, say what it holds (a BMP here).
TEST(CliGenerate, DefaultNameDropsTheExtension)
{
    // "a.tiff.bmp" loses only its last extension. "abc" is too short to lose four characters and
    // stays whole. "xjpeg" has no dot, so the five-character rule does not apply, and it still
    // loses its last four characters.
    const std::pair<const char*, const char*> cases[] = {
        {"harbour.tiff", "harbour"}, {"Scan.JPEG", "Scan"}, {"chart.TiFf", "chart"}, {"photo.jpg", "photo"},
        {"sheet.tif", "sheet"},      {"a.tiff.bmp", "a.tiff"}, {"abc", "abc"},       {"xjpeg", "x"},
    };
    for (const auto& [file, name] : cases) {
        SCOPED_TRACE(file);
        TempDir dir;
        std::filesystem::copy_file(TestData("bmp/osm-300x200-24bpp.bmp"), dir / file);
        const CommandResult r = RunCommand("cd " + Quote(dir.Path()) + " && " + Quote(TESSELLOR_CLI) +
                                           " generate " + Quote(file) + " --compression jpeg --quiet");
        ASSERT_EQ(r.ExitCode, 0) << r.Output;
        EXPECT_TRUE(PathExists(dir / ("map/maps/" + std::string(name) + ".map")));
        EXPECT_TRUE(PathExists(dir / ("map/data/" + std::string(name))));
    }
}

TEST(CliGenerate, EveryOptionReachesTheMap)
{
    TempDir dir;
    // 0x80 cannot start a UTF-8 character, so the list is taken to be in the code page already.
    // With CRLF line ends as well, it must arrive byte for byte.
    WriteFileBytes(dir / "w.txt", {0x80, ':', '1', ',', '2', '\r', '\n'});
    WriteFileBytes(dir / "p.txt", {'p', ':', '3', ',', '4', '\r', '\n', 'q', ':', '5', ',', '6', '\r', '\n'});
    // Mixes both ways to give a value, "--tile-width 96" and "--tile-height=128". The list files
    // and the output folder are relative paths, resolved against the folder the command runs in.
    const CommandResult r = RunCommand(
        "cd " + Quote(dir.Path()) + " && " + Quote(TESSELLOR_CLI) + " generate " +
        Quote(TestData("bmp/osm-300x200-8bpp.bmp")) +
        " --name harbour --caption " + Quote("\xE2\x82\xAC=1") +
        " --out rel/out --tile-width 96 --tile-height=128 --store solid --compression jpeg --quality 100"
        " --depth 16 --waymarks w.txt --points p.txt --codepage CP1252 --threads 3 --quiet");
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(r.Output, "");
    const std::string out = dir / "rel/out/";
    // The caption's euro sign, three bytes in UTF-8, becomes the single byte 0x80 of CP1252, and
    // the "=" after it is kept. 300 / 96 rounds up to 4 columns and 200 / 128 to 2 rows, the 8
    // tiles read below. The order of the lines is checked as well.
    EXPECT_EQ(ReadFileText(out + "maps/harbour.map"),
              "caption\t=\x80=1\r\nTileW\t=96\r\nTileH\t=128\r\nNW\t=4\r\nNH\t=2\r\n"
              "Generator\t=tessellor.exe v0.31 (c) Tessellor developers\r\n"
              "Storage\t=solid:..\\data\\harbour\r\nWaymarks\t=..\\marks\\harbour.txt\r\n"
              "Points\t=..\\points\\harbour.txt\r\nQuality\t=1\r\nGeo1\t=\r\nGeo2\t=\r\nGeo3\t=\r\n");
    EXPECT_EQ(ReadFileBytes(out + "marks/harbour.txt"), ReadFileBytes(dir / "w.txt"));
    EXPECT_EQ(ReadFileBytes(out + "points/harbour.txt"), ReadFileBytes(dir / "p.txt"));
    const auto tiles = ReadStoredTiles(TStoreKind::Solid, out + "data/harbour/", 8);
    ASSERT_EQ(tiles.size(), 8u);
    // At quality 100 the scale is 0 percent; a quantisation value may not be 0, so it is raised to
    // 1.
    EXPECT_EQ(FirstQuantValue(tiles[0]), 1) << "quality 100";
    // No --codepage is needed here although the map was written in CP1252, because the name is
    // plain ASCII.
    const CommandResult v = RunCli("verify " + Quote(out + "maps/harbour.map"));
    EXPECT_EQ(v.ExitCode, 0) << v.Output;
}

// ---- list files ----

struct ListCase {
    const char* Name;
    std::string Bytes;    // the file given to --waymarks
    std::string Written;  // what the map's list holds, in Windows-1251
};

class CliList : public testing::TestWithParam<ListCase> {};

// A list in UTF-8 (what editors on Linux write) or in the code page becomes a
// code-page list beside the map.
TEST_P(CliList, IsWrittenInTheCodePage)
{
    const ListCase c = GetParam();
    TempDir dir;
    WriteBmp24(FlatBitmap(8, 8, 1, 2, 3), dir / "a.bmp");
    WriteFileBytes(dir / "w.txt", std::vector<uint8_t>(c.Bytes.begin(), c.Bytes.end()));
    const CommandResult r = RunCli("generate " + Quote(dir / "a.bmp") + " --compression jpeg --quiet --name m --out " +
                                   Quote(dir / "out") + " --waymarks " + Quote(dir / "w.txt"));
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    // Compared byte for byte, so line ends and a missing final line break count as well.
    EXPECT_EQ(ReadFileText(dir / "out/marks/m.txt"), c.Written);
}

// Line ends become CRLF, but a last line without one gets none added. A byte order mark is
// dropped. The encoding is judged for the file as a whole: in the last case D0 9C would be valid
// UTF-8 by itself, but the lone D0 in the first line makes every byte pass as code page text.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliList,
    testing::Values(ListCase{"ascii", "Gate:1,2\nHill:3,4", "Gate:1,2\r\nHill:3,4"},
                    ListCase{"cp1251", "\xC4\xEE\xEC:1,2\r\n", "\xC4\xEE\xEC:1,2\r\n"},
                    ListCase{"utf8_cyrillic", "Дом:1,2\nМост:3,4\n", "\xC4\xEE\xEC:1,2\r\n\xCC\xEE\xF1\xF2:3,4\r\n"},
                    ListCase{"utf8_with_bom", "\xEF\xBB\xBFДом:1,2\r\n", "\xC4\xEE\xEC:1,2\r\n"},
                    // A lone lead byte: not UTF-8, so the code page's "Р".
                    ListCase{"cp1251_not_utf8", "\xD0:1,2\n\xD0\x9C:3,4", "\xD0:1,2\r\n\xD0\x9C:3,4"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(CliListFile, OtherCodePage)
{
    TempDir dir;
    WriteBmp24(FlatBitmap(8, 8, 1, 2, 3), dir / "a.bmp");
    // C3 A9 is "é" in UTF-8 and must come out as the single byte E9 of CP1252.
    WriteFileBytes(dir / "p.txt", {'C', 'a', 'f', 0xC3, 0xA9, ':', '1', ',', '2'});
    const CommandResult r =
        RunCli("generate " + Quote(dir / "a.bmp") + " --compression jpeg --quiet --name m --caption c --out " +
               Quote(dir / "out") + " --points " + Quote(dir / "p.txt") + " --codepage CP1252");
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(ReadFileText(dir / "out/points/m.txt"), "Caf\xE9:1,2");
}

// A character the code page lacks: the list, its line and the way out are
// named, and nothing is written.
TEST(CliListFile, CharacterTheCodePageLacksNamesTheLine)
{
    TempDir dir;
    WriteBmp24(FlatBitmap(8, 8, 1, 2, 3), dir / "a.bmp");
    // E2 98 83 is U+2603, placed on the third line so that the reported number shows lines are
    // counted from 1.
    const std::string list = "a:1,2\r\nb:3,4\r\n\xE2\x98\x83:5,6\r\nd:7,8\r\n";
    WriteFileBytes(dir / "p.txt", std::vector<uint8_t>(list.begin(), list.end()));
    const CommandResult r = RunCli("generate " + Quote(dir / "a.bmp") + " --compression jpeg --name m --out " +
                                   Quote(dir / "out") + " --points " + Quote(dir / "p.txt"));
    EXPECT_EQ(r.ExitCode, 2) << r.Output;
    EXPECT_EQ(r.Output, "tessellor-cli: The point list \"" + dir / "p.txt" +
                            "\", line 3, holds the character \"\xE2\x98\x83\" (U+2603), which code page WINDOWS-1251 "
                            "cannot represent (--codepage NAME chooses another code page)\n");
    // The lists have to be converted before the first folder is created; otherwise a refused
    // character would leave half a map behind.
    EXPECT_FALSE(PathExists(dir / "out"));
}

}  // namespace

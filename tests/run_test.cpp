/*
 * Runs the whole map generation on small pictures and checks what it leaves on disk. A test writes
 * a source picture into a temporary folder, adjusts the fixture's settings, starts the run, and
 * then reads the descriptor, the list files and the tile store back to compare names, bytes and
 * decoded pixels. Observers passed into the run record its progress, and in other tests they throw
 * or ask for a stop at a chosen tile. Failure tests compare the message and also check which files
 * exist afterwards, since a refused run must leave nothing and a broken one keeps its finished
 * tiles.
 */
#include "generation/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "platform/error.h"
#include "points/pointlist.h"
#include "support/map_support.h"
#include "support/test_support.h"

namespace {

// The answer comes from looking at the path afterwards, so a folder that already existed counts as
// success too.
bool ForceDirectoriesForTest(const std::string& path)
{
    // Taking the error code picks the overload that reports a failed creation without throwing;
    // the check below then decides.
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return std::filesystem::is_directory(path);
}

// Keeps what the run reports so a test can compare it later. A fixture has one of these for all
// its runs: Total is overwritten by the next run, but Counts and Texts go on growing, so compare
// them after a single run.
class RecordingObserver final : public TRunObserver {
public:
    explicit RecordingObserver(int quality = 70) : FQuality(quality) {}
    void RunStarted(int total) override { Total = total; }
    void TileStored(int count, const std::string& text) override
    {
        Counts.push_back(count);
        Texts.push_back(text);
    }
    // Reads a fixed value and changes nothing, so several encoding workers may ask at once, as
    // they can in Run(4).
    int Quality() override { return FQuality; }

    // Stays at -1 until the run reports its grid, which tells "never started" from a reported
    // total of zero.
    int Total = -1;
    std::vector<int> Counts;
    std::vector<std::string> Texts;

private:
    int FQuality;
};

// A map "city" under OUT/ of a temporary folder, cut from SOURCE.bmp.
class RunFixture : public testing::Test {
protected:
    RunFixture()
    {
        Settings.SourcePath = Dir / "source.bmp";
        Settings.MapName = "city";
        Settings.MapCaption = "City";
        Settings.OutputRoot = Out;
        Settings.TileWidth = 64;
        Settings.TileHeight = 64;
        // Compression is fixed to JPEG because DecodedTiles reads tiles back with a JPEG decoder.
        // The files of a Dir store are still called 0.png, 1.png and so on, whatever format their
        // bytes have.
        Settings.StoreKind = TStoreKind::Dir;
        Settings.Compression = TCompression::JPEG;
    }

    // Runs and returns the failure's message, or "" when the run succeeded.
    std::string Run(int threads = 1)
    {
        // Turning an exception into its text lets a test write ASSERT_EQ(Run(), "") and see the
        // reason when the run fails.
        try {
            // When the run throws, this assignment does not happen and Result keeps the value of
            // the run before.
            Result = RunGeneration(Settings, Observer, threads);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    // This path and the descriptor's are fixed to Out and the name "city". A test that changes
    // MapName or OutputRoot has to build its own paths.
    std::string StoreFolder() const { return Out + "data/city/"; }
    std::string DescriptorPath() const { return Out + "maps/city.map"; }

    // Must stay declared before Out, whose initialiser uses it: members are initialised in the
    // order of declaration.
    TempDir Dir;
    // The slash at the end matters, because the paths in these tests are made by plain joining, as
    // in Out + "maps/city.map".
    const std::string Out = Dir / "out/";
    GenerationSettings Settings;
    RecordingObserver Observer{100};  // quality 100 keeps flat colours and edges nearly exact
    TRunResult Result;
};

// Decoded tiles of the finished store, in tile order.
std::vector<std::vector<uint8_t>> DecodedTiles(TStoreKind kind, const std::string& folder, int count, int width,
                                               int height)
{
    std::vector<std::vector<uint8_t>> decoded;
    for (const std::vector<uint8_t>& bytes : ReadStoredTiles(kind, folder, count)) {
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        // The checks here are EXPECT, since ASSERT needs a function returning void. A tile that
        // fails to decode is still added to the result, so decoded.size() is the number of the
        // tile at hand and later tiles keep their places.
        EXPECT_TRUE(DecodeJpegWithLibjpeg(bytes, w, h, rgb)) << "tile " << decoded.size() << " does not decode";
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        decoded.push_back(rgb);
    }
    return decoded;
}

struct GridCase {
    // Becomes part of the test's name, so it must be unique within the list and hold letters,
    // digits and underscores.
    const char* Name;
    int Width, Height;  // of the picture; tiles are 64 x 64
    // The expected grid, each side being the picture's size divided by 64 and rounded up: a width
    // of 129 gives 3 columns, a height of 20 gives 1 row.
    int NW, NH;
};

class RunGrid : public RunFixture, public testing::WithParamInterface<GridCase> {};

// A flat grey picture: inside it every tile pixel is grey, outside it black
// (beyond the 16-pixel reach of a JPEG block with subsampled colour).
TEST_P(RunGrid, CoversThePictureAndPadsWithBlack)
{
    const GridCase c = GetParam();
    const TBitmap picture = FlatBitmap(c.Width, c.Height, 200, 200, 200);
    WriteBmp24(picture, Settings.SourcePath);
    // Stops the test here if the run failed, as the files read below would not be there.
    ASSERT_EQ(Run(), "");
    EXPECT_EQ(Observer.Total, c.NW * c.NH);
    EXPECT_EQ(Result.TilesStored, c.NW * c.NH);
    const std::string descriptor = ReadFileText(DescriptorPath());
    // The line breaks at both ends make whole lines match, so an expected NH of 3 is not found in
    // a line that says 31.
    EXPECT_NE(descriptor.find("\r\nNW\t=" + std::to_string(c.NW) + "\r\nNH\t=" + std::to_string(c.NH) + "\r\n"),
              std::string::npos)
        << descriptor;
    // Tiles are numbered from 0, so the file numbered with the count itself would be one too many:
    // 6.png for the 2 x 3 grid.
    EXPECT_FALSE(PathExists(StoreFolder() + std::to_string(c.NW * c.NH) + ".png"));

    const auto tiles = DecodedTiles(TStoreKind::Dir, StoreFolder(), c.NW * c.NH, 64, 64);
    ASSERT_EQ(tiles.size(), static_cast<std::size_t>(c.NW * c.NH));
    for (int x = 0; x < c.NW; ++x)
        for (int y = 0; y < c.NH; ++y) {
            // Tiles are numbered down each column before going to the next. In the 2 x 3 grid,
            // tile (1,0) has the number 1 * 3 + 0 = 3.
            const std::vector<uint8_t>& rgb = tiles[static_cast<std::size_t>(x * c.NH + y)];
            // Compares the tile as a whole, including the band beside the picture's edge that the
            // pixel checks below leave out.
            EXPECT_GT(Psnr(rgb, ExpectedTileRgb(picture, x, y, 64, 64)), 40.0) << "tile (" << x << "," << y << ")";
            for (int ty = 0; ty < 64; ++ty)
                for (int tx = 0; tx < 64; ++tx) {
                    // Position in the whole picture. For the one 129 pixels wide, column 0 of tile
                    // (2,0) is px 128, the last picture column; column 1 is already padding, and
                    // black is demanded from px 145, column 17.
                    const int px = x * 64 + tx, py = y * 64 + ty;
                    // Three bytes make a pixel and the + 1 takes the middle one. The picture is
                    // grey, so one channel is enough.
                    const uint8_t v = rgb[(static_cast<std::size_t>(ty) * 64 + tx) * 3 + 1];
                    // A picture pixel must lie inside in both directions, while padding needs to
                    // be far enough out in just one. For the 30 x 20 picture, px 46 or py 36 is
                    // where black is demanded, and the pixels between are left unchecked.
                    if (px < c.Width && py < c.Height) {
                        ASSERT_NEAR(v, 200, 12) << "picture pixel " << px << "," << py << " of tile " << x << "," << y;
                    } else if (px >= c.Width + 16 || py >= c.Height + 16) {
                        ASSERT_LE(v, 4) << "padding pixel " << px << "," << py << " of tile " << x << "," << y;
                    }
                }
        }
}

// The sizes sit on both sides of the rounding: 128 x 192 divides exactly and must not gain an
// empty column or row, while a single pixel more needs a whole new one.
INSTANTIATE_TEST_SUITE_P(Run, RunGrid,
                         testing::Values(GridCase{"multiple_of_tile", 128, 192, 2, 3},
                                         GridCase{"one_pixel_wider", 129, 64, 3, 1},
                                         GridCase{"one_pixel_taller", 64, 129, 1, 3},
                                         GridCase{"smaller_than_a_tile", 30, 20, 1, 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Six flat colours, one per tile of a 2 x 3 grid: the store must hold them
// column by column, each in full.
TEST_F(RunFixture, StoresTilesColumnByColumn)
{
    // The six colours all differ, so a wrong order shows. Stored row by row, tile 1 would be the
    // square at (1,0) and carry colour 3 instead of colour 1.
    const uint8_t colours[6][3] = {{220, 30, 30}, {30, 200, 30}, {30, 30, 220},
                                   {220, 220, 30}, {30, 220, 220}, {220, 30, 220}};  // by (x * 3 + y)
    TBitmap picture(128, 192);
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 3; ++y) {
            const uint8_t* c = colours[x * 3 + y];
            FillRect(picture, x * 64, y * 64, x * 64 + 64, y * 64 + 64, c[0], c[1], c[2]);
        }
    WriteBmp24(picture, Settings.SourcePath);
    ASSERT_EQ(Run(), "");
    const auto tiles = DecodedTiles(TStoreKind::Dir, StoreFolder(), 6, 64, 64);
    ASSERT_EQ(tiles.size(), 6u);
    // Colours change only at tile borders, so no tile has an edge inside it and a small tolerance
    // holds for every pixel and channel.
    for (int i = 0; i < 6; ++i)
        for (std::size_t p = 0; p < tiles[i].size(); p += 3)
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_NEAR(tiles[i][p + ch], colours[i][ch], 8) << "tile " << i << ", pixel " << p / 3;

    EXPECT_EQ(Observer.Total, 6);
    // The count is the number of tiles stored so far, so it starts at 1 and is reported once for
    // each tile, in order.
    EXPECT_EQ(Observer.Counts, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // With the compression fixed to JPEG no format wins over another, so the text keeps its short
    // form without shares.
    EXPECT_EQ(Observer.Texts, (std::vector<std::string>{"Processed 1", "Processed 2", "Processed 3", "Processed 4",
                                                          "Processed 5", "Processed 6"}));
}

// The arguments are the number of tiles, the tiles won by PNG, the tiles won by JPEG and, if
// given, the decimal separator.
TEST(RunProgress, TextHasTheShortFormUntilAFormatWonAndTwoDecimalShares)
{
    // Without a win on either side there is nothing to take a share of, so the percentages are
    // left out.
    EXPECT_EQ(ProgressText(1, 0, 0), "Processed 1");
    EXPECT_EQ(ProgressText(3, 2, 1), "Processed 3, PNG 66.67%, JPEG 33.33%");
    EXPECT_EQ(ProgressText(3, 2, 1, ','), "Processed 3, PNG 66,67%, JPEG 33,33%");
    EXPECT_EQ(ProgressText(1, 1, 0), "Processed 1, PNG 100.00%, JPEG 0.00%");
    EXPECT_EQ(ProgressText(3, 0, 3), "Processed 3, PNG 0.00%, JPEG 100.00%");
    // Both shares are rounded to two places: 1 of 7 is 14.2857 and gives 14.29, 6 of 7 is 85.7143
    // and gives 85.71.
    EXPECT_EQ(ProgressText(7, 1, 6), "Processed 7, PNG 14.29%, JPEG 85.71%");
}

class RunLists : public RunFixture {
protected:
    // The list tests do not look at the tiles, so a picture that fits in one tile is enough.
    void SetUp() override { WriteBmp24(FlatBitmap(10, 10, 9, 9, 9), Settings.SourcePath); }
};

// Four characters is the shortest list that is saved; the next test shows that three are not.
TEST_F(RunLists, ListLongerThanThreeCharactersIsSavedByteForByte)
{
    // Code-page bytes and CR LF breaks go to the file exactly as given.
    Settings.WaymarkLines = "abcd";
    // The byte FB cannot occur in UTF-8, so any conversion on the way to the file would change it
    // or fail. The colon is no hex digit and so ends the escape.
    Settings.PointLines = "\xFB:1,2\r\nb:3,4\r\n";
    ASSERT_EQ(Run(), "");
    EXPECT_EQ(ReadFileText(Out + "marks/city.txt"), "abcd");
    EXPECT_EQ(ReadFileText(Out + "points/city.txt"), "\xFB:1,2\r\nb:3,4\r\n");
}

// A list not saved this time is no longer the map's: an earlier file of that
// name goes with the earlier map.
TEST_F(RunLists, ShortListIsNotSavedAndEarlierFileGoes)
{
    // The old file is put there by hand, with no earlier map beside it, so its removal cannot
    // depend on finding that map's descriptor or store.
    ASSERT_TRUE(ForceDirectoriesForTest(Out + "marks"));
    WriteFileBytes(Out + "marks/city.txt", {'o', 'l', 'd'});
    // Three characters is the longest list that is left out, and the empty one is left out as
    // well.
    Settings.WaymarkLines = "abc";
    Settings.PointLines = "";
    ASSERT_EQ(Run(), "");
    EXPECT_FALSE(PathExists(Out + "marks/city.txt"));
    EXPECT_FALSE(PathExists(Out + "points/city.txt"));
    // The descriptor names both lists all the same.
    const std::string descriptor = ReadFileText(DescriptorPath());
    EXPECT_NE(descriptor.find("Waymarks\t=..\\marks\\city.txt\r\nPoints\t=..\\points\\city.txt\r\n"),
              std::string::npos);
}

// The second run's map replaces the first whole: tiles beyond its count and
// the store of another kind go, and another map beside it stays untouched.
TEST_F(RunFixture, SecondRunReplacesTheWholeMap)
{
    WriteBmp24(FlatBitmap(129, 64, 200, 200, 200), Settings.SourcePath);  // 3 tiles
    Settings.WaymarkLines = "first list";
    Settings.PointLines = "first points";
    ASSERT_EQ(Run(), "");
    // The same settings under another name give a neighbouring map in the same output root, with
    // its own store, descriptor and lists.
    Settings.MapName = "other";
    ASSERT_EQ(Run(), "");
    // Taken before the third run, names and bytes together, so that it can be compared afterwards.
    const auto other = FolderContents(Out + "data/other/");
    ASSERT_EQ(other.size(), 3u);

    WriteBmp24(FlatBitmap(64, 64, 20, 90, 160), Settings.SourcePath);  // 1 tile
    Settings.MapName = "city";
    // Changing the kind as well means the new store has no file named like the old ones: 0.png to
    // 2.png would stay behind unless they are removed on purpose.
    Settings.StoreKind = TStoreKind::Block64;
    Settings.WaymarkLines = "second";
    Settings.PointLines = "";
    ASSERT_EQ(Run(), "");
    EXPECT_NE(ReadFileText(DescriptorPath()).find("\r\nNW\t=1\r\nNH\t=1\r\n"), std::string::npos);
    EXPECT_EQ(ReadFileText(Out + "marks/city.txt"), "second");
    EXPECT_FALSE(PathExists(Out + "points/city.txt")) << "a list not saved this time remains";
    const auto files = FolderContents(StoreFolder());
    ASSERT_EQ(files.size(), 1u) << "files of the first run remain in the store";
    EXPECT_EQ(files[0].first, "0.blk");
    const auto tiles = DecodedTiles(TStoreKind::Block64, StoreFolder(), 1, 64, 64);
    ASSERT_EQ(tiles.size(), 1u);
    // Byte 1 is the green of the first pixel: about 90 in the second picture of this map, 200 in
    // the first.
    EXPECT_NEAR(tiles[0][1], 90, 4) << "tile 0 is the second run's";
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print the tile bytes of both sides on a
    // mismatch.
    EXPECT_TRUE(FolderContents(Out + "data/other/") == other) << "the other map changed";
    EXPECT_TRUE(PathExists(Out + "maps/other.map"));
    EXPECT_EQ(ReadFileText(Out + "points/other.txt"), "first points");
}

TEST_F(RunFixture, OutputRootWithoutTrailingSlashGetsOne)
{
    WriteBmp24(FlatBitmap(10, 10, 9, 9, 9), Settings.SourcePath);
    // Only the setting loses its slash. Out keeps it, so the checks below name the places where
    // the files belong.
    Settings.OutputRoot = Dir / "out";
    ASSERT_EQ(Run(), "");
    EXPECT_TRUE(PathExists(Out + "maps/city.map"));
    EXPECT_TRUE(PathExists(Out + "data/city/0.png"));
    // The test gives no lists, yet both list folders are expected beside the map.
    EXPECT_TRUE(PathExists(Out + "marks"));
    EXPECT_TRUE(PathExists(Out + "points"));
    // Joined without the missing slash, "out" and "maps" would make a folder "outmaps" next to the
    // output root.
    EXPECT_FALSE(PathExists(Dir / "outmaps"));
    EXPECT_FALSE(PathExists(Dir / "outdata"));
}

// Nothing under the output root: no folder, no file.
void ExpectNothingWritten(const std::string& out)
{
    // Anything written would lie below this folder, so its absence covers files and folders alike.
    EXPECT_FALSE(PathExists(out)) << "the output root was created";
}

struct SourceFailure {
    const char* Name;
    TStoreKind Kind;
    bool Missing;  // else an invalid BMP
};

class RunBadSource : public RunFixture, public testing::WithParamInterface<SourceFailure> {};

// The source is opened before anything is written.
TEST_P(RunBadSource, WritesNothing)
{
    Settings.StoreKind = GetParam().Kind;
    if (!GetParam().Missing) {  // a BMP by its first bytes, broken after them
        // A hundred bytes are more than the usual 54 of BMP headers, so the headers are present
        // but filled with nonsense.
        std::vector<uint8_t> bytes(100, 'x');
        bytes[0] = 'B';
        bytes[1] = 'M';
        WriteFileBytes(Settings.SourcePath, bytes);
    }
    // For the missing case no file was written at all. Either way the message must name both the
    // source's path and the cause.
    const std::string message = Run();
    EXPECT_NE(message.find(Settings.SourcePath), std::string::npos) << message;
    const char* cause = GetParam().Missing ? "No such file" : "Bitmap image is not valid";
    EXPECT_NE(message.find(cause), std::string::npos) << message;
    ExpectNothingWritten(Out);
}

INSTANTIATE_TEST_SUITE_P(Run, RunBadSource,
                         testing::Values(SourceFailure{"dir_missing", TStoreKind::Dir, true},
                                         SourceFailure{"block64_missing", TStoreKind::Block64, true},
                                         SourceFailure{"solid_missing", TStoreKind::Solid, true},
                                         SourceFailure{"block64_invalid", TStoreKind::Block64, false},
                                         SourceFailure{"solid_invalid", TStoreKind::Solid, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The pair is the kind of store and the name of the first file a run of that kind writes.
class RunEarlierStore : public RunFixture, public testing::WithParamInterface<std::pair<TStoreKind, const char*>> {
};

// Whatever the earlier store folder held, a folder where this run's first
// file goes included, goes with it: the new store is a folder of its own.
TEST_P(RunEarlierStore, GoesWhole)
{
    WriteBmp24(FlatBitmap(10, 10, 9, 9, 9), Settings.SourcePath);
    Settings.StoreKind = GetParam().first;
    // Makes a folder with the very name of the run's first file. Opening that file inside the old
    // store folder would fail, so the run succeeds only if the old folder goes first.
    ASSERT_TRUE(ForceDirectoriesForTest(StoreFolder() + GetParam().second));
    WriteFileBytes(StoreFolder() + "7.png", {'o', 'l', 'd'});
    ASSERT_EQ(Run(), "");
    std::vector<std::string> names;
    for (const auto& f : FolderContents(StoreFolder()))
        names.push_back(f.first);
    const std::vector<std::string> expected = GetParam().first == TStoreKind::Block64
                                                  ? std::vector<std::string>{"0.blk"}
                                                  : std::vector<std::string>{"solid.dat", "solid.idx"};
    // The names are compared as a list, so this relies on FolderContents giving them in
    // alphabetical order.
    EXPECT_EQ(names, expected);
    EXPECT_EQ(DecodedTiles(GetParam().first, StoreFolder(), 1, 64, 64).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Run, RunEarlierStore,
                         testing::Values(std::pair{TStoreKind::Block64, "0.blk"},
                                         std::pair{TStoreKind::Solid, "solid.dat"}));

class RunDescriptorTaken : public RunFixture, public testing::WithParamInterface<TStoreKind> {};

// A folder where the descriptor goes is found before anything is written.
TEST_P(RunDescriptorTaken, IsRefusedBeforeTheStore)
{
    WriteBmp24(FlatBitmap(10, 10, 9, 9, 9), Settings.SourcePath);
    Settings.StoreKind = GetParam();
    // The call creates the output root and "maps" on the way, so here the root exists before the
    // run, unlike in the tests that expect no root at all.
    ASSERT_TRUE(ForceDirectoriesForTest(DescriptorPath()));
    const std::string message = Run();
    EXPECT_EQ(message, "Cannot create file \"" + DescriptorPath() + "\". Is a directory");
    EXPECT_FALSE(PathExists(Out + "data/city"));
    // FolderContents counts files and not folders, so the folder made above at the descriptor's
    // place does not show here.
    EXPECT_EQ(FolderContents(Out).size(), 0u) << "a file was written";
}

INSTANTIATE_TEST_SUITE_P(Run, RunDescriptorTaken,
                         testing::Values(TStoreKind::Dir, TStoreKind::Block64, TStoreKind::Solid));

TEST_F(RunFixture, ListFileThatCannotBeCreatedIsRefusedBeforeTheStore)
{
    WriteBmp24(FlatBitmap(10, 10, 9, 9, 9), Settings.SourcePath);
    Settings.StoreKind = TStoreKind::Solid;
    // Longer than three characters, so the list is due to be saved and its file matters to the
    // run.
    Settings.PointLines = "a:1,2\r\n";
    ASSERT_TRUE(ForceDirectoriesForTest(Out + "points/city.txt"));
    const std::string message = Run();
    EXPECT_EQ(message, "Cannot create file \"" + Out + "points/city.txt\". Is a directory");
    EXPECT_FALSE(PathExists(Out + "data/city"));
    EXPECT_EQ(FolderContents(Out).size(), 0u) << "a file was written";
}

// Fails encoding from the given tile on (asked for each tile in tile order
// by a single worker).
class FailingObserver final : public TRunObserver {
public:
    explicit FailingObserver(int failFrom) : FFailFrom(failFrom) {}
    void TileStored(int count, const std::string&) override { Counts.push_back(count); }
    int Quality() override
    {
        // Quality is asked once for each tile, so the counter before its increment is the tile's
        // number. With 2 given, tiles 0 and 1 get an answer and tile 2 throws. The counter has no
        // lock, so use it with one worker.
        if (FAsked++ >= FFailFrom)
            throw Exception("the encoder failed");
        return 90;
    }
    std::vector<int> Counts;

private:
    int FFailFrom;
    int FAsked = 0;
};

// Tile 2 cannot be made: with no earlier map, the map is put in place with
// the tiles before it, its descriptor complete.
TEST_F(RunFixture, TileThatCannotBeMadeLeavesTheTilesBeforeIt)
{
    WriteBmp24(FlatBitmap(64, 256, 200, 200, 200), Settings.SourcePath);  // 4 tiles
    FailingObserver failing(2);
    try {
        // Called directly because Run() always passes the fixture's own observer.
        RunGeneration(Settings, failing, 1);
        FAIL() << "the run succeeded";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "the encoder failed");
    }
    EXPECT_NE(ReadFileText(DescriptorPath()).find("Geo3\t=\r\n"), std::string::npos);
    EXPECT_EQ(DecodedTiles(TStoreKind::Dir, StoreFolder(), 2, 64, 64).size(), 2u);
    EXPECT_FALSE(PathExists(StoreFolder() + "2.png"));
    // Tiles 0 and 1 were reported as stored although the run as a whole failed.
    EXPECT_EQ(failing.Counts, (std::vector<int>{1, 2}));
}

// Memory runs out in a worker (asked for the quality of the tile it
// encodes) or in the writer (told a tile is stored): the run fails saying
// what it was doing, never a bare "std::bad_alloc", and the map is put in
// place with the tiles stored before, as for any failure.
class OutOfMemoryObserver final : public TRunObserver {
public:
    OutOfMemoryObserver(bool inWorker, int at) : FInWorker(inWorker), FAt(at) {}
    int Quality() override
    {
        // The counter moves only when the failure belongs in the worker, and equality makes it
        // throw for one tile alone.
        if (FInWorker && FAsked++ == FAt)
            throw std::bad_alloc();
        return 90;
    }
    void TileStored(int count, const std::string&) override
    {
        // The count starts at 1 while FAt is a tile number from 0, so tile 2 is the one reported
        // with count 3.
        if (!FInWorker && count == FAt + 1)
            throw std::bad_alloc();
    }

private:
    bool FInWorker;
    int FAt;
    int FAsked = 0;
};

TEST_F(RunFixture, OutOfMemorySaysWhatWasBeingDone)
{
    WriteBmp24(FlatBitmap(64, 256, 200, 200, 200), Settings.SourcePath);  // 4 tiles, one column
    const struct {
        bool InWorker;
        const char* Message;
        // The tiles left on disk. A worker failing at tile 2 leaves tiles 0 and 1; the writer
        // fails when told that tile 2 is stored, so that tile is on disk too and there are three.
        int Stored;
    } cases[] = {{true, "Out of memory while encoding tile 2", 2}, {false, "Out of memory while storing tile 2", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        // Both cases use one output root. Clearing it gives the second the same start as the
        // first, with no earlier map in place.
        std::filesystem::remove_all(Out);
        OutOfMemoryObserver observer(c.InWorker, 2);
        try {
            RunGeneration(Settings, observer, 1);
            FAIL() << "the run succeeded";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
        EXPECT_EQ(DecodedTiles(TStoreKind::Dir, StoreFolder(), c.Stored, 64, 64).size(),
                  static_cast<std::size_t>(c.Stored));
        EXPECT_FALSE(PathExists(StoreFolder() + std::to_string(c.Stored) + ".png"));
    }
}

struct RefusedCase {
    const char* Name;
    // Applied to settings that are otherwise good, so the one change is the cause of the refusal.
    std::function<void(GenerationSettings&)> Change;
    const char* Fragment;  // the message names this
};

class RunRefused : public RunFixture, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RunRefused, BeforeAnythingIsWritten)
{
    WriteBmp24(FlatBitmap(10, 10, 9, 9, 9), Settings.SourcePath);
    GetParam().Change(Settings);
    // Only ESettingError is caught. Any other exception leaves the test and fails it, so a run
    // that breaks later for another reason does not pass as refused.
    try {
        RunGeneration(Settings, Observer, 1);
        FAIL() << "the run was not refused";
    } catch (const ESettingError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().Fragment), std::string::npos) << e.what();
    }
    EXPECT_FALSE(PathExists(Out)) << "the output root was created";
}

// The fragment ties the refusal to the changed setting: the message quotes the value, its length
// in bytes or the character's code point. The bytes C2 85 are one UTF-8 character, reported as
// U+0085, and a caption with several control characters is reported by its first, U+000D. Names
// are refused from 243 bytes on, while LongestNameAndSingleByteCodePagesAreTaken accepts 242, so a
// new limit has to be changed in both tests.
INSTANTIATE_TEST_SUITE_P(
    Run, RunRefused,
    testing::Values(RefusedCase{"empty_name", [](GenerationSettings& s) { s.MapName = ""; }, "empty"},
                    RefusedCase{"slash", [](GenerationSettings& s) { s.MapName = "a/b"; }, "a/b"},
                    RefusedCase{"backslash", [](GenerationSettings& s) { s.MapName = "a\\b"; }, "a\\b"},
                    RefusedCase{"dot", [](GenerationSettings& s) { s.MapName = "."; }, "\".\""},
                    RefusedCase{"dotdot", [](GenerationSettings& s) { s.MapName = ".."; }, "\"..\""},
                    RefusedCase{"caption_outside_code_page",
                                [](GenerationSettings& s) { s.MapCaption = "x\xE6\xBC\xA2"; }, "\xE6\xBC\xA2"},
                    RefusedCase{"name_outside_code_page",
                                [](GenerationSettings& s) { s.MapName = "\xE6\xBC\xA2"; }, "\xE6\xBC\xA2"},
                    RefusedCase{"unknown_code_page", [](GenerationSettings& s) { s.CodePage = "NO-SUCH-CP"; },
                                "NO-SUCH-CP"},
                    RefusedCase{"tile_size", [](GenerationSettings& s) { s.TileWidth = 100; }, "100"},
                    // A descriptor line ends at CR or LF and splits at TAB.
                    RefusedCase{"caption_cr_lf", [](GenerationSettings& s) { s.MapCaption = "x\r\nNW\t=1"; },
                                "U+000D"},
                    RefusedCase{"caption_tab", [](GenerationSettings& s) { s.MapCaption = "a\tb"; }, "U+0009"},
                    RefusedCase{"caption_c1", [](GenerationSettings& s) { s.MapCaption = "a\xC2\x85"; }, "U+0085"},
                    RefusedCase{"name_lf", [](GenerationSettings& s) { s.MapName = "a\nb"; }, "U+000A"},
                    RefusedCase{"name_del", [](GenerationSettings& s) { s.MapName = "a\x7F"; }, "U+007F"},
                    RefusedCase{"name_243_bytes", [](GenerationSettings& s) { s.MapName.assign(243, 'n'); },
                                "243 bytes"},
                    RefusedCase{"name_252_bytes", [](GenerationSettings& s) { s.MapName.assign(252, 'n'); },
                                "252 bytes"},
                    RefusedCase{"name_253_bytes", [](GenerationSettings& s) { s.MapName.assign(253, 'n'); },
                                "253 bytes"},
                    RefusedCase{"name_255_bytes", [](GenerationSettings& s) { s.MapName.assign(255, 'n'); },
                                "255 bytes"},
                    // 127 two-byte letters: 254 bytes, though 127 characters.
                    RefusedCase{"name_254_bytes_of_cyrillic",
                                [](GenerationSettings& s) {
                                    s.MapName.clear();
                                    for (int i = 0; i < 127; ++i)
                                        s.MapName += "\xD0\xBA";
                                },
                                "254 bytes"},
                    // One byte per character and ASCII kept as it is, or the
                    // descriptor's keys and numbers change.
                    RefusedCase{"code_page_utf16", [](GenerationSettings& s) { s.CodePage = "UTF-16"; }, "UTF-16"},
                    RefusedCase{"code_page_utf32", [](GenerationSettings& s) { s.CodePage = "UTF-32"; }, "UTF-32"},
                    RefusedCase{"code_page_utf7", [](GenerationSettings& s) { s.CodePage = "UTF-7"; }, "UTF-7"},
                    RefusedCase{"code_page_ibm037", [](GenerationSettings& s) { s.CodePage = "IBM037"; }, "IBM037"},
                    RefusedCase{"code_page_utf8", [](GenerationSettings& s) { s.CodePage = "UTF-8"; },
                                "more than one byte"},
                    RefusedCase{"code_page_euc_jp", [](GenerationSettings& s) { s.CodePage = "EUC-JP"; },
                                "more than one byte"},
                    RefusedCase{"code_page_shift_jis", [](GenerationSettings& s) { s.CodePage = "SHIFT_JIS"; },
                                "SHIFT_JIS"},
                    RefusedCase{"code_page_gb18030", [](GenerationSettings& s) { s.CodePage = "GB18030"; },
                                "Code page GB18030 cannot be used: it takes more than one byte"},
                    // Stateful: escape sequences switch between character sets.
                    RefusedCase{"code_page_iso_2022_jp", [](GenerationSettings& s) { s.CodePage = "ISO-2022-JP"; },
                                "Code page ISO-2022-JP cannot be used: it writes some characters as several bytes"},
                    // One byte, but several letters for it (and one letter
                    // written as several bytes).
                    RefusedCase{"code_page_tscii", [](GenerationSettings& s) { s.CodePage = "TSCII"; },
                                "Code page TSCII cannot be used: byte 0x"},
                    // A character the page lacks would be replaced or dropped
                    // without a word instead of refused.
                    RefusedCase{"code_page_translit",
                                [](GenerationSettings& s) { s.CodePage = "WINDOWS-1251//TRANSLIT"; },
                                "Code page WINDOWS-1251//TRANSLIT cannot be used: it replaces or drops"},
                    RefusedCase{"code_page_ignore", [](GenerationSettings& s) { s.CodePage = "CP1252//IGNORE"; },
                                "Code page CP1252//IGNORE cannot be used: it replaces or drops"},
                    RefusedCase{"list_too_long",
                                [](GenerationSettings& s) { s.PointLines.assign(kPointListMaxBytes + 1, 'a'); },
                                "point list"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A stop while a progressive JPEG or an interlaced PNG is decoded whole at
// opening ends the run there: stopped, before the grid is reported, nothing
// written.
TEST_F(RunFixture, StopDuringTheWholeDecodeAtOpeningWritesNothing)
{
    struct TStopAtAsk final : TRunObserver {
        int Asked = 0;
        bool Started = false;
        void RunStarted(int) override { Started = true; }
        // The first ask lets the work go on and the second stops it, so the stop falls after
        // opening has begun.
        bool CancelRequested() override { return ++Asked >= 2; }
    };
    for (const char* source : {"pictures/map/osm-300x200-progressive.jpg", "pictures/map/osm-300x200-interlaced.png"}) {
        SCOPED_TRACE(source);
        Settings.SourcePath = TestData(source);
        // A new observer for each picture, as the count of asks has to start from zero.
        TStopAtAsk observer;
        const TRunResult result = RunGeneration(Settings, observer, 2);
        EXPECT_TRUE(result.Cancelled);
        EXPECT_EQ(result.TilesStored, 0);
        // Exactly two asks mean that the run stopped at the first yes and did not ask again.
        EXPECT_EQ(observer.Asked, 2);
        EXPECT_FALSE(observer.Started);
        EXPECT_FALSE(PathExists(Out));
        EXPECT_EQ(StoppedRunText(result), "Interrupted before the first tile: nothing was written.");
    }
}

// The longest name a map can have, and single-byte code pages that keep
// ASCII, are taken.
TEST_F(RunFixture, LongestNameAndSingleByteCodePagesAreTaken)
{
    WriteBmp24(FlatBitmap(10, 10, 9, 9, 9), Settings.SourcePath);
    // One byte below the shortest name that RunRefused expects to be refused.
    Settings.MapName.assign(242, 'n');
    ASSERT_EQ(Run(), "");
    EXPECT_TRUE(PathExists(Out + "maps/" + Settings.MapName + ".map"));
    for (const char* codePage : {"CP1252", "KOI8-R", "ISO-8859-5", "CP437", "WINDOWS-1251", "CP1250", "CP866",
                                 "ISO-8859-15", "KOI8-U", "MACCYRILLIC"}) {
        Settings.MapName = "city";
        Settings.CodePage = codePage;
        // EXPECT lets the loop go on after a failure, so one run of the test names every code page
        // that was refused.
        EXPECT_EQ(Run(), "") << codePage;
    }
}

class RunThreads : public RunFixture, public testing::WithParamInterface<TStoreKind> {};

// Tiles are encoded in parallel but stored in order: any thread count gives
// the same bytes.
TEST_P(RunThreads, FourThreadsWriteTheSameStoreAsOne)
{
    // The picture is 301 x 200: 301 / 64 rounds up to 5 columns and 200 / 64 to 4 rows, which
    // makes the 20 tiles read at the end.
    Settings.SourcePath = TestData("bmp/osm-301x200-24bpp.bmp");  // 5 x 4 tiles
    Settings.StoreKind = GetParam();
    ASSERT_EQ(Run(1), "");
    const auto one = FolderContents(Out);
    // A root of its own keeps the second run from replacing the first. The names compared below
    // are relative to the folder given, so the different roots do not matter.
    Settings.OutputRoot = Dir / "four/";
    ASSERT_EQ(Run(4), "");
    const auto four = FolderContents(Dir / "four/");
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(one.size(), four.size());
    for (std::size_t i = 0; i < one.size(); ++i) {
        EXPECT_EQ(one[i].first, four[i].first);
        EXPECT_TRUE(one[i].second == four[i].second) << one[i].first << " differs";
    }
    // Reading back all 20 tiles makes sure that the two results are not merely equal because both
    // are empty or cut short.
    EXPECT_EQ(ReadStoredTiles(GetParam(), Dir / "four/data/city/", 20).size(), 20u);
}

INSTANTIATE_TEST_SUITE_P(Run, RunThreads, testing::Values(TStoreKind::Dir, TStoreKind::Block64, TStoreKind::Solid));

}  // namespace

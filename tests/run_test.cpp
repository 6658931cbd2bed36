#include "generation/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "support/map_support.h"
#include "support/test_support.h"

namespace {

bool ForceDirectoriesForTest(const std::string& path)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return std::filesystem::is_directory(path);
}

class RecordingObserver final : public TRunObserver {
public:
    explicit RecordingObserver(int quality = 70) : FQuality(quality) {}
    void RunStarted(int total) override { Total = total; }
    void TileStored(int count, const std::string& text) override
    {
        Counts.push_back(count);
        Texts.push_back(text);
    }
    int Quality() override { return FQuality; }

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
        Settings.StoreKind = TStoreKind::Dir;
        Settings.Compression = TCompression::JPEG;
    }

    // Runs and returns the failure's message, or "" when the run succeeded.
    std::string Run(int threads = 1)
    {
        try {
            Result = RunGeneration(Settings, Observer, threads);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    std::string StoreFolder() const { return Out + "data/city/"; }
    std::string DescriptorPath() const { return Out + "maps/city.map"; }

    TempDir Dir;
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
        EXPECT_TRUE(DecodeJpegWithLibjpeg(bytes, w, h, rgb)) << "tile " << decoded.size() << " does not decode";
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        decoded.push_back(rgb);
    }
    return decoded;
}

struct GridCase {
    const char* Name;
    int Width, Height;  // of the picture; tiles are 64 x 64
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
    ASSERT_EQ(Run(), "");
    EXPECT_EQ(Observer.Total, c.NW * c.NH);
    EXPECT_EQ(Result.TilesStored, c.NW * c.NH);
    const std::string descriptor = ReadFileText(DescriptorPath());
    EXPECT_NE(descriptor.find("\r\nNW\t=" + std::to_string(c.NW) + "\r\nNH\t=" + std::to_string(c.NH) + "\r\n"),
              std::string::npos)
        << descriptor;
    EXPECT_FALSE(PathExists(StoreFolder() + std::to_string(c.NW * c.NH) + ".png"));

    const auto tiles = DecodedTiles(TStoreKind::Dir, StoreFolder(), c.NW * c.NH, 64, 64);
    ASSERT_EQ(tiles.size(), static_cast<std::size_t>(c.NW * c.NH));
    for (int x = 0; x < c.NW; ++x)
        for (int y = 0; y < c.NH; ++y) {
            const std::vector<uint8_t>& rgb = tiles[static_cast<std::size_t>(x * c.NH + y)];
            EXPECT_GT(Psnr(rgb, ExpectedTileRgb(picture, x, y, 64, 64)), 40.0) << "tile (" << x << "," << y << ")";
            for (int ty = 0; ty < 64; ++ty)
                for (int tx = 0; tx < 64; ++tx) {
                    const int px = x * 64 + tx, py = y * 64 + ty;
                    const uint8_t v = rgb[(static_cast<std::size_t>(ty) * 64 + tx) * 3 + 1];
                    if (px < c.Width && py < c.Height) {
                        ASSERT_NEAR(v, 200, 12) << "picture pixel " << px << "," << py << " of tile " << x << "," << y;
                    } else if (px >= c.Width + 16 || py >= c.Height + 16) {
                        ASSERT_LE(v, 4) << "padding pixel " << px << "," << py << " of tile " << x << "," << y;
                    }
                }
        }
}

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
    for (int i = 0; i < 6; ++i)
        for (std::size_t p = 0; p < tiles[i].size(); p += 3)
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_NEAR(tiles[i][p + ch], colours[i][ch], 8) << "tile " << i << ", pixel " << p / 3;

    EXPECT_EQ(Observer.Total, 6);
    EXPECT_EQ(Observer.Counts, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Observer.Texts, (std::vector<std::string>{"Processed 1", "Processed 2", "Processed 3", "Processed 4",
                                                          "Processed 5", "Processed 6"}));
}

TEST(RunProgress, TextHasTheShortFormUntilAFormatWonAndTwoDecimalShares)
{
    EXPECT_EQ(ProgressText(1, 0, 0), "Processed 1");
    EXPECT_EQ(ProgressText(3, 2, 1), "Processed 3, PNG 66.67%, JPEG 33.33%");
    EXPECT_EQ(ProgressText(3, 2, 1, ','), "Processed 3, PNG 66,67%, JPEG 33,33%");
    EXPECT_EQ(ProgressText(1, 1, 0), "Processed 1, PNG 100.00%, JPEG 0.00%");
    EXPECT_EQ(ProgressText(3, 0, 3), "Processed 3, PNG 0.00%, JPEG 100.00%");
    EXPECT_EQ(ProgressText(7, 1, 6), "Processed 7, PNG 14.29%, JPEG 85.71%");
}

class RunLists : public RunFixture {
protected:
    void SetUp() override { WriteBmp24(FlatBitmap(10, 10, 9, 9, 9), Settings.SourcePath); }
};

TEST_F(RunLists, ListLongerThanThreeCharactersIsSavedByteForByte)
{
    // Code-page bytes and CR LF breaks go to the file exactly as given.
    Settings.WaymarkLines = "abcd";
    Settings.PointLines = "\xFB:1,2\r\nb:3,4\r\n";
    ASSERT_EQ(Run(), "");
    EXPECT_EQ(ReadFileText(Out + "marks/city.txt"), "abcd");
    EXPECT_EQ(ReadFileText(Out + "points/city.txt"), "\xFB:1,2\r\nb:3,4\r\n");
}

TEST_F(RunLists, ShortListIsNotSavedAndEarlierFileStaysUntouched)
{
    ASSERT_TRUE(ForceDirectoriesForTest(Out + "marks"));
    WriteFileBytes(Out + "marks/city.txt", {'o', 'l', 'd'});
    Settings.WaymarkLines = "abc";
    Settings.PointLines = "";
    ASSERT_EQ(Run(), "");
    EXPECT_EQ(ReadFileText(Out + "marks/city.txt"), "old");
    EXPECT_FALSE(PathExists(Out + "points/city.txt"));
    // The descriptor names both lists all the same.
    const std::string descriptor = ReadFileText(DescriptorPath());
    EXPECT_NE(descriptor.find("Waymarks\t=..\\marks\\city.txt\r\nPoints\t=..\\points\\city.txt\r\n"),
              std::string::npos);
}

TEST_F(RunFixture, SecondRunReplacesWhatItWritesAndLeavesTheRest)
{
    WriteBmp24(FlatBitmap(129, 64, 200, 200, 200), Settings.SourcePath);  // 3 tiles
    Settings.WaymarkLines = "first list";
    ASSERT_EQ(Run(), "");
    const std::vector<uint8_t> firstTile2 = ReadFileBytes(StoreFolder() + "2.png");

    WriteBmp24(FlatBitmap(64, 64, 20, 90, 160), Settings.SourcePath);  // 1 tile
    Settings.WaymarkLines = "second";
    ASSERT_EQ(Run(), "");
    EXPECT_NE(ReadFileText(DescriptorPath()).find("\r\nNW\t=1\r\nNH\t=1\r\n"), std::string::npos);
    EXPECT_EQ(ReadFileText(Out + "marks/city.txt"), "second");
    const auto tiles = DecodedTiles(TStoreKind::Dir, StoreFolder(), 1, 64, 64);
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_NEAR(tiles[0][1], 90, 4) << "tile 0 is the second run's";
    EXPECT_EQ(ReadFileBytes(StoreFolder() + "2.png"), firstTile2) << "a tile the second run did not write remains";
}

TEST_F(RunFixture, OutputRootWithoutTrailingSlashGetsOne)
{
    WriteBmp24(FlatBitmap(10, 10, 9, 9, 9), Settings.SourcePath);
    Settings.OutputRoot = Dir / "out";
    ASSERT_EQ(Run(), "");
    EXPECT_TRUE(PathExists(Out + "maps/city.map"));
    EXPECT_TRUE(PathExists(Out + "data/city/0.png"));
    EXPECT_TRUE(PathExists(Out + "marks"));
    EXPECT_TRUE(PathExists(Out + "points"));
    EXPECT_FALSE(PathExists(Dir / "outmaps"));
    EXPECT_FALSE(PathExists(Dir / "outdata"));
}

// Store contents of a run that stored no tile.
void ExpectEmptyStore(TStoreKind kind, const std::string& folder)
{
    const auto files = FolderContents(folder);
    std::vector<std::string> names;
    for (const auto& f : files) {
        names.push_back(f.first);
        EXPECT_TRUE(f.second.empty()) << f.first << " holds " << f.second.size() << " bytes";
    }
    switch (kind) {
    case TStoreKind::Dir:
        EXPECT_EQ(names, std::vector<std::string>{});
        break;
    case TStoreKind::Block64:
        EXPECT_EQ(names, std::vector<std::string>{"0.blk"});
        break;
    case TStoreKind::Solid:
        EXPECT_EQ(names, (std::vector<std::string>{"solid.dat", "solid.idx"}));
        break;
    }
}

void ExpectFourFolders(const std::string& out)
{
    for (const char* folder : {"data/city", "marks", "points", "maps"}) {
        struct stat st {};
        EXPECT_TRUE(::stat((out + folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << folder;
    }
}

struct SourceFailure {
    const char* Name;
    TStoreKind Kind;
    bool Missing;  // else an invalid BMP
};

class RunBadSource : public RunFixture, public testing::WithParamInterface<SourceFailure> {};

TEST_P(RunBadSource, LeavesFoldersAndEmptyStoreButNoDescriptor)
{
    Settings.StoreKind = GetParam().Kind;
    if (!GetParam().Missing) {  // a BMP by its first bytes, broken after them
        std::vector<uint8_t> bytes(100, 'x');
        bytes[0] = 'B';
        bytes[1] = 'M';
        WriteFileBytes(Settings.SourcePath, bytes);
    }
    const std::string message = Run();
    EXPECT_NE(message.find(Settings.SourcePath), std::string::npos) << message;
    const char* cause = GetParam().Missing ? "No such file" : "Bitmap image is not valid";
    EXPECT_NE(message.find(cause), std::string::npos) << message;
    ExpectFourFolders(Out);
    ExpectEmptyStore(GetParam().Kind, StoreFolder());
    EXPECT_FALSE(PathExists(DescriptorPath()));
}

INSTANTIATE_TEST_SUITE_P(Run, RunBadSource,
                         testing::Values(SourceFailure{"dir_missing", TStoreKind::Dir, true},
                                         SourceFailure{"block64_missing", TStoreKind::Block64, true},
                                         SourceFailure{"solid_missing", TStoreKind::Solid, true},
                                         SourceFailure{"block64_invalid", TStoreKind::Block64, false},
                                         SourceFailure{"solid_invalid", TStoreKind::Solid, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

class RunStoreNotCreated : public RunFixture, public testing::WithParamInterface<std::pair<TStoreKind, const char*>> {
};

// The first store file cannot be created (a folder holds its name): only the
// folders remain.
TEST_P(RunStoreNotCreated, LeavesOnlyTheFolders)
{
    WriteBmp24(FlatBitmap(10, 10, 9, 9, 9), Settings.SourcePath);
    Settings.StoreKind = GetParam().first;
    const std::string blocker = StoreFolder() + GetParam().second;
    ASSERT_TRUE(ForceDirectoriesForTest(blocker));
    const std::string message = Run();
    EXPECT_NE(message.find(blocker), std::string::npos) << message;
    ExpectFourFolders(Out);
    EXPECT_EQ(FolderContents(Out).size(), 0u) << "a file was written";
}

INSTANTIATE_TEST_SUITE_P(Run, RunStoreNotCreated,
                         testing::Values(std::pair{TStoreKind::Block64, "0.blk"},
                                         std::pair{TStoreKind::Solid, "solid.dat"}));

class RunDescriptorFails : public RunFixture, public testing::WithParamInterface<TStoreKind> {};

TEST_P(RunDescriptorFails, StoreIsCompleteWithoutTiles)
{
    WriteBmp24(FlatBitmap(10, 10, 9, 9, 9), Settings.SourcePath);
    Settings.StoreKind = GetParam();
    ASSERT_TRUE(ForceDirectoriesForTest(DescriptorPath()));
    const std::string message = Run();
    EXPECT_NE(message.find(DescriptorPath()), std::string::npos) << message;
    ExpectEmptyStore(GetParam(), StoreFolder());
}

INSTANTIATE_TEST_SUITE_P(Run, RunDescriptorFails,
                         testing::Values(TStoreKind::Dir, TStoreKind::Block64, TStoreKind::Solid));

TEST_F(RunFixture, ListFileThatCannotBeCreatedStopsBeforeTheTiles)
{
    WriteBmp24(FlatBitmap(10, 10, 9, 9, 9), Settings.SourcePath);
    Settings.StoreKind = TStoreKind::Solid;
    Settings.PointLines = "a:1,2\r\n";
    ASSERT_TRUE(ForceDirectoriesForTest(Out + "points/city.txt"));
    const std::string message = Run();
    EXPECT_NE(message.find(Out + "points/city.txt"), std::string::npos) << message;
    ExpectEmptyStore(TStoreKind::Solid, StoreFolder());
}

// Tile 2's file name is taken by a folder: the descriptor is complete and the
// tiles before it are stored.
TEST_F(RunFixture, TileThatCannotBeWrittenLeavesTheTilesBeforeIt)
{
    WriteBmp24(FlatBitmap(64, 256, 200, 200, 200), Settings.SourcePath);  // 4 tiles
    ASSERT_TRUE(ForceDirectoriesForTest(StoreFolder() + "2.png"));
    const std::string message = Run();
    EXPECT_NE(message.find(StoreFolder() + "2.png"), std::string::npos) << message;
    EXPECT_NE(ReadFileText(DescriptorPath()).find("Geo3\t=\r\n"), std::string::npos);
    EXPECT_EQ(DecodedTiles(TStoreKind::Dir, StoreFolder(), 2, 64, 64).size(), 2u);
    EXPECT_FALSE(PathExists(StoreFolder() + "3.png"));
    EXPECT_EQ(Observer.Counts, (std::vector<int>{1, 2}));
}

// A store that cannot be completed is reported, alone or after the failure
// that ended the run.
TEST_F(RunFixture, FailureToCompleteTheStoreIsReported)
{
    WriteBmp24(FlatBitmap(64, 64, 200, 200, 200), Settings.SourcePath);
    Settings.StoreKind = TStoreKind::Solid;
    ASSERT_TRUE(ForceDirectoriesForTest(StoreFolder() + "solid.idx"));
    std::string message = Run();
    EXPECT_NE(message.find(StoreFolder() + "solid.idx"), std::string::npos) << message;

    Settings.SourcePath = Dir / "missing.bmp";
    message = Run();
    EXPECT_NE(message.find(Settings.SourcePath), std::string::npos) << message;
    EXPECT_NE(message.find(StoreFolder() + "solid.idx"), std::string::npos) << message;
}

struct RefusedCase {
    const char* Name;
    std::function<void(GenerationSettings&)> Change;
    const char* Fragment;  // the message names this
};

class RunRefused : public RunFixture, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RunRefused, BeforeAnythingIsWritten)
{
    WriteBmp24(FlatBitmap(10, 10, 9, 9, 9), Settings.SourcePath);
    GetParam().Change(Settings);
    try {
        RunGeneration(Settings, Observer, 1);
        FAIL() << "the run was not refused";
    } catch (const ESettingError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().Fragment), std::string::npos) << e.what();
    }
    EXPECT_FALSE(PathExists(Out)) << "the output root was created";
}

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
                    RefusedCase{"tile_size", [](GenerationSettings& s) { s.TileWidth = 100; }, "100"}),
    [](const auto& info) { return std::string(info.param.Name); });

class RunThreads : public RunFixture, public testing::WithParamInterface<TStoreKind> {};

// Tiles are encoded in parallel but stored in order: any thread count gives
// the same bytes.
TEST_P(RunThreads, FourThreadsWriteTheSameStoreAsOne)
{
    Settings.SourcePath = TestData("bmp/osm-301x200-24bpp.bmp");  // 5 x 4 tiles
    Settings.StoreKind = GetParam();
    ASSERT_EQ(Run(1), "");
    const auto one = FolderContents(Out);
    Settings.OutputRoot = Dir / "four/";
    ASSERT_EQ(Run(4), "");
    const auto four = FolderContents(Dir / "four/");
    ASSERT_EQ(one.size(), four.size());
    for (std::size_t i = 0; i < one.size(); ++i) {
        EXPECT_EQ(one[i].first, four[i].first);
        EXPECT_TRUE(one[i].second == four[i].second) << one[i].first << " differs";
    }
    EXPECT_EQ(ReadStoredTiles(GetParam(), Dir / "four/data/city/", 20).size(), 20u);
}

INSTANTIATE_TEST_SUITE_P(Run, RunThreads, testing::Values(TStoreKind::Dir, TStoreKind::Block64, TStoreKind::Solid));

}  // namespace

// A picture read only in order, top to bottom, gives the same map, byte for
// byte, as the same picture read at random: for the pixels of every BMP
// variant, grids with partial tiles, one band or one column, budgets that
// spill every waiting tile, some or none, and 1 to 3 threads. A read that
// fails keeps the tiles before it in store order; a stop ends the reading
// promptly; the scratch file never shows in a folder and never outlives the
// run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "generation/run.h"
#include "generation/stream_pipeline.h"
#include "generation/tile_pipeline.h"
#include "generation/tile_spool.h"
#include "platform/error.h"
#include "stores/store_reader.h"
#include "support/map_support.h"
#include "support/row_reader.h"
#include "support/test_support.h"

namespace {

using TTiles = std::vector<std::vector<uint8_t>>;

std::vector<uint8_t> BytesOf(const TEncodedTile& tile)
{
    return std::vector<uint8_t>(tile.Bytes.Data(), tile.Bytes.Data() + tile.Bytes.Size());
}

int TileCount(int pixels, int tile)
{
    return (pixels + tile - 1) / tile;
}

GenerationSettings Settings(int tw, int th, TCompression compression)
{
    GenerationSettings s;
    s.TileWidth = tw;
    s.TileHeight = th;
    s.Compression = compression;
    return s;
}

// The tiles of the random-access path: the BMP file read in strips.
TTiles RandomAccessTiles(const std::string& bmp, const GenerationSettings& s)
{
    const auto source = OpenTileSource(bmp);
    const int nw = TileCount(source->Width(), s.TileWidth), nh = TileCount(source->Height(), s.TileHeight);
    TRunObserver observer;
    TTilePipeline pipeline(*source, s, nw, nh, 2, observer);
    TTiles tiles;
    for (int i = 0; i < nw * nh; ++i)
        tiles.push_back(BytesOf(pipeline.Take(i)));
    return tiles;
}

// Open files of this process below `folder`, or (`directly`) right in it,
// as their links in /proc/self/fd show them: an unnamed scratch file shows
// as "<folder>#<number> (deleted)".
int OpenFilesBelow(const std::string& folder, bool directly = false)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        // Files only: the store's folder is held open as well.
        if (!ec && target.rfind(folder, 0) == 0 && (!directly || target.find('/', folder.size()) == std::string::npos) &&
            std::filesystem::is_regular_file(entry.path(), ec))
            ++count;
    }
    return count;
}

std::vector<std::string> TestBmps()
{
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(TestData("bmp")))
        if (entry.path().extension() == ".bmp")
            paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

struct TGrid {
    int Width, Height;
};

class StreamedMap : public testing::TestWithParam<std::string> {};

TEST_P(StreamedMap, EqualsTheRandomAccessMapForEveryGridBudgetAndThreadCount)
{
    const std::string bmp = GetParam();
    // The pictures are 300 x 200 to 303 x 200.
    const TGrid grids[] = {{64, 64}, {96, 96}, {192, 192}, {64, 256} /* one band */, {384, 96} /* one column */};
    const uint64_t budgets[] = {1, 20000, TTilePipeline::kDefaultBudget};
    TempDir spill;
    for (const TCompression compression : {TCompression::JPEG, TCompression::PNG, TCompression::Adaptive})
        for (const TGrid& grid : grids) {
            const GenerationSettings s = Settings(grid.Width, grid.Height, compression);
            const TTiles expected = RandomAccessTiles(bmp, s);
            uint64_t total = 0;
            for (const auto& t : expected)
                total += t.size();
            for (int b = 0; b < 3; ++b)
                for (int threads = 1; threads <= 3; ++threads) {
                    // PNG and adaptive, whose tiles take long to encode:
                    // each budget with one thread count.
                    if (compression != TCompression::JPEG && threads != 3 - b)
                        continue;
                    const uint64_t budget = budgets[b];
                    SCOPED_TRACE("compression " + std::to_string(static_cast<int>(compression)) + ", tiles " +
                                 std::to_string(grid.Width) + "x" + std::to_string(grid.Height) + ", budget " +
                                 std::to_string(budget) + ", threads " + std::to_string(threads));
                    const auto reader = TRowReader::FromBmp(bmp);
                    const int nw = TileCount(reader->Width(), grid.Width);
                    const int nh = TileCount(reader->Height(), grid.Height);
                    ASSERT_EQ(static_cast<std::size_t>(nw * nh), expected.size());
                    TRunObserver observer;
                    TStreamPipeline pipeline(*reader, s, nw, nh, threads, observer, budget, {spill.Path()});
                    for (int i = 0; i < nw * nh; ++i) {
                        const std::optional<TEncodedTile> tile = pipeline.Take(i);
                        ASSERT_TRUE(tile) << "tile " << i;
                        ASSERT_EQ(BytesOf(*tile), expected[static_cast<std::size_t>(i)]) << "tile " << i;
                    }
                    if (budget == 1) {  // every tile waited in the file
                        EXPECT_EQ(pipeline.SpilledBytes(), total);
                    } else if (budget == TTilePipeline::kDefaultBudget) {
                        EXPECT_EQ(pipeline.SpilledBytes(), 0u);
                    }
                    EXPECT_EQ(reader->RowsRead(), reader->Height());
                }
        }
    EXPECT_TRUE(FolderContents(spill.Path()).empty());
    EXPECT_EQ(OpenFilesBelow(spill.Path()), 0);
}

INSTANTIATE_TEST_SUITE_P(Stream, StreamedMap, testing::ValuesIn(TestBmps()), [](const auto& info) {
    std::string name = std::filesystem::path(info.param).stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

// ---- a read that fails ----

// 300 x 200 in 64-pixel tiles: 5 columns of 4 bands (rows 0-63, 64-127,
// 128-191, 192-199). A failure at row r reaches first tile (0, r / 64).
TEST(StreamFailure, TilesBeforeTheFailingBandInStoreOrderArriveThenTheRowIsNamed)
{
    const std::string bmp = TestData("bmp/osm-300x200-24bpp.bmp");
    const GenerationSettings s = Settings(64, 64, TCompression::JPEG);
    const TTiles expected = RandomAccessTiles(bmp, s);
    TempDir spill;
    for (const int row : {0, 63, 64, 130, 199})
        for (const uint64_t budget : {uint64_t{1}, TTilePipeline::kDefaultBudget})
            for (const int threads : {1, 3}) {
                SCOPED_TRACE("row " + std::to_string(row) + ", budget " + std::to_string(budget) + ", threads " +
                             std::to_string(threads));
                const auto reader = TRowReader::FromBmp(bmp, row);
                TRunObserver observer;
                TStreamPipeline pipeline(*reader, s, 5, 4, threads, observer, budget, {spill.Path()});
                const int failing = row / 64;
                for (int i = 0; i < failing; ++i) {
                    const std::optional<TEncodedTile> tile = pipeline.Take(i);
                    ASSERT_TRUE(tile);
                    EXPECT_EQ(BytesOf(*tile), expected[static_cast<std::size_t>(i)]) << "tile " << i;
                }
                try {
                    pipeline.Take(failing);
                    ADD_FAILURE() << "no error";
                } catch (const EInvalidGraphic& e) {
                    EXPECT_EQ(std::string(e.what()),
                              "The test picture \"" + bmp + "\" cannot be read at row " + std::to_string(row));
                }
                EXPECT_LE(reader->RowsRead(), row) << "rows read past the failure";
            }
}

// ---- the spool ----

TEncodedTile TileOf(std::vector<uint8_t> bytes, TTileFormat format = TTileFormat::PNG)
{
    TEncodedTile tile;
    tile.Bytes.Write(bytes.data(), bytes.size());
    tile.Format = format;
    return tile;
}

TEST(TileSpool, TilesPutInAnyOrderAreTakenInOrderFromMemoryAndFile)
{
    for (const uint64_t budget : {uint64_t{0}, uint64_t{100}, uint64_t{1} << 20}) {
        SCOPED_TRACE(budget);
        TempDir spill;
        TTileSpool spool(budget, {spill.Path()});
        const int order[] = {3, 0, 5, 1, 4, 2};
        for (const int i : order)
            spool.Put(i, TileOf(std::vector<uint8_t>(static_cast<std::size_t>(40 + i), static_cast<uint8_t>(i)),
                                i % 2 ? TTileFormat::JPEG : TTileFormat::PNG));
        for (int i = 0; i < 6; ++i) {
            const std::optional<TEncodedTile> tile = spool.Take(i, nullptr);
            ASSERT_TRUE(tile);
            EXPECT_EQ(BytesOf(*tile), std::vector<uint8_t>(static_cast<std::size_t>(40 + i), static_cast<uint8_t>(i)));
            EXPECT_EQ(tile->Format, i % 2 ? TTileFormat::JPEG : TTileFormat::PNG);
        }
        EXPECT_EQ(spool.HeldBytes(), 0u);
        EXPECT_TRUE(FolderContents(spill.Path()).empty());
    }
}

// A tile that cannot wait in a file fails in its place, naming the folder.
TEST(TileSpool, ScratchFileThatCannotBeMadeFailsTheTileThatNeededIt)
{
    TempDir dir;
    const std::string missing = dir / "gone/";
    TTileSpool spool(50, {missing});
    spool.Put(0, TileOf(std::vector<uint8_t>(10, 1)));
    spool.Put(1, TileOf(std::vector<uint8_t>(100, 2)));
    EXPECT_TRUE(spool.Take(0, nullptr));
    try {
        spool.Take(1, nullptr);
        FAIL() << "no error";
    } catch (const EStreamError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create a scratch file for encoded tiles in \"" + missing + "\". No such file or directory");
    }
}

TEST(TileSpool, WaitingWriterIsReleasedByAStopRequest)
{
    TempDir spill;
    TTileSpool spool(0, {spill.Path()});
    const auto start = std::chrono::steady_clock::now();
    int asked = 0;
    EXPECT_FALSE(spool.Take(0, [&] { return ++asked == 3; }));
    EXPECT_EQ(asked, 3);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// ---- whole runs ----

// A map "m" under OUT/ of a temporary folder, cut from a picture that the
// run reads through a TRowReader, or as a BMP file.
class StreamRun : public testing::Test {
protected:
    StreamRun()
    {
        Settings.SourcePath = Dir / "source.bmp";
        Settings.MapName = "m";
        Settings.MapCaption = "m";
        Settings.OutputRoot = Out;
        Settings.TileWidth = Settings.TileHeight = 64;
        Settings.StoreKind = TStoreKind::Block64;
        Settings.Compression = TCompression::JPEG;
    }

    // Runs with the picture read in order by `reader` (or at random from the
    // BMP file when null); the failure's message, or "".
    std::string Run(std::unique_ptr<TRowReader> reader, TRunObserver& observer, uint64_t budget, int threads = 2)
    {
        TRunHooks hooks;
        hooks.Budget = budget;
        if (reader) {
            auto shared = std::make_shared<std::unique_ptr<TRowReader>>(std::move(reader));
            hooks.Open = [shared](const std::string&, const TReaderOptions&) {
                TPictureSource source;
                source.Rows = std::move(*shared);
                return source;
            };
        }
        try {
            Result = RunGeneration(Settings, observer, threads, hooks);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    TempDir Dir;
    const std::string Out = Dir / "out/";
    const std::string Folder = Dir / "out/data/m/";
    GenerationSettings Settings;
    TRunResult Result;
};

TEST_F(StreamRun, MapEqualsTheOneMadeFromTheBmpInEveryStore)
{
    TBitmap picture(700, 300);
    FillRect(picture, 0, 0, 700, 300, 10, 200, 30);
    FillRect(picture, 100, 50, 650, 290, 250, 20, 90);
    for (int x = 0; x < 700; x += 7)
        FillRect(picture, x, 0, x + 3, 300, static_cast<uint8_t>(x), 0, 255);
    WriteBmp24(picture, Settings.SourcePath);
    for (const TStoreKind kind : {TStoreKind::Dir, TStoreKind::Block64, TStoreKind::Solid})
        for (const uint64_t budget : {uint64_t{1}, uint64_t{0}}) {
            SCOPED_TRACE(std::string(StoreKindName(kind)) + ", budget " + std::to_string(budget));
            Settings.StoreKind = kind;
            Settings.Compression = budget ? TCompression::Adaptive : TCompression::JPEG;
            TRunObserver observer;
            Settings.OutputRoot = Dir / "random";
            ASSERT_EQ(Run(nullptr, observer, budget), "");
            Settings.OutputRoot = Dir / "streamed";
            ASSERT_EQ(Run(TRowReader::FromBmp(Settings.SourcePath), observer, budget), "");
            EXPECT_EQ(Result.TilesStored, 11 * 5);
            EXPECT_TRUE(FolderContents(Dir / "random") == FolderContents(Dir / "streamed"));
            std::filesystem::remove_all(Dir / "random");
            std::filesystem::remove_all(Dir / "streamed");
        }
}

// The store is complete for the tiles before the failing band's first one,
// and they are that picture's tiles.
TEST_F(StreamRun, FailingReadKeepsTheTilesBeforeItAndNamesTheRow)
{
    TBitmap picture(200, 300);
    FillRect(picture, 0, 0, 200, 300, 40, 80, 120);
    FillRect(picture, 0, 100, 200, 200, 200, 10, 10);
    WriteBmp24(picture, Settings.SourcePath);
    for (const TStoreKind kind : {TStoreKind::Dir, TStoreKind::Block64, TStoreKind::Solid}) {
        SCOPED_TRACE(StoreKindName(kind));
        Settings.StoreKind = kind;
        // A failed run puts its tiles in place only where no earlier map is.
        std::filesystem::remove_all(Settings.OutputRoot);
        class TCountingObserver final : public TRunObserver {
        public:
            void TileStored(int count, const std::string&) override { Stored = count; }
            int Stored = 0;
        } observer;
        EXPECT_EQ(Run(TRowReader::FromBmp(Settings.SourcePath, 130), observer, 1),
                  "The test picture \"" + Settings.SourcePath + "\" cannot be read at row 130");
        EXPECT_EQ(observer.Stored, 2);
        const TStoreIndex index = ReadStoreIndex(kind, Folder, 2);
        EXPECT_TRUE(index.Faults.empty()) << index.Faults.front();
        const TTiles tiles = ReadStoredTiles(kind, Folder, 2);
        ASSERT_EQ(tiles.size(), 2u);
        for (int y = 0; y < 2; ++y) {
            int w = 0, h = 0;
            std::vector<uint8_t> rgb;
            ASSERT_TRUE(DecodeJpegWithLibjpeg(tiles[static_cast<std::size_t>(y)], w, h, rgb));
            EXPECT_GT(Psnr(rgb, ExpectedTileRgb(picture, 0, y, 64, 64)), 30.0) << "tile " << y;
        }
        EXPECT_FALSE(kind == TStoreKind::Dir && PathExists(Folder + "2.png"));
        EXPECT_EQ(OpenFilesBelow(Out), 0);
    }
}

// Stops as soon as asked while the writer waits for a band, reading at most
// a few more rows; the store is complete for the tiles written, and the
// scratch file, which lay beside the store folder without a name, is gone.
TEST_F(StreamRun, StopRequestEndsTheReadingPromptlyAndLeavesNoScratchFile)
{
    TBitmap picture(192, 8192);  // 3 columns of 128 bands
    for (int y = 0; y < 8192; y += 64)
        FillRect(picture, 0, y, 192, y + 64, static_cast<uint8_t>(y / 64), 100, 200);
    class TStopObserver final : public TRunObserver {
    public:
        void TileStored(int count, const std::string&) override { Stored = count; }
        bool CancelRequested() override { return Stop; }
        std::atomic<int> Stored = 0;
        std::atomic<bool> Stop = false;
    } observer;
    auto reader = std::make_unique<TRowReader>(picture, "tall");  // the run frees it
    int scratchFiles = 0;
    int rowsAtStop = 0;
    std::atomic<int> rowsRead = 0;
    reader->AfterRead = [&](int rows) {
        rowsRead = rows;
        if (rows >= 1024 && !observer.Stop) {
            // The first two bands' tiles are encoded by now; once the writer
            // has stored them it waits for the third.
            for (int i = 0; i < 1000 && observer.Stored < 2; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            scratchFiles = OpenFilesBelow(Out + "data/", true);
            rowsAtStop = rows;
            observer.Stop = true;
        }
        if (observer.Stop)  // slow from here: only a prompt stop reads little more
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    ASSERT_EQ(Run(std::move(reader), observer, 1), "");
    EXPECT_TRUE(Result.Cancelled);
    EXPECT_EQ(scratchFiles, 1) << "the tiles that wait are not in a file beside the store";
    EXPECT_GE(Result.TilesStored, 2);
    EXPECT_LE(Result.TilesStored, rowsAtStop / 64);
    EXPECT_LT(rowsRead, 4096) << "read on after the stop";
    const TStoreIndex index = ReadStoreIndex(TStoreKind::Block64, Folder, Result.TilesStored);
    EXPECT_TRUE(index.Faults.empty()) << index.Faults.front();
    EXPECT_EQ(index.Tiles.size(), static_cast<std::size_t>(Result.TilesStored));
    EXPECT_EQ(OpenFilesBelow(Out), 0);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Out + "data/"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"m"});
}

// A file of a kind no reader takes is refused before the output folder is
// made, naming the file and what it is.
TEST_F(StreamRun, PictureOfAnotherKindChangesNothing)
{
    const std::pair<std::vector<uint8_t>, std::string> cases[] = {
        {{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, "is a GIF picture"},
        {{}, "is an empty file"},
        {std::vector<uint8_t>(100, 'x'), "is not a picture Tessellor can read"},
    };
    for (const auto& [bytes, what] : cases) {
        SCOPED_TRACE(what);
        WriteFileBytes(Settings.SourcePath, bytes);
        TRunObserver observer;
        try {
            RunGeneration(Settings, observer);
            ADD_FAILURE() << "no error";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(std::string(e.what()),
                      "\"" + Settings.SourcePath + "\" " + what + "; Tessellor reads BMP, PNG, JPEG and TIFF");
        }
        EXPECT_FALSE(PathExists(Out));
    }
}

}  // namespace

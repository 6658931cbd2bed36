// What the user is left with when things go wrong: a full disk, folders that
// cannot be made, a source that changes under the run, a killed or interrupted
// run, and the largest and smallest maps. Every case checks what the user is
// told and what remains on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "generation/run.h"
#include "maps/verify.h"
#include "platform/error.h"
#include "points/pointlist.h"
#include "stores/storage.h"
#include "stores/store_reader.h"
#include "support/map_files.h"
#include "support/map_support.h"
#include "support/process_support.h"
#include "support/test_support.h"

namespace {

// ---- processes ----

CommandResult RunCliLimited(const std::vector<std::string>& args, rlim_t fileSizeLimit)
{
    CliLimits limits;
    limits.FileSize = fileSizeLimit;
    return RunCliWith(args, limits);
}

uint64_t FileSizeOr0(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Waits (at most 30 s) until the condition holds; false on time-out.
bool WaitFor(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs `body` in a forked child with RLIMIT_FSIZE set to `limit` just before
// `failing`; returns the message of what `failing` threw ("" if nothing).
std::string MessageInChildWithFileSizeLimit(const std::function<void()>& before, rlim_t limit,
                                            const std::function<void()>& failing)
{
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(fds[0]);
        std::string message;
        try {
            before();
            ::signal(SIGXFSZ, SIG_IGN);
            const struct rlimit rl{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &rl);
            failing();
        } catch (const std::exception& e) {
            message = e.what();
        }
        if (::write(fds[1], message.data(), message.size()) < 0)
            ::_exit(3);
        ::_exit(0);  // no exit handlers: they belong to the parent
    }
    ::close(fds[1]);
    std::string message;
    char buffer[1024];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        message.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return message;
}

// ---- pictures and stores ----

// Pseudo-random colours (large JPEG tiles) in the rectangle, one per cell of
// `cell` x `cell` pixels.
void FillNoise(TBitmap& bitmap, int left, int top, int right, int bottom, uint32_t seed, int cell = 1)
{
    uint32_t state = seed;
    for (int y = top; y < bottom; ++y) {
        uint8_t* row = bitmap.Row(y);
        for (int x = left; x < right; ++x) {
            if ((y - top) % cell != 0) {  // the row above, within the cell
                std::copy_n(bitmap.Row(y - 1) + x * 3, 3, row + x * 3);
                continue;
            }
            if ((x - left) % cell == 0)
                for (int ch = 0; ch < 3; ++ch) {
                    state = state * 1664525u + 1013904223u;
                    row[x * 3 + ch] = static_cast<uint8_t>(state >> 24);
                }
            else
                std::copy_n(row + (x - 1) * 3, 3, row + x * 3);
        }
    }
}

// A black 24-bit BMP of any size that takes no disk space: the pixels are a
// hole in the file.
void WriteSparseBlackBmp(const std::string& path, int width, int height)
{
    const uint64_t stride = (static_cast<uint64_t>(width) * 3 + 3) / 4 * 4;
    const uint64_t pixels = stride * static_cast<uint64_t>(height);
    std::vector<uint8_t> header(54, 0);
    header[0] = 'B';
    header[1] = 'M';
    WriteLe32(header, 2, static_cast<uint32_t>(std::min<uint64_t>(54 + pixels, 0xFFFFFFFF)));
    WriteLe32(header, 10, 54);
    WriteLe32(header, 14, 40);
    WriteLe32(header, 18, static_cast<uint32_t>(width));
    WriteLe32(header, 22, static_cast<uint32_t>(height));
    header[26] = 1;
    header[28] = 24;
    WriteFileBytes(path, header);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(54 + pixels)), 0);
}

// The file whose data holds tile `index` of a store.
std::string TileFile(TStoreKind kind, const std::string& folder, int index)
{
    switch (kind) {
    case TStoreKind::Dir:
        return folder + std::to_string(index) + ".png";
    case TStoreKind::Block64:
        return folder + std::to_string(index / kBlockTiles) + ".blk";
    case TStoreKind::Solid:
        return folder + "solid.dat";
    }
    return "";
}

// The store holds exactly `count` tiles and is complete for them: block
// headers or solid.idx written, offsets chained, lengths matching.
void ExpectCompleteFor(TStoreKind kind, const std::string& folder, int count)
{
    const TStoreIndex index = ReadStoreIndex(kind, folder, count);
    EXPECT_TRUE(index.Faults.empty()) << "not complete for " << count << " tiles: " << index.Faults.front();
    EXPECT_EQ(index.Tiles.size(), static_cast<std::size_t>(count));
    EXPECT_FALSE(kind == TStoreKind::Dir && PathExists(folder + std::to_string(count) + ".png"))
        << "a tile file beyond the " << count << " stored";
}

std::vector<std::string> GenerateArgs(const std::string& source, const std::string& out, TStoreKind kind)
{
    return {"generate", source, "--compression", "jpeg", "--tile-width", "64", "--tile-height", "64",
            "--store", StoreKindName(kind), "--out", out, "--name", "m", "--threads", "1"};
}

// ---- disk full while writing each kind of file ----

enum class FullAt { Tile, Descriptor, List };

struct DiskFullCase {
    const char* Name;
    TStoreKind Kind;
    FullAt At;
};

class FaultDiskFull : public testing::TestWithParam<DiskFullCase> {
protected:
    static constexpr int kFailingTile = 2;  // the first large one

    void SetUp() override
    {
        // Column 0 flat (small tiles 0 and 1), columns 1 to 3 noise (large
        // tiles), so that a limit can let some tiles through and stop the next.
        TBitmap picture = FlatBitmap(256, 128, 90, 140, 200);
        FillNoise(picture, 64, 0, 256, 128, 7);
        WriteBmp24(picture, Source);
    }

    std::vector<std::string> Args(const std::string& out) const
    {
        std::vector<std::string> args = GenerateArgs(Source, out, GetParam().Kind);
        args.push_back("--waymarks");
        args.push_back(Waymarks);
        return args;
    }

    TempDir Dir;
    const std::string Source = Dir / "source.bmp";
    const std::string Waymarks = Dir / "w.txt";
};

// RLIMIT_FSIZE lets every file grow to the limit, so the limit picks the file:
// below the descriptor's size the descriptor fails; above it but below a
// list's size the list fails; for a tile, just inside the failing tile. A
// block header (written at offset 0, where every block file has grown past
// already) or solid.idx (8 bytes a tile, always shorter than the tiles) cannot
// be made to fail this way: FaultStoreIndex covers them. There is no earlier
// map: a run that fails after its first tile puts what it has in place, one
// that fails before leaves nothing.
TEST_P(FaultDiskFull, ReportsTheFileAndLeavesACompleteStore)
{
    const DiskFullCase c = GetParam();
    std::string lists;
    for (int i = 0; c.At == FullAt::List && lists.size() < 3000; ++i)
        lists += "place " + std::to_string(i) + ":" + std::to_string(i) + ",7\r\n";
    WriteFileBytes(Waymarks, std::vector<uint8_t>(lists.begin(), lists.end()));

    // The same map without a limit, for the sizes and the bytes expected.
    const std::string reference = Dir / "reference/";
    const CommandResult full = RunCliLimited(Args(reference), 0);
    ASSERT_EQ(full.ExitCode, 0) << full.Output;
    const std::string descriptor = ReadFileText(reference + "maps/m.map");
    const auto tiles = ReadStoredTiles(c.Kind, reference + "data/m/", 8);
    ASSERT_EQ(tiles.size(), 8u);

    const std::string out = Dir / "out/";
    const std::string folder = out + "data/m/";
    rlim_t limit = 0;
    int stored = 0;
    std::size_t dataBefore = 0;  // block64, solid: the data file's length before the failing tile
    switch (c.At) {
    case FullAt::Tile: {
        if (c.Kind == TStoreKind::Dir) {  // every tile has a file of its own
            const std::size_t before = std::max(tiles[0].size(), tiles[1].size());
            ASSERT_LT(before, tiles[kFailingTile].size());
            limit = (before + tiles[kFailingTile].size()) / 2;
        } else {
            dataBefore = c.Kind == TStoreKind::Block64 ? kBlockHeaderSize : 0;
            for (int i = 0; i < kFailingTile; ++i)
                dataBefore += tiles[i].size();
            limit = dataBefore + tiles[kFailingTile].size() / 2;
        }
        ASSERT_GT(limit, descriptor.size());
        stored = kFailingTile;
        break;
    }
    case FullAt::Descriptor:
        limit = 100;
        ASSERT_GT(descriptor.size(), limit);
        break;
    case FullAt::List:
        limit = 1000;
        ASSERT_GT(lists.size(), limit);
        break;
    }

    CliLimits limits;
    limits.FileSize = limit;
    CliProcess run(Args(out), limits);
    // The run writes under temporary names: the message names the file as it failed.
    const std::string temp = ".m." + std::to_string(run.Pid()) + ".tmp";
    const std::string expected =
        c.At == FullAt::Tile ? "Stream write error \"" + TileFile(c.Kind, out + "data/" + temp + "/", kFailingTile) +
                                   "\". File too large"
        : c.At == FullAt::Descriptor ? "Cannot write file \"" + out + "maps/" + temp + "\". File too large"
                                     : "Stream write error \"" + out + "marks/" + temp + "\". File too large";
    const CommandResult r = run.Finish();
    EXPECT_EQ(r.ExitCode, 1) << r.Output;
    EXPECT_EQ(r.Output, "tessellor-cli: " + expected + "\n");
    EXPECT_EQ(HiddenEntries(out), std::vector<std::string>{}) << "temporary files remain";

    if (c.At == FullAt::Tile) {
        ExpectCompleteFor(c.Kind, folder, stored);
        const auto kept = ReadStoredTiles(c.Kind, folder, stored);
        for (int i = 0; i < static_cast<int>(kept.size()); ++i)
            EXPECT_TRUE(kept[i] == tiles[i]) << "tile " << i << " differs from the run without a limit";
        EXPECT_EQ(ReadFileText(out + "maps/m.map"), descriptor);
        if (c.Kind != TStoreKind::Dir) {  // the failed tile's partial bytes are cut off again
            EXPECT_EQ(FileSizeOr0(TileFile(c.Kind, folder, kFailingTile)), dataBefore);
        }
    } else {  // failed before its first tile: nothing of the map is left
        EXPECT_EQ(VisibleFiles(out).size(), 0u) << FileSetDifference({}, VisibleFiles(out));
    }
    const CommandResult verify = RunCli("verify " + Quote(out + "maps/m.map"));
    EXPECT_EQ(verify.ExitCode, 1) << verify.Output;
}

INSTANTIATE_TEST_SUITE_P(Fault, FaultDiskFull,
                         testing::Values(DiskFullCase{"tile_dir", TStoreKind::Dir, FullAt::Tile},
                                         DiskFullCase{"tile_block64", TStoreKind::Block64, FullAt::Tile},
                                         DiskFullCase{"tile_solid", TStoreKind::Solid, FullAt::Tile},
                                         DiskFullCase{"descriptor_block64", TStoreKind::Block64, FullAt::Descriptor},
                                         DiskFullCase{"descriptor_solid", TStoreKind::Solid, FullAt::Descriptor},
                                         DiskFullCase{"list_dir", TStoreKind::Dir, FullAt::List},
                                         DiskFullCase{"list_solid", TStoreKind::Solid, FullAt::List}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- disk full while completing the store ----

// The limit is set once the tiles are written, just before the store writes
// its index, in a child process so that the limit ends with it.
TEST(FaultStoreIndex, BlockHeaderThatCannotBeWrittenLeavesTheBlockVisiblyIncomplete)
{
    TempDir dir;
    const std::vector<uint8_t> tile(100, 0xAB);
    std::unique_ptr<TBlock64Storage> store;
    const std::string message = MessageInChildWithFileSizeLimit(
        [&] {
            store = std::make_unique<TBlock64Storage>(dir.Path());
            for (int i = 0; i < 20; ++i)
                store->AddTile(tile.data(), tile.size());
        },
        100, [&] { store->Finish(); });
    EXPECT_EQ(message, "Stream write error \"" + dir / "0.blk" + "\". File too large");
    EXPECT_EQ(FileSizeOr0(dir / "0.blk"), 512u + 20 * 100) << "the tiles stay";
    // A header cut after 12 records would read as a corrupt block.
    const TStoreIndex index = ReadStoreIndex(TStoreKind::Block64, dir.Path(), 20);
    ASSERT_EQ(index.Faults.size(), 1u);
    EXPECT_NE(index.Faults[0].find("header was never written"), std::string::npos) << index.Faults[0];
}

TEST(FaultStoreIndex, SolidIndexThatCannotBeWrittenIsLeftMissing)
{
    TempDir dir;
    std::unique_ptr<TSolidStorage> store;
    const std::string message = MessageInChildWithFileSizeLimit(
        [&] {
            store = std::make_unique<TSolidStorage>(dir.Path());
            for (int i = 0; i < 200; ++i) {
                const uint8_t byte = static_cast<uint8_t>(i);
                store->AddTile(&byte, 1);
            }
        },
        1000, [&] { store->Finish(); });
    EXPECT_EQ(message, "Stream write error \"" + dir / "solid.idx" + "\". File too large");
    EXPECT_EQ(FileSizeOr0(dir / "solid.dat"), 200u);
    // 125 records would pass for the index of a smaller map.
    EXPECT_FALSE(PathExists(dir / "solid.idx"));
    const TStoreIndex index = ReadStoreIndex(TStoreKind::Solid, dir.Path(), 200);
    ASSERT_EQ(index.Faults.size(), 1u);
    EXPECT_NE(index.Faults[0].find("missing: the store was not completed"), std::string::npos) << index.Faults[0];
}

// Sets a file-size limit once `at` tiles are stored, so that what the run
// writes after them fails; then, if asked, fails the run itself.
class LimitingObserver final : public TRunObserver {
public:
    LimitingObserver(int at, rlim_t limit, bool fail) : FAt(at), FLimit(limit), FFail(fail) {}
    void TileStored(int count, const std::string&) override
    {
        if (count != FAt)
            return;
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit rl{FLimit, FLimit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        if (FFail)
            throw Exception("stopped by the test");
    }

private:
    int FAt;
    rlim_t FLimit;
    bool FFail;
};

class FaultRunIndex : public testing::TestWithParam<bool> {};

// solid.idx cannot be written when the run completes its store: that is
// reported, alone or after the failure that ended the run, and an incomplete
// store is no map: nothing is put in place. In a child process, so that the
// limit ends with it; "@" in its message stands for its process id.
TEST_P(FaultRunIndex, StoreThatCannotBeCompletedIsReportedAndNothingPutInPlace)
{
    const bool failFirst = GetParam();
    TempDir dir;
    GenerationSettings s;
    s.SourcePath = dir / "a.bmp";
    s.MapName = "m";
    s.MapCaption = "m";
    s.OutputRoot = dir / "out";
    s.TileWidth = s.TileHeight = 64;
    s.StoreKind = TStoreKind::Solid;
    s.Compression = TCompression::JPEG;
    WriteBmp24(FlatBitmap(256, 128, 10, 20, 30), s.SourcePath);  // 8 tiles: 64 bytes of index
    const std::string message = MessageInChildWithFileSizeLimit(
        [] {}, RLIM_INFINITY, [&] {
            LimitingObserver observer(failFirst ? 2 : 8, 8, failFirst);
            try {
                RunGeneration(s, observer, 1);
            } catch (const std::exception& e) {
                std::string text = e.what();
                const std::string temp = ".m." + std::to_string(::getpid()) + ".tmp";
                for (std::size_t at; (at = text.find(temp)) != std::string::npos;)
                    text.replace(at, temp.size(), ".m.@.tmp");
                throw Exception(text);
            }
        });
    const std::string index = "Stream write error \"" + dir / "out/data/.m.@.tmp/solid.idx" + "\". File too large";
    EXPECT_EQ(message, failFirst ? "stopped by the test; then completing the store failed: " + index : index);
    EXPECT_EQ(VisibleFiles(dir / "out").size(), 0u) << FileSetDifference({}, VisibleFiles(dir / "out"));
    EXPECT_EQ(HiddenEntries(dir / "out"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Fault, FaultRunIndex, testing::Bool(),
                         [](const auto& info) { return info.param ? "after_a_failure" : "alone"; });

// ---- an output folder that cannot be made ----

struct FolderCase {
    const char* Name;
    const char* Blocker;  // under the temporary folder: a file where a folder must be
    TStoreKind Kind;
    const char* Failing;  // the folder the message names
    bool Lists;
};

class FaultFolder : public testing::TestWithParam<FolderCase> {};

// Every path under `dir`, folders included.
std::vector<std::string> AllPaths(const std::string& dir)
{
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The folders are checked before anything is made: the run is refused naming
// the folder, and nothing is created or changed.
TEST_P(FaultFolder, IsRefusedBeforeAnythingIsWritten)
{
    const FolderCase c = GetParam();
    TempDir dir;
    WriteBmp24(FlatBitmap(130, 64, 10, 20, 30), dir / "a.bmp");  // 3 tiles
    WriteFileBytes(dir / "w.txt", {'a', ':', '1', ',', '2', '\r', '\n'});
    std::filesystem::create_directories(std::filesystem::path(dir / c.Blocker).parent_path());
    WriteFileBytes(dir / c.Blocker, {'x'});
    std::vector<std::string> args = GenerateArgs(dir / "a.bmp", dir / "out", c.Kind);
    if (c.Lists) {
        args.push_back("--waymarks");
        args.push_back(dir / "w.txt");
    }
    const std::vector<std::string> before = AllPaths(dir.Path());
    const CommandResult r = RunCliLimited(args, 0);
    EXPECT_EQ(r.ExitCode, 1) << r.Output;
    EXPECT_EQ(r.Output, "tessellor-cli: Cannot create folder \"" + dir / c.Failing + "\". Not a directory\n");
    EXPECT_EQ(ReadFileText(dir / c.Blocker), "x") << "the file in the way is left alone";
    EXPECT_EQ(AllPaths(dir.Path()), before) << "something was created";
}

INSTANTIATE_TEST_SUITE_P(
    Fault, FaultFolder,
    testing::Values(FolderCase{"root_block64", "out", TStoreKind::Block64, "out/data", false},
                    FolderCase{"root_dir", "out", TStoreKind::Dir, "out/data", false},
                    FolderCase{"data_dir", "out/data", TStoreKind::Dir, "out/data", false},
                    FolderCase{"store_solid", "out/data/m", TStoreKind::Solid, "out/data/m", false},
                    FolderCase{"maps_solid", "out/maps", TStoreKind::Solid, "out/maps", false},
                    FolderCase{"marks_block64", "out/marks", TStoreKind::Block64, "out/marks", true},
                    FolderCase{"points_dir", "out/points", TStoreKind::Dir, "out/points", false}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- the source changing during a run ----

class ChangingObserver final : public TRunObserver {
public:
    explicit ChangingObserver(std::function<void()> change) : FChange(std::move(change)) {}
    void TileStored(int count, const std::string&) override
    {
        Stored = count;
        if (count == 1)
            FChange();
    }
    int Stored = 0;

private:
    std::function<void()> FChange;
};

struct SourceChangeCase {
    const char* Name;
    TStoreKind Kind;
    std::function<void(const std::string& path, const std::string& spare)> Change;
    bool Fails;  // else the run finishes from the file it opened
};

class FaultSourceChange : public testing::TestWithParam<SourceChangeCase> {};

// 2048 x 5462 pixels cut into 512-pixel columns: one column is just over 8 MB,
// so every strip holds one column and the picture is read in four strips, the
// last two after the change.
TEST_P(FaultSourceChange, StopsWithTheTilesBeforeOrFinishesFromTheOpenFile)
{
    constexpr int kWidth = 2048, kHeight = 5462, kTiles = 4 * 11;
    const SourceChangeCase c = GetParam();
    TempDir dir;
    GenerationSettings s;
    s.SourcePath = dir / "source.bmp";
    s.MapName = "m";
    s.MapCaption = "m";
    s.OutputRoot = dir / "out";
    s.TileWidth = s.TileHeight = 512;
    s.StoreKind = c.Kind;
    s.Compression = TCompression::JPEG;
    WriteSparseBlackBmp(s.SourcePath, kWidth, kHeight);
    WriteSparseBlackBmp(dir / "spare.bmp", kWidth, kHeight);
    // An old time stamp, so that a change within the file system's clock tick
    // still shows.
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, s.SourcePath.c_str(), old, 0), 0);

    ChangingObserver observer([&] { c.Change(s.SourcePath, dir / "spare.bmp"); });
    std::string message;
    try {
        const TRunResult result = RunGeneration(s, observer, 2);
        EXPECT_EQ(result.TilesStored, kTiles);
    } catch (const std::exception& e) {
        message = e.what();
    }
    const std::string folder = dir / "out/data/m/";
    if (!c.Fails) {
        EXPECT_EQ(message, "");
        EXPECT_EQ(observer.Stored, kTiles);
        ExpectCompleteFor(c.Kind, folder, kTiles);
        return;
    }
    EXPECT_EQ(message, "The source picture \"" + s.SourcePath + "\" changed during the run");
    EXPECT_GE(observer.Stored, 1);
    EXPECT_LT(observer.Stored, kTiles);
    ExpectCompleteFor(c.Kind, folder, observer.Stored);
    const auto tiles = ReadStoredTiles(c.Kind, folder, observer.Stored);
    ASSERT_EQ(tiles.size(), static_cast<std::size_t>(observer.Stored));
    for (const std::size_t i : {std::size_t{0}, tiles.size() - 1}) {  // first and last kept
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(DecodeJpegWithLibjpeg(tiles[i], w, h, rgb)) << "tile " << i;
        EXPECT_EQ(w, 512);
        EXPECT_LE(*std::max_element(rgb.begin(), rgb.end()), 2) << "tile " << i << " is not the black picture";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fault, FaultSourceChange,
    testing::Values(
        SourceChangeCase{"shrinks", TStoreKind::Block64,
                         [](const std::string& p, const std::string&) {
                             ASSERT_EQ(::truncate(p.c_str(), static_cast<off_t>(FileSizeOr0(p) / 2)), 0);
                         },
                         true},
        SourceChangeCase{"grows", TStoreKind::Solid,
                         [](const std::string& p, const std::string&) {
                             ASSERT_EQ(::truncate(p.c_str(), static_cast<off_t>(FileSizeOr0(p) + 1)), 0);
                         },
                         true},
        SourceChangeCase{"rewritten_in_place", TStoreKind::Solid,
                         [](const std::string& p, const std::string&) {
                             const int fd = ::open(p.c_str(), O_WRONLY);
                             ASSERT_GE(fd, 0);
                             const std::vector<uint8_t> white(3 * 512, 0xFF);
                             EXPECT_EQ(::pwrite(fd, white.data(), white.size(), 1000), 3 * 512);
                             ::close(fd);
                         },
                         true},
        // rsync --inplace -t: the same size, the time put back; the change
        // time (moving in ticks of the kernel's clock: one is waited out) shows it.
        SourceChangeCase{"rewritten_in_place_time_put_back", TStoreKind::Block64,
                         [](const std::string& p, const std::string&) {
                             std::this_thread::sleep_for(std::chrono::milliseconds(20));
                             const int fd = ::open(p.c_str(), O_WRONLY);
                             ASSERT_GE(fd, 0);
                             const std::vector<uint8_t> white(3 * 512, 0xFF);
                             EXPECT_EQ(::pwrite(fd, white.data(), white.size(), 1000), 3 * 512);
                             ::close(fd);
                             const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
                             ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), old, 0), 0);
                         },
                         true},
        SourceChangeCase{"touched", TStoreKind::Dir,
                         [](const std::string& p, const std::string&) {
                             ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), nullptr, 0), 0);
                         },
                         true},
        // The open file stays readable as it was: the map is the picture the
        // run started with.
        SourceChangeCase{"deleted", TStoreKind::Block64,
                         [](const std::string& p, const std::string&) { ASSERT_EQ(::unlink(p.c_str()), 0); },
                         false},
        SourceChangeCase{"replaced_by_rename", TStoreKind::Solid,
                         [](const std::string& p, const std::string& spare) {
                             ASSERT_EQ(::rename(spare.c_str(), p.c_str()), 0);
                         },
                         false}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- killed and interrupted runs ----

// A 2048 x 2048 picture of 8 x 8 cells of random colours: 1024 tiles of
// 64 x 64, each showing its own piece of picture, shared by the tests that
// stop a run in the middle.
class FaultStopped : public testing::TestWithParam<TStoreKind> {
protected:
    static constexpr int kTiles = 32 * 32;

    static void SetUpTestSuite()
    {
        Shared = std::make_unique<TempDir>();
        Picture = std::make_unique<TBitmap>(2048, 2048);
        FillNoise(*Picture, 0, 0, 2048, 2048, 11, 8);
        WriteBmp24(*Picture, *Shared / "noise.bmp");
    }
    static void TearDownTestSuite()
    {
        Picture.reset();
        Shared.reset();
    }

    // Starts a run and returns once its store, under its temporary name, has a
    // tile or two on disk.
    std::unique_ptr<CliProcess> StartAndWaitForTiles(const std::vector<std::string>& args, TStoreKind kind) const
    {
        auto process = std::make_unique<CliProcess>(args);
        const std::string temp = Dir / "out/data/.m." + std::to_string(process->Pid()) + ".tmp/";
        const bool started = WaitFor([&] {
            switch (kind) {
            case TStoreKind::Dir:
                return PathExists(temp + "1.png");
            case TStoreKind::Block64:
                return FileSizeOr0(temp + "0.blk") > kBlockHeaderSize + 4000;
            case TStoreKind::Solid:
                return FileSizeOr0(temp + "solid.dat") > 4000;
            }
            return false;
        });
        EXPECT_TRUE(started) << "no tile was written";
        return process;
    }

    // PNG tiles: a run of tens of milliseconds could end between the check
    // for its first tiles and the signal; PNG makes it last about a second.
    std::vector<std::string> Args() const
    {
        std::vector<std::string> args = GenerateArgs(*Shared / "noise.bmp", Out, GetParam());
        *std::find(args.begin(), args.end(), std::string("jpeg")) = "png";
        return args;
    }

    static std::unique_ptr<TempDir> Shared;
    static std::unique_ptr<TBitmap> Picture;
    TempDir Dir;
    const std::string Out = Dir / "out";
    const std::string Folder = Dir / "out/data/m/";
    const std::string Map = Dir / "out/maps/m.map";
};

std::unique_ptr<TempDir> FaultStopped::Shared;
std::unique_ptr<TBitmap> FaultStopped::Picture;

class FaultKilled : public FaultStopped {};

// SIGKILL in the middle of the tiles: the earlier map stays exactly as it was
// (verify accepts it, and only it), the killed run's files are left under
// hidden names, and the next run of the map removes them.
TEST_P(FaultKilled, EarlierMapStaysAndTheNextRunRemovesWhatWasLeft)
{
    const TStoreKind kind = GetParam();
    ASSERT_EQ(RunCliLimited(Args(), 0).ExitCode, 0);
    const FileSet earlier = VisibleFiles(Out);
    ASSERT_FALSE(earlier.empty());

    std::unique_ptr<CliProcess> run = StartAndWaitForTiles(Args(), kind);
    ASSERT_EQ(::kill(run->Pid(), SIGKILL), 0);
    const CommandResult killed = run->Finish();
    ASSERT_EQ(killed.ExitCode, 128 + SIGKILL) << "the run ended before it was killed: " << killed.Output;

    EXPECT_TRUE(VisibleFiles(Out) == earlier) << "changed:" << FileSetDifference(earlier, VisibleFiles(Out));
    const TVerifyReport report = VerifyMap(Map);
    EXPECT_TRUE(report.Ok()) << report.Faults.front();
    EXPECT_EQ(report.Tiles, kTiles);
    EXPECT_FALSE(HiddenEntries(Out).empty()) << "the killed run left nothing";

    const CommandResult rerun = RunCliLimited(Args(), 0);
    ASSERT_EQ(rerun.ExitCode, 0) << rerun.Output;
    EXPECT_EQ(HiddenEntries(Out), std::vector<std::string>{});
    const CommandResult again = RunCli("verify " + Quote(Map));
    EXPECT_EQ(again.ExitCode, 0) << again.Output;
    EXPECT_EQ(again.Output.rfind("OK: " + std::to_string(kTiles) + " tiles", 0), 0u) << again.Output;
}

INSTANTIATE_TEST_SUITE_P(Fault, FaultKilled, testing::Values(TStoreKind::Dir, TStoreKind::Block64, TStoreKind::Solid),
                         [](const auto& info) { return std::string(StoreKindName(info.param)); });

class FaultInterrupted : public FaultStopped {};

// The run stops after the tiles in flight, completes the store for the tiles
// written, puts the map in place (there is no earlier one), says how many and
// exits 128 + the signal (130 for Ctrl-C). verify still fails: the map needs
// all of its tiles.
TEST_P(FaultInterrupted, StoreIsCompleteForTheTilesWritten)
{
    const TStoreKind kind = GetParam();
    const int signal = kind == TStoreKind::Dir ? SIGTERM : kind == TStoreKind::Solid ? SIGHUP : SIGINT;
    std::unique_ptr<CliProcess> run = StartAndWaitForTiles(Args(), kind);
    ASSERT_EQ(::kill(run->Pid(), signal), 0);
    const CommandResult r = run->Finish();
    ASSERT_EQ(r.ExitCode, 128 + signal) << r.Output;

    int stored = -1, total = -1;
    ASSERT_EQ(std::sscanf(r.Output.c_str(), "Interrupted: the store holds the first %d of %d tiles", &stored, &total), 2)
        << r.Output;
    EXPECT_EQ(r.Output, "Interrupted: the store holds the first " + std::to_string(stored) + " of " +
                            std::to_string(kTiles) + " tiles and is complete for them.\n");
    ASSERT_GE(stored, 1);
    ASSERT_LT(stored, kTiles);

    ExpectCompleteFor(kind, Folder, stored);
    const auto tiles = ReadStoredTiles(kind, Folder, stored);
    ASSERT_EQ(tiles.size(), static_cast<std::size_t>(stored));
    for (int i : {0, stored - 1}) {
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(DecodePngWithLibpng(tiles[static_cast<std::size_t>(i)], w, h, rgb)) << "tile " << i;
        EXPECT_EQ(rgb, ExpectedTileRgb(*Picture, i / 32, i % 32, 64, 64)) << "tile " << i;
    }

    const CommandResult verify = RunCli("verify " + Quote(Map));
    EXPECT_EQ(verify.ExitCode, 1) << verify.Output;
    // The first fault is where the tiles end.
    switch (kind) {
    case TStoreKind::Dir:
        EXPECT_NE(verify.Output.find("tile " + std::to_string(stored) + ": file \"" + Folder +
                                     std::to_string(stored) + ".png\" is missing"),
                  std::string::npos)
            << verify.Output;
        break;
    case TStoreKind::Block64:
        EXPECT_NE(verify.Output.find(TileFile(kind, Folder, stored)), std::string::npos) << verify.Output;
        break;
    case TStoreKind::Solid:
        EXPECT_NE(verify.Output.find(std::to_string(stored) + " records, but the map has " + std::to_string(kTiles) +
                                     " tiles"),
                  std::string::npos)
            << verify.Output;
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Fault, FaultInterrupted,
                         testing::Values(TStoreKind::Dir, TStoreKind::Block64, TStoreKind::Solid),
                         [](const auto& info) {
                             return std::string(StoreKindName(info.param)) +
                                    (info.param == TStoreKind::Dir     ? "_SIGTERM"
                                     : info.param == TStoreKind::Solid ? "_SIGHUP"
                                                                       : "_SIGINT");
                         });

// ---- threads, memory and signals ----

// The same map, byte for byte, as a run that had every thread it asked for.
void ExpectSameMap(const std::string& reference, const std::string& out)
{
    const FileSet expected = VisibleFiles(reference);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(VisibleFiles(out) == expected) << FileSetDifference(expected, VisibleFiles(out));
    const TVerifyReport report = VerifyMap(out + "/maps/m.map");
    EXPECT_TRUE(report.Ok()) << report.Faults.front();
}

std::vector<std::string> ThreadArgs(const std::string& out, const char* threads,
                                    const std::string& source = TestData("bmp/osm-301x200-24bpp.bmp"))
{
    return {"generate", source, "--name", "m", "--out", out, "--tile-width", "64",
            "--tile-height", "64", "--threads", threads, "--quiet"};
}

// Not one encoding thread can be started (a process limit; as root the
// program runs as "nobody", whom the limit binds): the writer encodes the
// tiles itself, where a failed start once ended the program with "terminate
// called without an active exception" (a BMP), or with "Resource temporarily
// unavailable" (the pictures read in order, whose writer now decodes too).
TEST(FaultThreads, NoThreadCanStartAndTheWriterEncodesAlone)
{
    for (const char* source : {"bmp/osm-301x200-24bpp.bmp", "pictures/map/osm-300x200.png",
                               "pictures/map/osm-300x200-interlaced.png", "pictures/map/osm-300x200-progressive.jpg",
                               "pictures/map/osm-300x200-tiled-deflate.tif"}) {
        SCOPED_TRACE(source);
        TempDir dir;
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
        ASSERT_EQ(RunCliWith(ThreadArgs(dir / "reference", "4", TestData(source))).ExitCode, 0);
        CliLimits limits;
        limits.Processes = 1;
        limits.AsNobody = true;
        limits.Environment = {"ASAN_OPTIONS=detect_leaks=0"};  // the leak check runs on a thread of its own
        const CommandResult r = RunCliWith(ThreadArgs(dir / "out", "4", TestData(source)), limits);
        EXPECT_EQ(r.ExitCode, 0) << r.Output;
        EXPECT_EQ(r.Output, "");
        ExpectSameMap(dir / "reference", dir / "out");
    }
}

// 256 threads under an address-space limit that holds about 50 of their
// stacks: the run goes on with those that started. What memory is left may
// then be too little for them: the run ends with a message saying so, and
// the map on disk is whole. Never an abort.
TEST(FaultThreads, ThreadsBeyondAMemoryLimitAreDoneWithout)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: no address-space limit can hold";
#endif
    TempDir dir;
    WriteSparseBlackBmp(dir / "a.bmp", 1024, 1024);  // 256 tiles: work for every thread
    auto args = [&](const std::string& out, const char* threads) {
        return std::vector<std::string>{"generate", dir / "a.bmp", "--name", "m", "--out", out, "--tile-width", "64",
                                        "--tile-height", "64", "--threads", threads, "--quiet"};
    };
    ASSERT_EQ(RunCliWith(args(dir / "reference", "2")).ExitCode, 0);
    CliLimits limits;
    limits.AddressSpace = 512u << 20;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string out = dir / ("out" + std::to_string(attempt));
        const CommandResult r = RunCliWith(args(out, "256"), limits);
        if (r.ExitCode == 0) {
            EXPECT_EQ(r.Output, "");
            ExpectSameMap(dir / "reference", out);
            continue;
        }
        EXPECT_EQ(r.ExitCode, 1) << r.Output;
        EXPECT_EQ(std::count(r.Output.begin(), r.Output.end(), '\n'), 1) << r.Output;
        EXPECT_TRUE(r.Output.find("memory") != std::string::npos) << r.Output;
        EXPECT_EQ(HiddenEntries(out), std::vector<std::string>{});
        if (PathExists(out + "/maps/m.map")) {  // failed after some tiles: that map, its tiles missing
            EXPECT_EQ(ReadFileText(out + "/maps/m.map"), ReadFileText(dir / "reference/maps/m.map"));
            EXPECT_FALSE(VerifyMap(out + "/maps/m.map").Ok());
        }
    }
}

// The terminal (or whatever reads stderr) went away: the last line cannot be
// written, and the run ends normally with its map instead of being killed by
// SIGPIPE (exit 141).
TEST(FaultSignals, ClosedStderrDoesNotEndTheRun)
{
    TempDir dir;
    std::vector<std::string> args = ThreadArgs(dir / "out", "2");
    args.pop_back();  // not quiet: "Done! ..." goes to stderr
    std::string command = Quote(TESSELLOR_CLI);
    for (const std::string& a : args)
        command += " " + Quote(a);
    // The reader of the pipe has exited long before the run writes its line.
    const CommandResult r = RunCommand("{ " + command + " 2>&1; echo $? > " + Quote(dir / "status") + "; } | true");
    EXPECT_EQ(ReadFileText(dir / "status"), "0\n");
    EXPECT_TRUE(VerifyMap(dir / "out/maps/m.map").Ok());
}

// ---- limits ----

// 313 x 313 = 97969 tiles: past the 65536 records of the original fixed index.
TEST(LimitSolid, MoreThan65536TilesAreStoredWithTheGrownIndex)
{
    constexpr int kSide = 20000, kPerSide = (kSide + 63) / 64, kTiles = kPerSide * kPerSide;
    TempDir dir;
    GenerationSettings s;
    s.SourcePath = dir / "big.bmp";
    s.MapName = "m";
    s.MapCaption = "m";
    s.OutputRoot = dir / "out";
    s.TileWidth = s.TileHeight = 64;
    s.StoreKind = TStoreKind::Solid;
    s.Compression = TCompression::JPEG;
    WriteSparseBlackBmp(s.SourcePath, kSide, kSide);
    TRunObserver observer;
    const TRunResult result = RunGeneration(s, observer, 2);
    EXPECT_EQ(result.TilesTotal, kTiles);
    EXPECT_EQ(result.TilesStored, kTiles);

    // Read back here, not with the program's reader.
    const std::string folder = dir / "out/data/m/";
    const std::vector<uint8_t> index = ReadFileBytes(folder + "solid.idx");
    ASSERT_EQ(index.size(), static_cast<std::size_t>(kTiles) * 8);
    uint64_t next = 0;
    for (int i = 0; i < kTiles; ++i) {
        ASSERT_EQ(ReadLe32(index, static_cast<std::size_t>(i) * 8), next) << "record " << i;
        next += ReadLe32(index, static_cast<std::size_t>(i) * 8 + 4);
    }
    EXPECT_EQ(next, FileSizeOr0(folder + "solid.dat"));
    std::ifstream data(folder + "solid.dat", std::ios::binary);
    for (int i : {0, 65535, 65536, kTiles - 1}) {
        const auto at = static_cast<std::size_t>(i) * 8;
        std::vector<uint8_t> tile(ReadLe32(index, at + 4));
        data.seekg(ReadLe32(index, at));
        ASSERT_TRUE(data.read(reinterpret_cast<char*>(tile.data()), static_cast<std::streamsize>(tile.size())));
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(DecodeJpegWithLibjpeg(tile, w, h, rgb)) << "tile " << i;
        EXPECT_EQ(w, 64);
        EXPECT_EQ(h, 64);
        EXPECT_LE(*std::max_element(rgb.begin(), rgb.end()), 2) << "tile " << i;
    }
    EXPECT_NE(ReadFileText(dir / "out/maps/m.map").find("\r\nNW\t=313\r\nNH\t=313\r\n"), std::string::npos);
}

struct PictureSizeCase {
    const char* Name;
    int Width, Height;
    TStoreKind Kind;
};

class LimitPictureSize : public testing::TestWithParam<PictureSizeCase> {};

// The smallest picture and a single row of 100000 pixels (1563 tiles, one
// strip) through a whole run: every tile holds its piece and black below.
TEST_P(LimitPictureSize, IsCutIntoTilesThatShowIt)
{
    const PictureSizeCase c = GetParam();
    TempDir dir;
    TBitmap picture(c.Width, c.Height);
    for (int x = 0; x < c.Width; ++x)  // a colour that changes from tile to tile
        FillRect(picture, x, 0, x + 1, c.Height, static_cast<uint8_t>(40 + (x / 64) % 200),
                 static_cast<uint8_t>(255 - (x / 64) % 200), 128);
    GenerationSettings s;
    s.SourcePath = dir / "p.bmp";
    s.MapName = "m";
    s.MapCaption = "m";
    s.OutputRoot = dir / "out";
    s.TileWidth = s.TileHeight = 64;
    s.StoreKind = c.Kind;
    s.Compression = TCompression::PNG;  // lossless: the pixels must come back exactly
    WriteBmp24(picture, s.SourcePath);
    TRunObserver observer;
    const TRunResult result = RunGeneration(s, observer, 2);
    const int nw = (c.Width + 63) / 64;
    ASSERT_EQ(result.TilesTotal, nw);
    EXPECT_EQ(result.TilesStored, nw);
    const auto tiles = ReadStoredTiles(c.Kind, dir / "out/data/m/", nw);
    ASSERT_EQ(tiles.size(), static_cast<std::size_t>(nw));
    for (int x = 0; x < nw; ++x) {
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(DecodePngWithLibpng(tiles[static_cast<std::size_t>(x)], w, h, rgb)) << "tile " << x;
        ASSERT_EQ(rgb, ExpectedTileRgb(picture, x, 0, 64, 64)) << "tile " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Limit, LimitPictureSize,
                         testing::Values(PictureSizeCase{"one_pixel", 1, 1, TStoreKind::Block64},
                                         PictureSizeCase{"one_row_of_100000", 100000, 1, TStoreKind::Solid}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- messages ----

struct MessageCase {
    const char* Name;
    // Prepares the failure under the temporary folder (ending with '/') and
    // returns the arguments after "generate SOURCE --out OUT --name m".
    std::function<std::vector<std::string>(const std::string& dir)> Setup;
    std::string Message;  // with "@" standing for the temporary folder
};

class MessageGenerate : public testing::TestWithParam<MessageCase> {};

// One line that names the file and the cause, exit 1, and no word of success
// (the run is not quiet, so a "Done!" would show). Each failure is found
// before anything is written.
TEST_P(MessageGenerate, OneLineNamingTheFileAndTheCause)
{
    const MessageCase c = GetParam();
    TempDir dir;
    WriteBmp24(FlatBitmap(130, 64, 10, 20, 30), dir / "a.bmp");
    std::vector<std::string> args{"generate", dir / "a.bmp", "--out", dir / "out", "--name", "m",
                                  "--compression", "jpeg", "--tile-width", "64", "--tile-height", "64"};
    const std::vector<std::string> extra = c.Setup(dir.Path());
    args.insert(args.end(), extra.begin(), extra.end());
    std::string expected = "tessellor-cli: " + c.Message + "\n";
    for (std::size_t at; (at = expected.find('@')) != std::string::npos;)
        expected.replace(at, 1, dir.Path());
    const FileSet before = VisibleFiles(dir / "out");
    const CommandResult r = RunCliLimited(args, 0);
    EXPECT_EQ(r.ExitCode, 1) << r.Output;
    EXPECT_EQ(r.Output, expected);
    EXPECT_TRUE(VisibleFiles(dir / "out") == before) << "changed:" << FileSetDifference(before, VisibleFiles(dir / "out"));
    EXPECT_EQ(HiddenEntries(dir / "out"), std::vector<std::string>{});
}

void MakeFolder(const std::string& path)
{
    std::filesystem::create_directories(path);
}

using ArgList = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Message, MessageGenerate,
    testing::Values(
        MessageCase{"source_is_a_folder",
                    [](const std::string& d) {
                        std::filesystem::remove(d + "a.bmp");
                        MakeFolder(d + "a.bmp");
                        return ArgList{};
                    },
                    "Cannot open file \"@a.bmp\". It is a folder, not a file"},
        MessageCase{"source_empty",
                    [](const std::string& d) {
                        WriteFileBytes(d + "a.bmp", {});
                        return ArgList{};
                    },
                    "\"@a.bmp\" is an empty file; Tessellor reads BMP, PNG, JPEG and TIFF"},
        MessageCase{"source_cut_short",
                    [](const std::string& d) {
                        std::filesystem::resize_file(d + "a.bmp", std::filesystem::file_size(d + "a.bmp") - 1);
                        return ArgList{};
                    },
                    "Bitmap image is not valid: @a.bmp"},
        // width x height x 4 bytes is 2^64 - 2^34 + 4: refused from the header,
        // before any memory is taken for it.
        MessageCase{"source_header_beyond_64_bits",
                    [](const std::string& d) {
                        WriteFileBytes(d + "a.bmp", HeaderOnlyBmp(0x7FFFFFFF, 0x7FFFFFFF, 32));
                        return ArgList{};
                    },
                    "Bitmap image is not valid: @a.bmp"},
        MessageCase{"waymarks_missing", [](const std::string& d) { return ArgList{"--waymarks", d + "w.txt"}; },
                    "Cannot open file \"@w.txt\". No such file or directory"},
        MessageCase{"points_is_a_folder",
                    [](const std::string& d) {
                        MakeFolder(d + "p.txt");
                        return ArgList{"--points", d + "p.txt"};
                    },
                    "Cannot read file \"@p.txt\". Is a directory"},
        MessageCase{"descriptor_taken",
                    [](const std::string& d) {
                        MakeFolder(d + "out/maps/m.map");
                        return ArgList{"--store", "dir"};
                    },
                    "Cannot create file \"@out/maps/m.map\". Is a directory"},
        MessageCase{"point_list_taken",
                    [](const std::string& d) {
                        WriteFileBytes(d + "p.txt", {'a', ':', '1', ',', '2'});
                        MakeFolder(d + "out/points/m.txt");
                        return ArgList{"--points", d + "p.txt"};
                    },
                    "Cannot create file \"@out/points/m.txt\". Is a directory"},
        // An earlier map's store is a folder; a file in its place is not the map's.
        MessageCase{"store_place_taken_by_a_file",
                    [](const std::string& d) {
                        MakeFolder(d + "out/data");
                        WriteFileBytes(d + "out/data/m", {'x'});
                        return ArgList{"--store", "solid"};
                    },
                    "Cannot create folder \"@out/data/m\". Not a directory"},
        // Read no further than the limit: an endless file ends the run at once.
        MessageCase{"waymarks_endless", [](const std::string&) { return ArgList{"--waymarks", "/dev/zero"}; },
                    "The list file \"/dev/zero\" is larger than 1048576 bytes, more than any list of places"},
        MessageCase{"points_one_byte_too_large",
                    [](const std::string& d) {
                        WriteFileBytes(d + "p.txt", std::vector<uint8_t>(kPointListMaxBytes + 1, 'a'));
                        return ArgList{"--points", d + "p.txt"};
                    },
                    "The list file \"@p.txt\" is larger than 1048576 bytes, more than any list of places"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

#include "stores/storage.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.h"
#include "support/map_support.h"
#include "support/test_support.h"

namespace {

// Tile i: a few bytes of varying length, so that a wrong offset or size shows.
std::vector<uint8_t> TileBytes(int i)
{
    const std::string s = "tile" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 5), '#');
    return std::vector<uint8_t>(s.begin(), s.end());
}

void AddTiles(TStorage& store, int from, int to)
{
    for (int i = from; i < to; ++i) {
        const std::vector<uint8_t> t = TileBytes(i);
        store.AddTile(t.data(), t.size());
    }
}

std::vector<uint8_t> Concat(int from, int to)
{
    std::vector<uint8_t> all;
    for (int i = from; i < to; ++i) {
        const std::vector<uint8_t> t = TileBytes(i);
        all.insert(all.end(), t.begin(), t.end());
    }
    return all;
}

// Index records of tiles from..to-1 laid one after the other from `first`.
std::vector<uint8_t> Records(int from, int to, uint32_t first, std::size_t recordCount)
{
    std::vector<uint8_t> bytes(recordCount * 8, 0);
    uint32_t offset = first;
    for (int i = from; i < to; ++i) {
        const auto size = static_cast<uint32_t>(TileBytes(i).size());
        WriteLe32(bytes, static_cast<std::size_t>(i - from) * 8, offset);
        WriteLe32(bytes, static_cast<std::size_t>(i - from) * 8 + 4, size);
        offset += size;
    }
    return bytes;
}

// The files a store of `count` tiles must consist of, byte for byte.
std::vector<std::pair<std::string, std::vector<uint8_t>>> ExpectedFiles(TStoreKind kind, int count)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    switch (kind) {
    case TStoreKind::Dir:
        for (int i = 0; i < count; ++i)
            files.emplace_back(std::to_string(i) + ".png", TileBytes(i));
        break;
    case TStoreKind::Block64:
        if (count == 0)
            files.emplace_back("0.blk", std::vector<uint8_t>());
        for (int b = 0; b * 64 < count; ++b) {
            const int end = std::min(count, b * 64 + 64);
            std::vector<uint8_t> file = Records(b * 64, end, 512, 64);
            const std::vector<uint8_t> data = Concat(b * 64, end);
            file.insert(file.end(), data.begin(), data.end());
            files.emplace_back(std::to_string(b) + ".blk", file);
        }
        break;
    case TStoreKind::Solid:
        files.emplace_back("solid.dat", Concat(0, count));
        files.emplace_back("solid.idx", Records(0, count, 0, static_cast<std::size_t>(count)));
        break;
    }
    std::sort(files.begin(), files.end());
    return files;
}

struct StoreCase {
    TStoreKind Kind;
    const char* Name;
    int Tiles;
};

std::string CaseName(const testing::TestParamInfo<StoreCase>& info)
{
    return std::string(info.param.Name) + "_" + std::to_string(info.param.Tiles) + "_tiles";
}

class StoreLayout : public testing::TestWithParam<StoreCase> {};

// The whole store compared with a model of its format: names, headers,
// offsets chained from 512 or 0, zero records after the last tile, file
// lengths ending with the last tile.
TEST_P(StoreLayout, FilesHoldExactlyTheTilesInTheirFormat)
{
    const StoreCase c = GetParam();
    TempDir dir;
    {
        std::unique_ptr<TStorage> store = CreateStorage(c.Kind, dir.Path());
        EXPECT_EQ(store->GetTypeName(), c.Name);
        AddTiles(*store, 0, c.Tiles);
        EXPECT_EQ(store->Count(), c.Tiles);
        store->Finish();
    }
    const auto actual = FolderContents(dir.Path());
    const auto expected = ExpectedFiles(c.Kind, c.Tiles);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].first, expected[i].first);
        EXPECT_EQ(actual[i].second, expected[i].second) << expected[i].first;
    }
    EXPECT_EQ(ReadStoredTiles(c.Kind, dir.Path(), c.Tiles).size(), static_cast<std::size_t>(c.Tiles));
}

INSTANTIATE_TEST_SUITE_P(Store, StoreLayout,
                         testing::Values(StoreCase{TStoreKind::Dir, "dir", 0}, StoreCase{TStoreKind::Dir, "dir", 1},
                                         StoreCase{TStoreKind::Dir, "dir", 65},
                                         StoreCase{TStoreKind::Block64, "block64", 0},
                                         StoreCase{TStoreKind::Block64, "block64", 1},
                                         StoreCase{TStoreKind::Block64, "block64", 64},
                                         StoreCase{TStoreKind::Block64, "block64", 65},
                                         StoreCase{TStoreKind::Block64, "block64", 129},
                                         StoreCase{TStoreKind::Solid, "solid", 0},
                                         StoreCase{TStoreKind::Solid, "solid", 1},
                                         StoreCase{TStoreKind::Solid, "solid", 65}),
                         CaseName);

// The model above, spelled out for the cases the viewer depends on.
TEST(StoreBlock64, SixtyFifthTileOpensBlockOneWithOneRecordAt512)
{
    TempDir dir;
    {
        TBlock64Storage store(dir.Path());
        AddTiles(store, 0, 65);
        store.Finish();
    }
    const std::vector<uint8_t> block0 = ReadFileBytes(dir / "0.blk");
    EXPECT_EQ(ReadLe32(block0, 0), 512u);
    EXPECT_NE(ReadLe32(block0, 63 * 8 + 4), 0u) << "block 0's header is full";
    EXPECT_EQ(ReadLe32(block0, 63 * 8) + ReadLe32(block0, 63 * 8 + 4), block0.size());

    const std::vector<uint8_t> block1 = ReadFileBytes(dir / "1.blk");
    EXPECT_EQ(ReadLe32(block1, 0), 512u);
    EXPECT_EQ(ReadLe32(block1, 4), TileBytes(64).size());
    for (std::size_t at = 8; at < 512; ++at)
        ASSERT_EQ(block1[at], 0) << "byte " << at << " of block 1's header";
    EXPECT_EQ(block1.size(), 512 + TileBytes(64).size());
    EXPECT_FALSE(PathExists(dir / "2.blk"));
}

TEST(StoreBlock64, SixtyFourTilesLeaveNoEmptySecondBlock)
{
    TempDir dir;
    {
        TBlock64Storage store(dir.Path());
        AddTiles(store, 0, 64);
    }  // the destructor alone completes the block as well
    EXPECT_FALSE(PathExists(dir / "1.blk"));
    const std::vector<uint8_t> block0 = ReadFileBytes(dir / "0.blk");
    EXPECT_EQ(std::vector<uint8_t>(block0.begin(), block0.begin() + 512), Records(0, 64, 512, 64));
}

// Past the 65536 records of a fixed index: the index grows with the map.
TEST(StoreSolid, IndexGrowsPast65536Tiles)
{
    constexpr int kTiles = 70000;
    TempDir dir;
    {
        TSolidStorage store(dir.Path());
        for (int i = 0; i < kTiles; ++i) {
            const uint8_t byte = static_cast<uint8_t>(i);
            store.AddTile(&byte, 1);
        }
        store.Finish();
    }
    const std::vector<uint8_t> index = ReadFileBytes(dir / "solid.idx");
    ASSERT_EQ(index.size(), static_cast<std::size_t>(kTiles) * 8);
    for (int i : {0, 65535, 65536, kTiles - 1}) {
        EXPECT_EQ(ReadLe32(index, static_cast<std::size_t>(i) * 8), static_cast<uint32_t>(i)) << "tile " << i;
        EXPECT_EQ(ReadLe32(index, static_cast<std::size_t>(i) * 8 + 4), 1u) << "tile " << i;
    }
    const std::vector<uint8_t> data = ReadFileBytes(dir / "solid.dat");
    ASSERT_EQ(data.size(), static_cast<std::size_t>(kTiles));
    EXPECT_EQ(data[65536 + 7], static_cast<uint8_t>(65536 + 7));
}

struct LimitCase {
    uint64_t Offset;
    uint64_t Size;
    bool Fits;
};

class StoreEntryLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(StoreEntryLimit, TileMustEndWithinSigned32Bits)
{
    const LimitCase c = GetParam();
    if (c.Fits) {
        const TileEntry e = CheckedTileEntry(c.Offset, c.Size, "solid.dat");
        EXPECT_EQ(static_cast<uint64_t>(e.Offset), c.Offset);
        EXPECT_EQ(static_cast<uint64_t>(e.Size), c.Size);
        return;
    }
    try {
        CheckedTileEntry(c.Offset, c.Size, "/m/data/city/solid.dat");
        FAIL() << "offset " << c.Offset << ", size " << c.Size << " was accepted";
    } catch (const EStreamError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("/m/data/city/solid.dat"), std::string::npos) << message;
        EXPECT_NE(message.find("2147483647"), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Store, StoreEntryLimit,
                         testing::Values(LimitCase{0, 0x7FFFFFFF, true}, LimitCase{0x7FFFFFFE, 1, true},
                                         LimitCase{512, 1000, true}, LimitCase{0, 0x80000000, false},
                                         LimitCase{0x80000000, 1, false}, LimitCase{0x7FFFFFFF, 1, false},
                                         LimitCase{1, 0x7FFFFFFF, false},
                                         LimitCase{0x100000000, 1, false},  // would wrap to offset 0
                                         LimitCase{0, 0x100000005, false}),
                         [](const testing::TestParamInfo<LimitCase>& info) {
                             return "offset_" + std::to_string(info.param.Offset) + "_size_" +
                                    std::to_string(info.param.Size);
                         });

class StoreOversizeTile : public testing::TestWithParam<TStoreKind> {};

// A tile too large for the index is refused before a byte of it is read or
// written (the size alone decides, so a small buffer stands in for it), and
// the store completes with the tiles before it.
TEST_P(StoreOversizeTile, IsRefusedAndEarlierTilesStayIndexed)
{
    TempDir dir;
    {
        std::unique_ptr<TStorage> store = CreateStorage(GetParam(), dir.Path());
        AddTiles(*store, 0, 3);
        const uint8_t small[1] = {0};
        EXPECT_THROW(store->AddTile(small, std::size_t{0x80000000}), EStreamError);
        EXPECT_EQ(store->Count(), 3);
        store->Finish();
    }
    const auto actual = FolderContents(dir.Path());
    const auto expected = ExpectedFiles(GetParam(), 3);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(actual[i], expected[i]) << expected[i].first;
}

INSTANTIATE_TEST_SUITE_P(Store, StoreOversizeTile, testing::Values(TStoreKind::Block64, TStoreKind::Solid),
                         [](const testing::TestParamInfo<TStoreKind>& info) {
                             return std::string(StoreKindName(info.param));
                         });

// solid.idx is made, and its space set aside, when the store starts: an index
// that cannot be made is reported before a tile is taken.
TEST(StoreSolid, IndexThatCannotBeCreatedIsReportedAtTheStart)
{
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir / "solid.idx"));
    try {
        TSolidStorage store(dir.Path());
        FAIL() << "the store started although solid.idx is a folder";
    } catch (const EStreamError& e) {
        EXPECT_NE(std::string(e.what()).find(dir / "solid.idx"), std::string::npos) << e.what();
    }
}

#ifndef _WIN32  // the space a file takes is st_blocks
// The index's space is taken when the store starts, before any tile: a disk
// that the tiles fill can still take it. The file itself stays empty until
// written, and ends as long as its records.
TEST(StoreSolid, IndexSpaceIsSetAsideAtTheStart)
{
    TempDir dir;
    constexpr int kExpected = 100000;  // 800000 bytes
    TSolidStorage store(dir.Path(), kExpected);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "solid.idx").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_GE(static_cast<uint64_t>(st.st_blocks) * 512, uint64_t{kExpected} * 8);
    AddTiles(store, 0, 3);
    store.Finish();
    EXPECT_EQ(ReadFileBytes(dir / "solid.idx"), Records(0, 3, 0, 3));
}
#endif

// Block 1 cannot be created: block 0 is complete and closed, the tile is not
// counted, and completing the store has nothing left to do.
TEST(StoreBlock64, FurtherBlockThatCannotBeCreatedLeavesEarlierBlockComplete)
{
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir / "1.blk"));
    {
        TBlock64Storage store(dir.Path());
        AddTiles(store, 0, 64);
        const std::vector<uint8_t> t = TileBytes(64);
        try {
            store.AddTile(t.data(), t.size());
            FAIL() << "tile 64 was stored although 1.blk is a folder";
        } catch (const EStreamError& e) {
            EXPECT_NE(std::string(e.what()).find(dir / "1.blk"), std::string::npos) << e.what();
        }
        EXPECT_EQ(store.Count(), 64);
        EXPECT_NO_THROW(store.Finish());
    }
    EXPECT_EQ(ReadFileBytes(dir / "0.blk"), ExpectedFiles(TStoreKind::Block64, 64)[0].second);
}

TEST(StoreDir, TileFileThatCannotBeCreatedLeavesEarlierTiles)
{
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir / "2.png"));
    TFilesStorage store(dir.Path(), ".png");
    AddTiles(store, 0, 2);
    const std::vector<uint8_t> t = TileBytes(2);
    try {
        store.AddTile(t.data(), t.size());
        FAIL() << "tile 2 was stored although 2.png is a folder";
    } catch (const EStreamError& e) {
        EXPECT_NE(std::string(e.what()).find(dir / "2.png"), std::string::npos) << e.what();
    }
    EXPECT_EQ(store.Count(), 2);
    EXPECT_EQ(ReadFileBytes(dir / "0.png"), TileBytes(0));
    EXPECT_EQ(ReadFileBytes(dir / "1.png"), TileBytes(1));
}

#ifndef _WIN32  // a file-size limit in a forked child
// A full disk: the write fails with "Stream write error", the tile is not
// counted, and the index is still written for the tiles counted.
// The store's files are made new and never through a link, so the write
// error comes from a file-size limit of 0, in a child process that the limit
// ends with.
TEST(StoreSolid, WriteErrorIsReportedAndTileNotCounted)
{
    TempDir dir;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        std::string report;
        try {
            ::signal(SIGXFSZ, SIG_IGN);
            const struct rlimit none {0, 0};
            ::setrlimit(RLIMIT_FSIZE, &none);
            TSolidStorage store(dir.Path());
            const std::vector<uint8_t> t = TileBytes(0);
            try {
                store.AddTile(t.data(), t.size());
                report = "a write to a full disk succeeded";
            } catch (const EStreamError& e) {
                report = e.what();
            }
            report += "|" + std::to_string(store.Count());
            store.Finish();
        } catch (const std::exception& e) {
            report += std::string("|") + e.what();
        }
        const ssize_t written = ::write(fds[1], report.data(), report.size());
        ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 3);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[1024];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(report, "Stream write error \"" + dir / "solid.dat" + "\". File too large|0");
    EXPECT_EQ(ReadFileBytes(dir / "solid.idx").size(), 0u);
}
#endif

}  // namespace

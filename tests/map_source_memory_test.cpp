// A written map read as a source (re-tiling, export): what its reading holds
// is weighed with the rest before anything is written, a stop is answered
// within a tile or a source row, and PNG pictures may pass libpng's default
// limit of 1,000,000 pixels a side.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "generation/memory_plan.h"
#include "maps/export.h"
#include "maps/map_reader.h"
#include "maps/picture_writer.h"
#include "platform/memory.h"
#include "support/map_files.h"
#include "support/png_read_wide.h"
#include "support/process_support.h"
#include "support/row_reader.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

const char* const kSource = "pictures/map/osm-300x200.png";

// A map of the source in 64-pixel tiles under `out`; its descriptor.
std::string MakeMap(const std::string& out, const char* compression = "png")
{
    const CommandResult r = RunCliWith({"generate", TestData(kSource), "--out", out, "--compression", compression,
                                        "--tile-width", "64", "--tile-height", "64", "--store", "dir", "--quiet"});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return out + "/maps/osm-300x200.map";
}

// A descriptor of `nw` x `nh` tiles of `tile` pixels over an empty dir store:
// its size is all a check before the first tile may look at.
std::string FakeMap(const std::string& out, int nw, int nh, int tile)
{
    fs::create_directories(out + "/maps");
    fs::create_directories(out + "/data/big");
    const std::string t = std::to_string(tile);
    const std::string text = "caption\t=\r\nTileW\t=" + t + "\r\nTileH\t=" + t + "\r\nNW\t=" + std::to_string(nw) +
                             "\r\nNH\t=" + std::to_string(nh) +
                             "\r\nGenerator\t=test\r\nStorage\t=dir:..\\data\\big\r\nWaymarks\t=..\\marks\\big.txt"
                             "\r\nPoints\t=..\\points\\big.txt\r\nGeo1\t=\r\nGeo2\t=\r\nGeo3\t=\r\n";
    WriteFileBytes(out + "/maps/big.map", std::vector<uint8_t>(text.begin(), text.end()));
    return out + "/maps/big.map";
}

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Re-tiling a map: a budget too small for its decoders and least cache is
// refused naming the map and the tiles' share, before any output exists; a
// budget that holds it makes the map the unbounded run makes.
TEST(MapSourceMemory, ReTilingIsWeighedWithTheMapsDecodedTiles)
{
    TempDir dir;
    const std::string map = MakeMap(dir / "src");
    const CommandResult refused =
        RunCliWith({"generate", map, "--name", "m", "--out", dir / "small", "--memory", "1M", "--quiet"});
    EXPECT_EQ(refused.ExitCode, 1) << refused.Output;
    for (const std::string& said : {map, std::string("needs"), std::string("of it as the map's decoded tiles"),
                                    std::string("1.00 MiB is available"), std::string("--memory SIZE")})
        EXPECT_NE(refused.Output.find(said), std::string::npos) << said << "\n" << refused.Output;
    EXPECT_FALSE(PathExists(dir / "small"));

    for (const char* memory : {"", "12M"}) {
        std::vector<std::string> args = {"generate", map, "--name", "m", "--out", dir / (*memory ? memory : "auto"),
                                         "--tile-width", "128", "--quiet"};
        if (*memory)
            args.insert(args.end(), {"--memory", memory});
        const CommandResult r = RunCliWith(args);
        EXPECT_EQ(r.ExitCode, 0) << r.Output;
    }
    EXPECT_TRUE(VisibleFiles(dir / "auto") == VisibleFiles(dir / "12M"));
}

// The map's cache takes what the plan gives it, and the tiles waiting for
// the writer only what is left after it: together within the budget.
TEST(MapSourceMemory, TheCacheAndTheWaitingTilesShareTheBudget)
{
    TempDir dir;
    const std::string path = MakeMap(dir / "src");
    for (const uint64_t budget : {uint64_t{16} << 20, uint64_t{32} << 20, uint64_t{100} << 20, uint64_t{4} << 30}) {
        SCOPED_TRACE(MemoryText(budget));
        GenerationSettings s;
        s.SourcePath = path;
        s.MemoryLimit = budget;
        TMemoryPlan plan(s, 2);
        TMapReader map(path);
        const TReaderMemory memory = map.MemoryAtRandom();
        const uint64_t cache = plan.Gate()(memory);
        EXPECT_GE(cache, memory.Bytes);
        const uint64_t workers = 3 * memory.WorkerBytes;  // two workers and the writer
        EXPECT_LE(cache + workers + plan.WaitingBudget(UINT64_MAX), budget);
    }
}

// Export weighs its rows before it makes a file: a map 4194303 tiles of 512
// across (a row of its picture is 6 GiB) is refused in 1 GiB whatever it is
// written to, reduced or not, naming the map, the output and the figures;
// so is a small map in less than its decoders need. Nothing is left behind.
TEST(MapExportMemory, RefusedBeforeAnyFileIsMade)
{
    TempDir dir;
    const std::string huge = FakeMap(dir / "big", 4194303, 1, 512);
    const std::string small = MakeMap(dir / "src");
    const struct {
        std::string Map;
        const char* Out;
        int Width;
        uint64_t Memory;
        const char* Needs;
    } cases[] = {
        {huge, "huge.png", 0, uint64_t{1} << 30, "needs 42.0 GiB"},
        {huge, "huge.tif", 0, uint64_t{1} << 30, "needs 24.0 GiB"},
        {huge, "huge.bmp", 0, uint64_t{1} << 30, "needs 18.0 GiB"},
        {huge, "reduced.png", 1000, uint64_t{1} << 30, "needs 44.0 GiB"},
        {small, "small.png", 0, uint64_t{256} << 10, "needs "},
        {small, "small.tif", 100, uint64_t{256} << 10, "needs "},
    };
    fs::create_directories(dir / "pictures");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Out);
        TExportSettings s;
        s.MapPath = c.Map;
        s.OutPath = dir / ("pictures/" + std::string(c.Out));
        s.Width = c.Width;
        s.Threads = 2;
        s.MemoryLimit = c.Memory;
        TExportObserver observer;
        std::string message;
        try {
            ExportMap(s, observer);
        } catch (const EMemoryNeeded& e) {
            message = e.what();
        }
        for (const std::string& said : {c.Map, s.OutPath, std::string(c.Needs), MemoryText(c.Memory) + " is available",
                                        std::string("the memory limit set for the run"), std::string("--memory SIZE")})
            EXPECT_NE(message.find(said), std::string::npos) << said << "\n" << message;
        EXPECT_EQ(Entries(dir / "pictures"), std::vector<std::string>{});
    }
}

// The command line's export takes --memory as generate does: too little is
// refused with exit 1 before any file is made, a size that is none is a
// usage error.
TEST(MapExportMemory, CommandLineMemoryOption)
{
    TempDir dir;
    const std::string map = MakeMap(dir / "src");
    fs::create_directories(dir / "pictures");
    const std::string out = dir / "pictures/m.png";
    const CommandResult refused = RunCliWith({"export", map, "--out", out, "--memory", "100K", "--quiet"});
    EXPECT_EQ(refused.ExitCode, 1) << refused.Output;
    EXPECT_NE(refused.Output.find("needs "), std::string::npos) << refused.Output;
    EXPECT_NE(refused.Output.find("100 KiB is available (the memory limit set for the run)"), std::string::npos)
        << refused.Output;
    EXPECT_EQ(Entries(dir / "pictures"), std::vector<std::string>{});
    const CommandResult wrong = RunCliWith({"export", map, "--out", out, "--memory", "0"});
    EXPECT_EQ(wrong.ExitCode, 2) << wrong.Output;
    EXPECT_NE(wrong.Output.find("--memory takes a size"), std::string::npos) << wrong.Output;
    const CommandResult taken = RunCliWith({"export", map, "--out", out, "--memory", "64M", "--quiet"});
    EXPECT_EQ(taken.ExitCode, 0) << taken.Output;
    EXPECT_EQ(Entries(dir / "pictures"), std::vector<std::string>{"m.png"});
}

// The least budget export takes holds a band of one row: every tile is then
// decoded once for each of its rows, and the picture, whole or reduced, is
// the one an unbounded export writes.
TEST(MapExportMemory, TheLeastBudgetItTakesGivesTheSamePicture)
{
    TempDir dir;
    const std::string map = MakeMap(dir / "src", "jpeg");
    for (const int width : {0, 100}) {
        SCOPED_TRACE("width " + std::to_string(width));
        auto exportWith = [&](uint64_t memory, const std::string& out) {
            TExportSettings s;
            s.MapPath = map;
            s.OutPath = dir / out;
            s.Width = width;
            s.Threads = 2;
            s.MemoryLimit = memory;
            TExportObserver observer;
            try {
                ExportMap(s, observer);
            } catch (const EMemoryNeeded&) {
                return false;
            }
            return true;
        };
        ASSERT_TRUE(exportWith(0, "free.png"));
        uint64_t refused = 1, taken = uint64_t{1} << 30;
        while (taken - refused > 1)
            (exportWith((refused + taken) / 2, "least.png") ? taken : refused) = (refused + taken) / 2;
        ASSERT_TRUE(exportWith(taken, "least.png"));
        EXPECT_EQ(ReadFileBytes(dir / "free.png"), ReadFileBytes(dir / "least.png"));
    }
}

// libpng's writer refuses more than 1,000,000 pixels a side unless told
// otherwise; the format allows 2^31 - 1. A picture one pixel high or wide
// past that limit is written and decodes, pixel for pixel.
TEST(PictureWriterLimits, PngPastAMillionPixelsASide)
{
    TempDir dir;
    for (const auto& [width, height] : {std::pair<int, int>{1000064, 1}, {1, 1000064}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const std::string path = dir / "wide.png";
        std::vector<uint8_t> bgr(static_cast<std::size_t>(width) * height * 3);
        for (std::size_t i = 0; i < bgr.size(); ++i)
            bgr[i] = static_cast<uint8_t>(i * 7 + i / 1000);
        {
            const std::unique_ptr<TPictureWriter> writer =
                CreatePictureWriter(TPictureFileFormat::Png,
                                    TFileHandle(path, O_WRONLY | O_CREAT | O_TRUNC, "Cannot create file"), width,
                                    height);
            writer->WriteRows(bgr.data(), static_cast<std::size_t>(width) * 3, height);
            writer->Finish();
        }
        uint32_t w = 0, h = 0;
        std::vector<uint8_t> rgb(bgr.size());
        ASSERT_EQ(read_wide_png(path.c_str(), &w, &h, rgb.data(), rgb.size()), 0);
        EXPECT_EQ(w, static_cast<uint32_t>(width));
        EXPECT_EQ(h, static_cast<uint32_t>(height));
        std::size_t differ = 0;
        for (std::size_t i = 0; i < bgr.size(); i += 3)
            differ += rgb[i] != bgr[i + 2] || rgb[i + 1] != bgr[i + 1] || rgb[i + 2] != bgr[i];
        EXPECT_EQ(differ, 0u);
    }
}

// A stop that says yes after `after` questions.
struct TStopAfter {
    int After;
    int Asked = 0;
    bool Said = false;
    bool operator()()
    {
        Said = ++Asked >= After;
        return Said;
    }
};

// A reduced copy asks the stop before each source row it gathers, so that a
// reduced row thousands of source rows tall is given up within one of them.
TEST(MapStop, ReducedRowsAskBeforeEachSourceRow)
{
    const struct {
        int W, H, OutW, OutH, After;
    } cases[] = {{400, 3000, 4, 3, 1}, {400, 3000, 4, 3, 7}, {400, 3000, 4, 3, 2500}, {50, 50, 50, 50, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.H) + " rows, stop at question " + std::to_string(c.After));
        auto source = std::make_unique<TRowReader>(TBitmap(c.W, c.H), "rows");
        const TRowReader* watched = source.get();
        TStopAfter stop{c.After};
        auto reduced = ReducedRows(std::move(source), c.OutW, c.OutH, std::ref(stop));
        std::vector<uint8_t> row(static_cast<std::size_t>(c.OutW) * 3);
        bool stopped = false;
        try {
            for (int y = 0; y < c.OutH; ++y)
                reduced->ReadRows(row.data(), row.size(), 1);
        } catch (const EPictureStopped&) {
            stopped = true;
        }
        EXPECT_TRUE(stopped);
        // Every row read was asked about first, and none after the yes.
        EXPECT_EQ(watched->RowsRead(), c.After - 1);
    }
}

// The map's rows ask before each tile they decode: a map whose every tile
// is missing counts each decode as a damaged tile, so the count shows the
// work done after the stop said yes (none, on one thread).
TEST(MapStop, MapRowsAskBeforeEachTile)
{
    TempDir dir;
    const std::string path = FakeMap(dir / "m", 40, 3, 64);  // no tile files: each decode is a damaged tile
    for (const int after : {1, 2, 17, 40, 41, 100}) {
        SCOPED_TRACE("stop at question " + std::to_string(after));
        auto map = std::make_shared<TMapReader>(path);
        TStopAfter stop{after};
        const std::unique_ptr<TPictureReader> rows = OpenMapRows(map, 1, kMapRowsBandBytes, std::ref(stop));
        std::vector<uint8_t> row(static_cast<std::size_t>(map->Width()) * 3);
        bool stopped = false;
        try {
            for (int y = 0; y < map->Height(); ++y)
                rows->ReadRows(row.data(), row.size(), 1);
        } catch (const EPictureStopped&) {
            stopped = true;
        }
        EXPECT_TRUE(stopped);
        EXPECT_EQ(map->Damage().Count, static_cast<uint64_t>(after - 1));
        // Stopped is stopped: the band it left half decoded is not handed out.
        EXPECT_THROW(rows->ReadRows(row.data(), row.size(), 1), EPictureStopped);
    }
}

// An export with or without --width stops at the question after which the
// stop says yes, writing nothing and leaving nothing.
TEST(MapStop, ExportStopsMidwayAndLeavesNothing)
{
    TempDir dir;
    const std::string map = MakeMap(dir / "src");
    struct TStopObserver final : TExportObserver {
        TStopAfter Stop{1};
        bool StopRequested() override { return Stop(); }
    };
    for (const int width : {0, 30})
        for (const int after : {1, 2, 3, 10}) {
            SCOPED_TRACE("width " + std::to_string(width) + ", stop at question " + std::to_string(after));
            fs::create_directories(dir / "out");
            TExportSettings s;
            s.MapPath = map;
            s.OutPath = dir / "out/picture.png";
            s.Width = width;
            s.Threads = 1;  // the helpers do not ask: one thread asks before every tile
            TStopObserver observer;
            observer.Stop.After = after;
            const TExportResult result = ExportMap(s, observer);
            EXPECT_TRUE(result.Stopped);
            EXPECT_EQ(Entries(dir / "out"), std::vector<std::string>{});
        }
}

}  // namespace

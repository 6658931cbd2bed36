// The memory budget: sizes as given on the command line, the limits the
// process can find, and pictures refused before anything is written when
// they need more than the budget (or claim more than their file can hold).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "generation/memory_plan.h"
#include "generation/run.h"
#include "pictures/picture_reader.h"
#include "platform/memory.h"
#include "support/map_files.h"
#include "support/process_support.h"
#include "support/test_support.h"

namespace {

TEST(MemorySize, WrittenAsPeopleWriteThem)
{
    const struct {
        const char* Text;
        uint64_t Bytes;  // 0: refused
    } cases[] = {
        {"1048576", 1048576},   {"512K", 512u << 10},        {"300m", 300u << 20},
        {"2G", uint64_t{2} << 30}, {"2GiB", uint64_t{2} << 30}, {"1T", uint64_t{1} << 40},
        {"100B", 100},          {"0", 0},                    {"", 0},
        {"G", 0},               {"-1G", 0},                  {"1.5G", 0},
        {"2 G", 0},             {"2X", 0},                   {"99999999999999999999", 0},
        {"17179869184G", 0},  // 2^64 bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        uint64_t bytes = 7;
        EXPECT_EQ(ParseMemorySize(c.Text, bytes), c.Bytes != 0);
        if (c.Bytes) {
            EXPECT_EQ(bytes, c.Bytes);
        }
    }
    EXPECT_EQ(MemoryText(512), "512 bytes");
    EXPECT_EQ(MemoryText(uint64_t{18} << 20), "18.0 MiB");
    EXPECT_EQ(MemoryText(uint64_t{4800000000}), "4.47 GiB");
    EXPECT_EQ(MemoryText(uint64_t{300} << 30), "300 GiB");
}

// A cgroup tree as /sys/fs/cgroup holds it: the smallest limit on the way
// from the process's cgroup up to the mount counts, v1 and v2 alike; "max"
// and v1's "no limit" do not; a path that is not there (inside a container)
// leaves the mount's own.
TEST(MemoryLimits, CgroupLimitIsTheSmallestOnTheWayUp)
{
    TempDir dir;
    auto write = [&](const std::string& relative, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(dir / relative).parent_path());
        std::ofstream(dir / relative) << text;
    };
    write("v2/memory.max", "max\n");
    write("v2/user/memory.max", "3000000000\n");
    write("v2/user/app/memory.max", "max\n");
    write("v1/memory/memory.limit_in_bytes", "9223372036854771712\n");
    write("v1/memory/box/memory.limit_in_bytes", "2147483648\n");
    write("v2cgroup", "0::/user/app\n");
    write("v1cgroup", "12:cpu,cpuacct:/box\n4:memory:/box\n");
    write("none", "0::/\n");
    write("gone", "0::/not/there\n4:memory:/not/there\n");
    EXPECT_EQ(CgroupMemoryLimit(dir / "v2cgroup", dir / "v2"), 3000000000u);
    EXPECT_EQ(CgroupMemoryLimit(dir / "v1cgroup", dir / "v1"), 2147483648u);
    EXPECT_EQ(CgroupMemoryLimit(dir / "none", dir / "v2"), UINT64_MAX);
    write("v1/memory/memory.limit_in_bytes", "1073741824\n");
    EXPECT_EQ(CgroupMemoryLimit(dir / "gone", dir / "v1"), 1073741824u);
    EXPECT_EQ(CgroupMemoryLimit(dir / "missing-file", dir / "v1"), UINT64_MAX);
    const TMemoryAvailable available = AvailableMemory();
    EXPECT_LT(available.Bytes, UINT64_MAX);  // MemAvailable at least
    EXPECT_FALSE(available.Source.empty());
    EXPECT_LT(MemoryBudget(available), available.Bytes);
}

// What a reader says it will hold, before it holds it; libjpeg gets the
// share the gate gives it, and a picture held whole takes no more.
TEST(MemoryGate, ReadersWeighWhatTheyHoldAndLibjpegKeepsToItsShare)
{
    const struct {
        const char* Fixture;
        TPictureOpener Open;
        const char* Why;  // "" when read row by row
        uint64_t AtLeast;
    } cases[] = {
        {"pictures/map/osm-300x200.png", OpenPngReader, "", 3 * 900},
        {"pictures/map/osm-300x200-interlaced.png", OpenPngReader, "an interlaced PNG is held whole", 900 * 200},
        {"pictures/map/osm-300x200.jpg", OpenJpegReader, "", 900},
        {"pictures/map/osm-300x200-progressive.jpg", OpenJpegReader, "a progressive JPEG", 2 * 300 * 200},
        {"pictures/map/osm-300x200-tiled-deflate.tif", OpenTiffReader, "", 900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Fixture);
        TReaderMemory seen;
        c.Open(TestData(c.Fixture), {.Gate = [&](const TReaderMemory& m) {
                   seen = m;
                   return UINT64_MAX;
               }});
        EXPECT_EQ(seen.Width, 300);
        EXPECT_EQ(seen.Height, 200);
        EXPECT_GE(seen.Bytes, c.AtLeast);
        EXPECT_LT(seen.Bytes, uint64_t{4} << 20);
        EXPECT_EQ(seen.Why.rfind(c.Why, 0), 0u) << seen.Why;
    }
    // Given less than its coefficients, libjpeg refuses instead of taking more.
    EXPECT_THROW(OpenJpegReader(TestData("pictures/map/osm-300x200-progressive.jpg"),
                                {.Gate = [](const TReaderMemory&) { return uint64_t{64} << 10; }}),
                 std::bad_alloc);
    EXPECT_NO_THROW(OpenJpegReader(TestData("pictures/map/osm-300x200-progressive.jpg"),
                                   {.Gate = [](const TReaderMemory& m) { return m.Bytes + (uint64_t{1} << 20); }}));
}

// Pictures that need more than the run may have, or claim more than their
// file can hold: exit 1 at once, a message naming the picture and what it
// needs, and nothing on disk.
TEST(MemoryBudget, PictureThatNeedsMoreIsRefusedBeforeAnythingIsWritten)
{
    const struct {
        const char* Fixture;
        const char* Memory;
        std::vector<std::string> Said;
    } cases[] = {
        {"pictures/lying/wide-2147483647x1.png", "2G",
         {"is not valid: its 69 bytes cannot hold the 2147483647 x 1 pixels its header claims"}},
        {"pictures/lying/interlaced-40000x40000.png", "2G",
         {"is not valid: its 69 bytes cannot hold the 40000 x 40000 pixels its header claims"}},
        {"pictures/lying/tiled-100000x40000.tif", "2G",
         {"(100000 x 40000 pixels) needs 11.3 GiB of memory", "and 2.00 GiB is available",
          "tiles are 40000 rows high", "Saved with tiles of a few hundred rows", "--memory SIZE"}},
        {"pictures/map/osm-300x200-progressive.jpg", "1M",
         {"of it as a progressive JPEG is held whole", "1.00 MiB is available", "baseline"}},
        {"pictures/map/osm-300x200-interlaced.png", "1M", {"of it as an interlaced PNG is held whole"}},
        {"pictures/map/osm-300x200.png", "1M", {"A lower tile height or a crop"}},
        {"bmp/osm-301x200-24bpp.bmp", "1M", {"(301 x 200 pixels) needs"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Fixture);
        TempDir dir;
        const CommandResult r =
            RunCliWith({"generate", TestData(c.Fixture), "--out", dir / "out", "--memory", c.Memory, "--quiet"});
        EXPECT_EQ(r.ExitCode, 1) << r.Output;
        EXPECT_NE(r.Output.find(TestData(c.Fixture)), std::string::npos) << r.Output;
        for (const std::string& said : c.Said)
            EXPECT_NE(r.Output.find(said), std::string::npos) << said << "\n" << r.Output;
        EXPECT_FALSE(PathExists(dir / "out")) << r.Output;
    }
}

// The budget is the run's: enough of it makes the same map, and what is
// left after the bands and readers bounds the tiles waiting in memory.
TEST(MemoryBudget, ABudgetThatHoldsTheRunMakesTheSameMap)
{
    TempDir dir;
    for (const char* memory : {"", "16M"}) {
        std::vector<std::string> args = {"generate", TestData("pictures/map/osm-300x200-progressive.jpg"),
                                         "--name", "m", "--out", dir / (*memory ? memory : "auto"), "--quiet"};
        if (*memory) {
            args.push_back("--memory");
            args.push_back(memory);
        }
        const CommandResult r = RunCliWith(args);
        EXPECT_EQ(r.ExitCode, 0) << r.Output;
    }
    EXPECT_TRUE(VisibleFiles(dir / "auto") == VisibleFiles(dir / "16M"));
}

TEST(MemoryBudget, WaitingTilesTakeWhatTheRestLeaves)
{
    GenerationSettings s;
    s.SourcePath = "p.png";
    s.MemoryLimit = uint64_t{64} << 20;
    TMemoryPlan plan(s, 2);
    TReaderMemory reader;
    reader.Width = 1000;
    reader.Height = 1000;
    reader.Bytes = uint64_t{40} << 20;
    const uint64_t libjpeg = plan.Gate()(reader);
    EXPECT_LT(libjpeg, uint64_t{64} << 20);
    EXPECT_GT(libjpeg, uint64_t{40} << 20);
    EXPECT_LT(plan.WaitingBudget(uint64_t{32} << 20), uint64_t{24} << 20);
    reader.Bytes = uint64_t{64} << 20;
    EXPECT_THROW(plan.Gate()(reader), EMemoryNeeded);
}

}  // namespace

// Running out of memory anywhere in a run: for every source kind and store,
// the Nth C++ allocation of 4 KiB or more fails, for N from the first to past
// the last the run makes (with two encoding threads, so workers, writer and
// spool all meet it). Each run must end with "Out of memory ..." and leave
// the earlier map exactly as it was, with nothing hidden left behind; under
// AddressSanitizer, any use of a half-made object shows as a report. A run
// that meets no failure must make the same map again.
#include <gtest/gtest.h>

#include <string>

#include "failing_new.h"
#include "generation/run.h"
#include "maps/export.h"
#include "maps/verify.h"
#include "support/map_files.h"
#include "support/test_support.h"

namespace {

constexpr std::size_t kFailingSize = 4096;

struct TSourceCase {
    const char* Name;
    const char* Fixture;
};

const TSourceCase kSources[] = {
    {"bmp", "bmp/osm-301x200-24bpp.bmp"},
    {"rle_bmp", "bmp/osm-301x200-8bpp-rle8.bmp"},
    {"png", "pictures/map/osm-300x200.png"},
    {"interlaced_png", "pictures/map/osm-300x200-interlaced.png"},
    {"jpeg", "pictures/map/osm-300x200.jpg"},
    {"progressive_jpeg", "pictures/map/osm-300x200-progressive.jpg"},
    {"tiff_tiled", "pictures/map/osm-300x200-tiled-deflate.tif"},
    {"tiff_strips", "pictures/map/osm-300x200-strips-lzw.tif"},
};

struct TCase {
    TSourceCase Source;
    TStoreKind Store;
};

std::vector<TCase> Cases()
{
    std::vector<TCase> cases;
    for (const TSourceCase& source : kSources)
        for (const TStoreKind store : {TStoreKind::Dir, TStoreKind::Block64, TStoreKind::Solid})
            cases.push_back({source, store});
    return cases;
}

class OutOfMemory : public testing::TestWithParam<TCase> {};

TEST_P(OutOfMemory, EveryFailingAllocationEndsTheRunWithItsMessageAndKeepsTheEarlierMap)
{
    TempDir dir;
    GenerationSettings s;
    s.SourcePath = TestData(GetParam().Source.Fixture);
    s.MapName = "m";
    s.MapCaption = "m";
    s.OutputRoot = dir / "out";
    s.TileWidth = s.TileHeight = 64;
    s.StoreKind = GetParam().Store;
    s.Compression = TCompression::Adaptive;  // both encoders
    TRunHooks hooks;
    hooks.Budget = 64 << 10;  // a few tiles in memory, the rest spilled to the scratch file
    TRunObserver observer;
    RunGeneration(s, observer, 2, hooks);
    const FileSet earlier = VisibleFiles(s.OutputRoot);
    ASSERT_FALSE(earlier.empty());

    int failed = 0;
    for (long nth = 1;; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        std::string outcome;
        FailNthAllocation(nth, kFailingSize);
        try {
            RunGeneration(s, observer, 2, hooks);
        } catch (const std::exception& e) {
            outcome = e.what();
        }
        const long made = DisarmAllocationFailure();
        if (made < nth) {  // no allocation failed: the run must have made the map again
            EXPECT_EQ(outcome, "");
            EXPECT_TRUE(VisibleFiles(s.OutputRoot) == earlier);
            break;
        }
        ++failed;
        // A failure the code may absorb (shrink_to_fit keeps the larger
        // buffer) lets the run go on: then it must make the same map.
        if (!outcome.empty()) {
            EXPECT_EQ(outcome.rfind("Out of memory while ", 0), 0u) << outcome;
        }
        const FileSet now = VisibleFiles(s.OutputRoot);
        EXPECT_TRUE(now == earlier) << FileSetDifference(earlier, now);
        EXPECT_EQ(HiddenEntries(s.OutputRoot), std::vector<std::string>{});
        if (HasFailure())
            break;
    }
    EXPECT_GT(failed, 5);
    RecordProperty("failing_allocations", failed);
}

INSTANTIATE_TEST_SUITE_P(Run, OutOfMemory, testing::ValuesIn(Cases()), [](const auto& info) {
    return std::string(info.param.Source.Name) + "_" + StoreKindName(info.param.Store);
});

// A map read as a source: running out of memory while its tiles are decoded
// ends the re-tiling or the export with its message; it never makes the map
// "damaged" nor a tile of it marked.
TEST(OutOfMemoryMapSource, DecodingATileIsNoDamage)
{
    TempDir dir;
    GenerationSettings made;
    made.SourcePath = TestData("pictures/map/osm-300x200.png");
    made.MapName = "m";
    made.MapCaption = "m";
    made.OutputRoot = dir / "src";
    made.TileWidth = made.TileHeight = 64;
    made.Compression = TCompression::Adaptive;  // tiles of both formats
    TRunObserver observer;
    RunGeneration(made, observer, 2);
    const std::string map = dir / "src/maps/m.map";

    enum class TPath { Retiling, Export, Verify };
    for (const TPath path : {TPath::Retiling, TPath::Export, TPath::Verify}) {
        const bool exporting = path == TPath::Export;
        SCOPED_TRACE(path == TPath::Export ? "export" : path == TPath::Verify ? "verify" : "re-tiling");
        int failed = 0;
        for (long nth = 1;; ++nth) {
            SCOPED_TRACE("allocation " + std::to_string(nth));
            std::string outcome;
            uint64_t damaged = 0;
            FailNthAllocation(nth, kFailingSize);
            try {
                if (path == TPath::Verify) {
                    const TVerifyReport report = VerifyMap(map);
                    damaged = report.FaultCount;
                } else if (exporting) {
                    TExportSettings s;
                    s.MapPath = map;
                    s.OutPath = dir / "picture.png";
                    s.Threads = 2;
                    TExportObserver quiet;
                    damaged = ExportMap(s, quiet).Damage.Count;
                } else {
                    GenerationSettings s = made;
                    s.SourcePath = map;
                    s.MapName = "r";
                    s.OutputRoot = dir / "out";
                    s.TileWidth = 128;  // tiles cut across the map's: its cache is read too
                    RunGeneration(s, observer, 2);
                }
            } catch (const std::exception& e) {
                outcome = e.what();
            }
            const long allocations = DisarmAllocationFailure();
            EXPECT_EQ(damaged, 0u);
            if (allocations < nth) {
                EXPECT_EQ(outcome, "");
                break;
            }
            ++failed;
            if (!outcome.empty()) {
                EXPECT_EQ(outcome.rfind("Out of memory while ", 0), 0u) << outcome;
            }
            if (HasFailure())
                break;
        }
        EXPECT_GT(failed, 5);
    }
}

}  // namespace

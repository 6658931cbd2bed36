// The band schedule hands out every tile once, never leaves the writer
// waiting for a tile nobody will encode, keeps the waiting tiles near its
// budget, and reads a picture of small tiles in few strips. The threaded
// pipeline gives, in order, exactly the tiles a one-by-one cut would.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <new>
#include <ostream>
#include <random>
#include <vector>

#include "encoding/tile_encoder.h"
#include "generation/tile_pipeline.h"
#include "platform/error.h"

namespace {

struct ScheduleCase {
    const char* Name;
    int NW, NH, MaxColumns;
    uint64_t Budget, Guess;
    std::function<uint64_t(int column, int band)> Size;
    int MaxUnits;  // 0: no bound checked
};

void PrintTo(const ScheduleCase& c, std::ostream* os)
{
    *os << c.Name;
}

class BandSchedule : public testing::TestWithParam<ScheduleCase> {};

// One thread plays worker and writer; the writer only takes tiles when the
// schedule says wait, the worst case for memory.
TEST_P(BandSchedule, EveryTileOnceWithoutDeadlockAndNearTheBudget)
{
    const ScheduleCase& c = GetParam();
    TBandSchedule schedule(c.NW, c.NH, c.MaxColumns, c.Budget, c.Guess);
    const int total = c.NW * c.NH;
    std::vector<int> handedOut(static_cast<std::size_t>(total), 0);
    std::map<int, uint64_t> done;
    uint64_t held = 0, peak = 0, largest = 0;
    int writer = 0, units = 0;
    auto takeReady = [&] {
        for (auto it = done.find(writer); it != done.end(); it = done.find(writer)) {
            held -= it->second;
            done.erase(it);
            ++writer;
        }
    };
    for (;;) {
        TBandUnit unit;
        const TBandSchedule::TStep step = schedule.Next(held, writer, unit);
        if (step == TBandSchedule::TStep::Done)
            break;
        if (step == TBandSchedule::TStep::Wait) {
            ASSERT_TRUE(done.count(writer)) << "the writer waits for tile " << writer << ", which nobody encodes";
            takeReady();
            continue;
        }
        ++units;
        ASSERT_GE(unit.Columns, 1);
        ASSERT_LE(unit.Columns, c.MaxColumns);
        for (int x = unit.First; x < unit.First + unit.Columns; ++x) {
            const int index = x * c.NH + unit.Band;
            ASSERT_TRUE(index >= 0 && index < total) << "unit outside the grid";
            ++handedOut[static_cast<std::size_t>(index)];
            const uint64_t size = c.Size(x, unit.Band);
            largest = std::max(largest, size);
            done[index] = size;
            held += size;
            schedule.Seen(size);
        }
        peak = std::max(peak, held);
    }
    takeReady();
    EXPECT_EQ(writer, total) << "tiles never encoded";
    EXPECT_EQ(std::count(handedOut.begin(), handedOut.end(), 1), total) << "a tile handed out twice or never";
    // A unit is handed out while the budget holds it at the expected size;
    // only tiles larger than expected can go beyond, by one unit.
    EXPECT_LE(peak, c.Budget + largest * static_cast<uint64_t>(c.MaxColumns));
    if (c.MaxUnits) {
        EXPECT_LE(units, c.MaxUnits);
    }
}

uint64_t Noise(int column, int band)
{
    return std::minstd_rand(static_cast<unsigned>(column * 7919 + band + 1))() % 50000 + 1;
}

INSTANTIATE_TEST_SUITE_P(
    Pipeline, BandSchedule,
    testing::Values(
        // The benchmark's map at quality 70: a guessed raw size first, then
        // strips as wide as the band buffer allows.
        ScheduleCase{"small_tiles_few_strips", 84, 63, 75, 32u << 20, 192 * 192 * 3,
                     [](int, int) { return uint64_t{6000}; }, 4 * 63},
        ScheduleCase{"dense_right_half_splits_strips", 20, 10, 20, 200000, 1000,
                     [](int x, int) { return uint64_t{x < 10 ? 1000u : 20000u}; }, 0},
        ScheduleCase{"denser_lower_rows", 12, 16, 12, 100000, 500,
                     [](int, int y) { return uint64_t{y < 8 ? 500u : 9000u}; }, 0},
        ScheduleCase{"budget_below_one_tile", 5, 4, 5, 10, 100, [](int, int) { return uint64_t{100}; }, 0},
        ScheduleCase{"one_band", 30, 1, 8, 1000, 100, [](int, int) { return uint64_t{90}; }, 0},
        ScheduleCase{"one_column", 1, 30, 8, 1000, 100, [](int, int) { return uint64_t{90}; }, 0},
        ScheduleCase{"noise", 40, 25, 16, 300000, 10000, Noise, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// A picture computed from its coordinates; bands listed in FailingBand fail.
class TPatternSource final : public TTileSource {
public:
    TPatternSource(int width, int height) : FWidth(width), FHeight(height) {}
    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    void ReadRect(int left, int top, int width, int height, uint8_t* out, std::size_t stride) const override
    {
        if (top == FailingTop) {
            if (OutOfMemory)
                throw std::bad_alloc();
            throw Exception("cannot read row " + std::to_string(top));
        }
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = out + stride * y + 3 * x;
                const int px = left + x, py = top + y;
                p[0] = static_cast<uint8_t>(px * 3 + py);
                p[1] = static_cast<uint8_t>((px ^ py) * 5);
                p[2] = static_cast<uint8_t>(px * py / 7);
            }
    }
    int FailingTop = -1;
    bool OutOfMemory = false;  // the failing band meets std::bad_alloc

private:
    int FWidth, FHeight;
};

struct PipelineCase {
    TCompression Compression;
    uint64_t Budget;
    int Threads;
};

void PrintTo(const PipelineCase& c, std::ostream* os)
{
    *os << "compression " << static_cast<int>(c.Compression) << ", budget " << c.Budget << ", threads " << c.Threads;
}

class Pipeline : public testing::TestWithParam<PipelineCase> {};

TEST_P(Pipeline, GivesTheTilesOfAOneByOneCutInOrder)
{
    const PipelineCase& c = GetParam();
    const TPatternSource source(64 * 6 + 10, 64 * 4 + 3);  // 7 x 5 tiles, black at two edges
    GenerationSettings s;
    s.TileWidth = s.TileHeight = 64;
    s.Compression = c.Compression;
    TRunObserver observer;
    const int nw = 7, nh = 5;
    TTileEncoder reference(c.Compression);
    TTilePipeline pipeline(source, s, nw, nh, c.Threads, observer, c.Budget);
    for (int i = 0; i < nw * nh; ++i) {
        TBitmap tile(64, 64);
        source.CopyRect(i / nh * 64, i % nh * 64, tile);
        TMemoryStream expected;
        reference.Encode(tile, observer.Quality(), expected);
        const TEncodedTile got = pipeline.Take(i);
        ASSERT_EQ(std::vector<uint8_t>(got.Bytes.Data(), got.Bytes.Data() + got.Bytes.Size()),
                  std::vector<uint8_t>(expected.Data(), expected.Data() + expected.Size()))
            << "tile " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Pipeline, Pipeline,
                         testing::Values(PipelineCase{TCompression::JPEG, TTilePipeline::kDefaultBudget, 1},
                                         PipelineCase{TCompression::JPEG, TTilePipeline::kDefaultBudget, 3},
                                         PipelineCase{TCompression::JPEG, 20000, 3},
                                         PipelineCase{TCompression::JPEG, 1, 3},
                                         PipelineCase{TCompression::PNG, 30000, 2},
                                         PipelineCase{TCompression::Adaptive, 1, 2}));

// A band that cannot be read fails its first tile in store order; every tile
// before it still arrives, whatever the budget.
TEST(PipelineFailure, TilesBeforeTheFailingOneArrive)
{
    for (uint64_t budget : {uint64_t{1}, TTilePipeline::kDefaultBudget}) {
        SCOPED_TRACE(budget);
        TPatternSource source(64 * 3, 64 * 4);  // 3 x 4 tiles
        source.FailingTop = 128;               // band 2
        GenerationSettings s;
        s.TileWidth = s.TileHeight = 64;
        s.Compression = TCompression::JPEG;
        TRunObserver observer;
        TTilePipeline pipeline(source, s, 3, 4, 2, observer, budget);
        EXPECT_GT(pipeline.Take(0).Bytes.Size(), 0u);
        EXPECT_GT(pipeline.Take(1).Bytes.Size(), 0u);
        try {
            pipeline.Take(2);
            FAIL() << "no error";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "cannot read row 128");
        }
    }
}

// Running out of memory, in a worker or in the picture's reading, is a
// failure that says what was being done, never a bare "std::bad_alloc".
class OutOfMemoryObserver final : public TRunObserver {
public:
    int Quality() override
    {
        if (++FAsked == 3)
            throw std::bad_alloc();
        return 70;
    }

private:
    std::atomic<int> FAsked{0};
};

TEST(PipelineFailure, OutOfMemorySaysWhatWasBeingDone)
{
    GenerationSettings s;
    s.SourcePath = "pattern.bmp";
    s.TileWidth = s.TileHeight = 64;
    s.Compression = TCompression::JPEG;
    {
        TPatternSource source(64, 64 * 4);  // one column: tiles are encoded in order
        source.FailingTop = 128;
        source.OutOfMemory = true;
        TRunObserver observer;
        TTilePipeline pipeline(source, s, 1, 4, 1, observer);
        pipeline.Take(0);
        pipeline.Take(1);
        try {
            pipeline.Take(2);
            FAIL() << "no error";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Out of memory while reading rows 128 to 191 of \"pattern.bmp\"");
        }
    }
    TPatternSource source(64, 64 * 4);
    OutOfMemoryObserver observer;
    TTilePipeline pipeline(source, s, 1, 4, 1, observer);
    pipeline.Take(0);
    pipeline.Take(1);
    try {
        pipeline.Take(2);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Out of memory while encoding tile 2");
    }
}

#ifndef _WIN32  // a process limit in a forked child
// No worker thread can be started (a process limit, in a child process run
// as "nobody" when the tests run as root, whom the limit does not bind): the
// writer encodes every tile itself, the same bytes in the same order.
TEST(PipelineWithoutThreads, TheWriterEncodesEveryTile)
{
    const TPatternSource source(64 * 3 + 5, 64 * 2);  // 4 x 2 tiles
    GenerationSettings s;
    s.TileWidth = s.TileHeight = 64;
    s.Compression = TCompression::Adaptive;
    TRunObserver observer;
    std::vector<std::vector<uint8_t>> expected;
    {
        TTilePipeline pipeline(source, s, 4, 2, 2, observer);
        ASSERT_EQ(pipeline.Workers(), 2);
        for (int i = 0; i < 8; ++i) {
            const TEncodedTile t = pipeline.Take(i);
            expected.emplace_back(t.Bytes.Data(), t.Bytes.Data() + t.Bytes.Size());
        }
    }
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {  // exit status: 0 as expected, 1 a worker started, 2 other tiles, 3 a failure
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(4);
        const struct rlimit one{1, 1};
        ::setrlimit(RLIMIT_NPROC, &one);
        try {
            TTilePipeline pipeline(source, s, 4, 2, 4, observer);
            if (pipeline.Workers() != 0)
                ::_exit(1);
            for (int i = 0; i < 8; ++i) {
                const TEncodedTile t = pipeline.Take(i);
                if (std::vector<uint8_t>(t.Bytes.Data(), t.Bytes.Data() + t.Bytes.Size()) != expected[i])
                    ::_exit(2);
            }
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a worker started, 2: other tiles, 3: a failure, 4: no user nobody";
}
#endif

}  // namespace

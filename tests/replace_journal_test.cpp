// A map replaced in place is never lost: a run killed at any moment of the
// test hook (generation/test_hook.h) leaves either a whole map, the earlier or
// the new, or a journal with which the next run of the map completes the
// replacement before anything else, also when the run's source is the map
// itself (re-tiling in place), whose descriptor is then missing.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "generation/map_replace.h"
#include "maps/verify.h"
#include "platform/file_status.h"
#include "stores/storage.h"
#include "support/map_files.h"
#include "support/map_support.h"
#include "support/process_support.h"
#include "support/test_support.h"

namespace {

FileSet MapFilesOf(const std::string& root)
{
    FileSet files;
    for (auto& f : VisibleFiles(root))
        if (f.first == "maps/m.map" || f.first.rfind("data/m/", 0) == 0 || f.first == "marks/m.txt" ||
            f.first == "points/m.txt")
            files.push_back(std::move(f));
    return files;
}

const char* const kPoints[] = {"locked",       "tile",         "completed", "descriptor-removed",
                               "store-placed", "lists-placed", "placed"};

// What a kill at each point leaves at once.
enum class Left { Earlier, New, Journal };

Left LeftAt(const std::string& point)
{
    if (point == "placed")
        return Left::New;
    if (point == "descriptor-removed" || point == "store-placed" || point == "lists-placed")
        return Left::Journal;
    return Left::Earlier;
}

struct JournalCase {
    TStoreKind Kind;
    const char* Point;
    bool InPlace;  // the source is the map itself; else a picture over an earlier map
};

std::string CaseName(const testing::TestParamInfo<JournalCase>& info)
{
    std::string name = std::string(StoreKindName(info.param.Kind)) + "_" + info.param.Point +
                       (info.param.InPlace ? "_in_place" : "_over_earlier");
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

class ReplaceJournal : public testing::TestWithParam<JournalCase> {
public:
    static void SetUpTestSuite()
    {
        Shared = std::make_unique<TempDir>();
        TBitmap earlier(200, 130);
        TBitmap picture(300, 260);
        for (TBitmap* b : {&earlier, &picture})
            for (int y = 0; y < b->Height(); ++y)
                for (int x = 0; x < b->Width(); ++x) {
                    uint8_t* p = b->Data() + b->Stride() * static_cast<std::size_t>(y) + 3 * x;
                    p[0] = static_cast<uint8_t>(x * 7 + y);
                    p[1] = static_cast<uint8_t>(y * 5 + (b == &picture ? 90 : 0));
                    p[2] = static_cast<uint8_t>(x ^ y);
                }
        WriteBmp24(earlier, *Shared / "earlier.bmp");
        WriteBmp24(picture, *Shared / "picture.bmp");
        WriteFileBytes(*Shared / "w.txt", {'o', 'l', 'd', ':', '1', ',', '2'});
        WriteFileBytes(*Shared / "p.txt", {'o', 'l', 'd', ':', '3', ',', '4'});
    }
    static void TearDownTestSuite() { Shared.reset(); }

    static std::vector<std::string> Args(const std::string& source, const std::string& out, TStoreKind kind, int tile)
    {
        return {"generate",      source, "--name", "m", "--out", out, "--store", StoreKindName(kind), "--compression",
                "png",           "--tile-width", std::to_string(tile), "--tile-height", std::to_string(tile),
                "--threads",     "1",    "--quiet"};
    }

    // The earlier map: 64-pixel tiles, both lists.
    static void MakeEarlier(const std::string& out, TStoreKind kind)
    {
        std::vector<std::string> args = Args(*Shared / "earlier.bmp", out, kind, 64);
        args.insert(args.end(), {"--waymarks", *Shared / "w.txt", "--points", *Shared / "p.txt"});
        const CommandResult r = RunCliWith(args);
        ASSERT_EQ(r.ExitCode, 0) << r.Output;
    }

    // The run under test: 128-pixel tiles, from the map itself or a picture.
    std::vector<std::string> RunArgs(const std::string& out) const
    {
        const std::string source = GetParam().InPlace ? out + "/maps/m.map" : *Shared / "picture.bmp";
        return Args(source, out, GetParam().Kind, 128);
    }

    // The new map as the run makes it without a kill.
    FileSet Reference() const
    {
        const std::string out = Dir / "reference";
        MakeEarlier(out, GetParam().Kind);
        const CommandResult r = RunCliWith(RunArgs(out));
        EXPECT_EQ(r.ExitCode, 0) << r.Output;
        return MapFilesOf(out);
    }

    static std::unique_ptr<TempDir> Shared;
    TempDir Dir;
};

std::unique_ptr<TempDir> ReplaceJournal::Shared;

TEST_P(ReplaceJournal, KilledRunLeavesAWholeMapOrOneTheNextRunCompletes)
{
    const FileSet reference = Reference();
    ASSERT_FALSE(reference.empty());
    const std::string out = Dir / "out";
    MakeEarlier(out, GetParam().Kind);
    const FileSet earlier = MapFilesOf(out);
    ASSERT_FALSE(earlier == reference);

    CliLimits limits;
    limits.StopAt = GetParam().Point;
    {
        CliProcess run(RunArgs(out), limits);
        ASSERT_TRUE(run.WaitStopped()) << "the run did not reach " << GetParam().Point;
        run.Signal(SIGKILL);
        run.Finish();
    }

    const std::string descriptor = out + "/maps/m.map";
    const TVerifyReport report = VerifyMap(descriptor);
    switch (LeftAt(GetParam().Point)) {
    case Left::Earlier:
        EXPECT_TRUE(MapFilesOf(out) == earlier) << FileSetDifference(earlier, MapFilesOf(out));
        EXPECT_TRUE(report.Ok()) << report.Faults.front();
        break;
    case Left::New:
        EXPECT_TRUE(MapFilesOf(out) == reference) << FileSetDifference(reference, MapFilesOf(out));
        EXPECT_TRUE(report.Ok()) << report.Faults.front();
        break;
    case Left::Journal:
        // No descriptor: nothing could be read as a map, and verify says what
        // to do.
        EXPECT_FALSE(PathExists(descriptor));
        ASSERT_FALSE(report.Ok());
        EXPECT_NE(report.Faults.front().find("a run replacing the map was killed (\"" + out +
                                             "/maps/.m.journal\" is left): run that generate again"),
                  std::string::npos)
            << report.Faults.front();
        break;
    }

    // The same run again completes what the killed one began, then makes the
    // map anew: the same map, and nothing hidden left.
    const CommandResult again = RunCliWith(RunArgs(out));
    ASSERT_EQ(again.ExitCode, 0) << again.Output;
    EXPECT_TRUE(MapFilesOf(out) == reference) << FileSetDifference(reference, MapFilesOf(out));
    EXPECT_TRUE(VerifyMap(descriptor).Ok());
    EXPECT_EQ(HiddenEntries(out), std::vector<std::string>{});
}

std::vector<JournalCase> Cases()
{
    std::vector<JournalCase> cases;
    for (const TStoreKind kind : {TStoreKind::Dir, TStoreKind::Block64, TStoreKind::Solid})
        for (const char* point : kPoints)
            for (const bool inPlace : {true, false})
                cases.push_back({kind, point, inPlace});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Replace, ReplaceJournal, testing::ValuesIn(Cases()), CaseName);

// A run killed after the new descriptor and store were put in place finds,
// under its journal, the state that any other run of the map completes: a
// run of another picture into the map's name does it too, before its own.
TEST(ReplaceJournalUnit, AnyRunOfTheMapCompletesAnInterruptedReplacement)
{
    TempDir dir;
    const std::string root = dir / "out/";
    std::filesystem::create_directories(root + "data/m");
    std::filesystem::create_directories(root + "maps");
    std::filesystem::create_directories(root + "marks");
    WriteFileBytes(root + "data/m/0.png", {'o'});
    WriteFileBytes(root + "maps/m.map", {'o'});
    WriteFileBytes(root + "marks/m.txt", {'o'});
    // Killed with the earlier descriptor removed, nothing else moved.
    const std::string temp = ".m.999999.tmp";
    std::filesystem::create_directories(root + "data/" + temp);
    WriteFileBytes(root + "data/" + temp + "/0.png", {'n'});
    WriteFileBytes(root + "maps/" + temp, {'n'});
    std::filesystem::remove(root + "maps/m.map");
    TFileStatus st;
    ASSERT_TRUE(LinkStatus(root + "data/" + temp, st));
    const std::string journal = "tessellor map replacement\ntemp=" + temp + "\nlists=m.txt\nstore=" +
                                std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) +
                                "\nwaymarks=0\npoints=0\nend\n";
    WriteFileBytes(root + "maps/.m.journal", std::vector<uint8_t>(journal.begin(), journal.end()));

    FinishInterruptedReplacement(root + "maps/m.map");
    EXPECT_EQ(ReadFileText(root + "maps/m.map"), "n");
    EXPECT_EQ(ReadFileText(root + "data/m/0.png"), "n");
    EXPECT_FALSE(PathExists(root + "marks/m.txt")) << "a list not saved by the run stays";
    EXPECT_EQ(HiddenEntries(root), std::vector<std::string>{});
}

// A journal cut short was being written when the run was killed: nothing had
// moved, so the earlier map stands and the new files go as leftovers.
TEST(ReplaceJournalUnit, AJournalCutShortLeavesTheEarlierMap)
{
    TempDir dir;
    const std::string root = dir / "out/";
    std::filesystem::create_directories(root + "data/m");
    std::filesystem::create_directories(root + "maps");
    WriteFileBytes(root + "data/m/0.png", {'o'});
    WriteFileBytes(root + "maps/m.map", {'o'});
    const std::string temp = ".m.999999.tmp";
    std::filesystem::create_directories(root + "data/" + temp);
    WriteFileBytes(root + "data/" + temp + "/0.png", {'n'});
    WriteFileBytes(root + "maps/" + temp, {'n'});
    const std::string journal = "tessellor map replacement\ntemp=" + temp + "\nlists=m.txt\n";
    WriteFileBytes(root + "maps/.m.journal", std::vector<uint8_t>(journal.begin(), journal.end()));
    {
        TMapReplacement map(root, "m", "txt");
        EXPECT_TRUE(map.EarlierMapExists());
    }
    EXPECT_EQ(ReadFileText(root + "maps/m.map"), "o");
    EXPECT_EQ(ReadFileText(root + "data/m/0.png"), "o");
    EXPECT_EQ(HiddenEntries(root), std::vector<std::string>{});
}

#ifndef _WIN32  // a link made by the test
// A link at the journal's name is no journal: removed as a link, what it
// points to never read or touched, the map as it was.
TEST(ReplaceJournalUnit, ALinkAtTheJournalsNameIsRemovedNotFollowed)
{
    TempDir dir;
    const std::string root = dir / "out/";
    std::filesystem::create_directories(root + "data/m");
    std::filesystem::create_directories(root + "maps");
    WriteFileBytes(root + "data/m/0.png", {'o'});
    WriteFileBytes(root + "maps/m.map", {'o'});
    WriteFileBytes(dir / "target", {'t'});
    std::filesystem::create_symlink(dir / "target", root + "maps/.m.journal");
    {
        TMapReplacement map(root, "m", "txt");
    }
    EXPECT_FALSE(std::filesystem::is_symlink(root + "maps/.m.journal"));
    EXPECT_EQ(ReadFileText(dir / "target"), "t");
    EXPECT_EQ(ReadFileText(root + "maps/m.map"), "o");
    EXPECT_EQ(HiddenEntries(root), std::vector<std::string>{});
}
#endif

}  // namespace

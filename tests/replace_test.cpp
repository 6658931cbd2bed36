// A map is replaced whole or not at all. Each case runs tessellor-cli over an
// earlier map of the same name (or none) and goes wrong in its own way: a
// mistyped source, a failure or a stop after some tiles, SIGKILL at the
// moments of the test hook (generation/test_hook.h) up to the last rename,
// two runs at once. What is left is checked against the earlier map's bytes
// and the bytes of the same run without the fault, and with VerifyMap.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#ifndef _WIN32
#include <sys/mount.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "generation/map_replace.h"
#include "maps/verify.h"
#include "stores/storage.h"
#include "stores/store_reader.h"
#include "support/map_files.h"
#include "support/map_support.h"
#include "support/process_support.h"
#include "support/test_support.h"

namespace {

// The files of map `name` under `root`: descriptor, store, lists.
FileSet MapFiles(const std::string& root, const std::string& name)
{
    FileSet files;
    for (auto& f : VisibleFiles(root))
        if (f.first == "maps/" + name + ".map" || f.first.rfind("data/" + name + "/", 0) == 0 ||
            f.first == "marks/" + name + ".txt" || f.first == "points/" + name + ".txt")
            files.push_back(std::move(f));
    return files;
}

// Tiles a finished or stopped store holds, read from its files.
int StoredCount(TStoreKind kind, const std::string& folder)
{
    switch (kind) {
    case TStoreKind::Dir: {
        int n = 0;
        while (PathExists(folder + std::to_string(n) + ".png"))
            ++n;
        return n;
    }
    case TStoreKind::Block64: {
        int n = 0;
        for (int b = 0; PathExists(folder + std::to_string(b) + ".blk"); ++b) {
            const std::vector<uint8_t> block = ReadFileBytes(folder + std::to_string(b) + ".blk");
            for (std::size_t i = 0; i < kBlockTiles && block.size() >= kBlockHeaderSize; ++i)
                n += ReadLe32(block, i * 8 + 4) != 0 ? 1 : 0;
        }
        return n;
    }
    case TStoreKind::Solid:
        return static_cast<int>(ReadFileBytes(folder + "solid.idx").size() / kTileEntrySize);
    }
    return 0;
}

// A picture of random colours, one per cell: tiles that differ and take a
// moment to encode as PNG.
TBitmap Noise(int width, int height, uint32_t seed, int cell = 4)
{
    TBitmap picture(width, height);
    uint32_t state = seed;
    for (int y = 0; y < height; y += cell)
        for (int x = 0; x < width; x += cell) {
            state = state * 1664525u + 1013904223u;
            FillRect(picture, x, y, std::min(x + cell, width), std::min(y + cell, height),
                     static_cast<uint8_t>(state >> 24), static_cast<uint8_t>(state >> 16),
                     static_cast<uint8_t>(state >> 8));
        }
    return picture;
}

std::string Text(const FileSet& files, const std::string& name)
{
    for (const auto& f : files)
        if (f.first == name)
            return std::string(f.second.begin(), f.second.end());
    return "";
}

// What the map's folders hold afterwards.
enum class Left {
    Earlier,  // the earlier map, byte for byte; verify accepts it
    New,      // the new map, the same bytes as a run without the fault
    Partial,  // the new map with the tiles stored before the fault: verify names what is missing
    NoMap,    // no descriptor: nothing verify could take for a map
};

class MapReplace;

struct ReplaceCase {
    const char* Name;
    TStoreKind Kind;
    bool Earlier;  // a map of the name is there before
    // Runs the program the faulty way and returns how it ended.
    std::function<CommandResult(MapReplace&)> Fault;
    Left Expected;
    int ExitCode;
    std::string Message;  // the output holds it; "@" stands for the output folder
    bool Killed;          // the run was killed: it may leave hidden files for the next run
};

class MapReplace : public testing::TestWithParam<ReplaceCase> {
public:
    static constexpr int kTiles = 256;  // the new map's: a column of 64 x 64 tiles

    static void SetUpTestSuite()
    {
        Shared = std::make_unique<TempDir>();
        WriteBmp24(Noise(64, 64 * kTiles, 5), *Shared / "new.bmp");
        WriteBmp24(Noise(128, 128, 9), *Shared / "earlier.bmp");
        WriteFileBytes(*Shared / "w1.txt", {'o', 'l', 'd', ':', '1', ',', '2'});
        WriteFileBytes(*Shared / "p1.txt", {'o', 'l', 'd', ':', '3', ',', '4'});
        WriteFileBytes(*Shared / "w2.txt", {'n', 'e', 'w', ':', '5', ',', '6'});
    }
    static void TearDownTestSuite() { Shared.reset(); }

    // The new map as a run without a fault makes it, once per store kind.
    static const FileSet& Reference(TStoreKind kind)
    {
        static FileSet made[3];
        FileSet& files = made[static_cast<int>(kind)];
        if (files.empty()) {
            const std::string root = *Shared / ("reference-" + std::string(StoreKindName(kind)));
            const CommandResult r = RunCliWith(Args(*Shared / "new.bmp", root, kind, "m", *Shared / "w2.txt", ""));
            EXPECT_EQ(r.ExitCode, 0) << r.Output;
            files = MapFiles(root, "m");
        }
        return files;
    }

    static std::vector<std::string> Args(const std::string& source, const std::string& out, TStoreKind kind,
                                         const std::string& name, const std::string& waymarks,
                                         const std::string& points)
    {
        std::vector<std::string> args{"generate", source, "--name", name, "--out", out, "--store",
                                      StoreKindName(kind), "--compression", "png", "--tile-width", "64",
                                      "--tile-height", "64", "--threads", "1", "--quiet"};
        for (const auto& [option, file] : {std::pair{"--waymarks", waymarks}, std::pair{"--points", points}})
            if (!file.empty()) {
                args.push_back(option);
                args.push_back(file);
            }
        return args;
    }

    // The run under test: the new picture, its waymarks, no points.
    std::vector<std::string> NewArgs() const { return Args(Source, Out, GetParam().Kind, "m", *Shared / "w2.txt", ""); }

    // Starts the new run stopped at `point` of the test hook.
    std::unique_ptr<CliProcess> StartStopped(const std::string& point) const
    {
        CliLimits limits;
        limits.StopAt = point;
        auto run = std::make_unique<CliProcess>(NewArgs(), limits);
        EXPECT_TRUE(run->WaitStopped()) << "the run did not reach \"" << point << "\"";
        return run;
    }

    static std::unique_ptr<TempDir> Shared;
    TempDir Dir;
    const std::string Out = Dir / "out";
    const std::string Source = Dir / "new.bmp";  // a copy: some cases change it

protected:
    void SetUp() override
    {
        std::filesystem::copy_file(*Shared / "new.bmp", Source);
        const TStoreKind other = GetParam().Kind == TStoreKind::Solid ? TStoreKind::Dir : TStoreKind::Solid;
        ASSERT_EQ(RunCliWith(Args(*Shared / "earlier.bmp", Out, other, "other", *Shared / "w1.txt", "")).ExitCode, 0);
        if (GetParam().Earlier) {
            const CommandResult r = RunCliWith(
                Args(*Shared / "earlier.bmp", Out, GetParam().Kind, "m", *Shared / "w1.txt", *Shared / "p1.txt"));
            ASSERT_EQ(r.ExitCode, 0) << r.Output;
        }
        Earlier = MapFiles(Out, "m");
        Other = MapFiles(Out, "other");
        ASSERT_EQ(Earlier.empty(), !GetParam().Earlier);
    }

    FileSet Earlier;
    FileSet Other;
};

std::unique_ptr<TempDir> MapReplace::Shared;

TEST_P(MapReplace, LeavesOneWholeMap)
{
    const ReplaceCase c = GetParam();
    const FileSet& reference = Reference(c.Kind);
    ASSERT_FALSE(reference.empty());

    const CommandResult r = c.Fault(*this);
    EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Output;
    std::string message = c.Message;
    for (std::size_t at; (at = message.find('@')) != std::string::npos;)
        message.replace(at, 1, Out);
    EXPECT_NE(r.Output.find(message), std::string::npos) << "no \"" << message << "\" in: " << r.Output;

    const FileSet now = MapFiles(Out, "m");
    const std::string descriptor = Out + "/maps/m.map";
    const TVerifyReport report = VerifyMap(descriptor);
    switch (c.Expected) {
    case Left::Earlier:
        EXPECT_TRUE(now == Earlier) << "the earlier map changed:" << FileSetDifference(Earlier, now);
        EXPECT_TRUE(report.Ok()) << report.Faults.front();
        break;
    case Left::New:
        EXPECT_TRUE(now == reference) << "not the new map:" << FileSetDifference(reference, now);
        EXPECT_TRUE(report.Ok()) << report.Faults.front();
        EXPECT_EQ(report.Tiles, kTiles);
        break;
    case Left::Partial: {
        // The descriptor and lists of the new run, its store complete for the
        // tiles stored, those tiles as the run without a fault made them.
        EXPECT_EQ(Text(now, "maps/m.map"), Text(reference, "maps/m.map"));
        EXPECT_EQ(Text(now, "marks/m.txt"), "new:5,6");
        EXPECT_EQ(Text(now, "points/m.txt"), "") << "the earlier point list remains";
        const std::string folder = Out + "/data/m/";
        const int stored = StoredCount(c.Kind, folder);
        EXPECT_GE(stored, 1);
        EXPECT_LT(stored, kTiles);
        const TStoreIndex index = ReadStoreIndex(c.Kind, folder, stored);
        EXPECT_TRUE(index.Faults.empty()) << index.Faults.front();
        const std::string referenceRoot = *Shared / ("reference-" + std::string(StoreKindName(c.Kind)) + "/");
        auto expected = ReadStoredTiles(c.Kind, referenceRoot + "data/m/", kTiles);
        expected.resize(static_cast<std::size_t>(std::max(stored, 0)));
        EXPECT_TRUE(ReadStoredTiles(c.Kind, folder, stored) == expected);
        EXPECT_FALSE(report.Ok()) << "verify accepts a map of " << stored << " tiles";
        break;
    }
    case Left::NoMap:
        EXPECT_FALSE(PathExists(descriptor));
        EXPECT_FALSE(report.Ok());
        break;
    }
    EXPECT_TRUE(MapFiles(Out, "other") == Other) << "another map changed:" << FileSetDifference(Other, MapFiles(Out, "other"));

    if (!c.Killed) {
        EXPECT_EQ(HiddenEntries(Out), std::vector<std::string>{}) << "the run left files behind";
        return;
    }
    // The next run removes what the killed one left, and makes the map.
    const CommandResult rerun = RunCliWith(NewArgs());
    ASSERT_EQ(rerun.ExitCode, 0) << rerun.Output;
    EXPECT_EQ(HiddenEntries(Out), std::vector<std::string>{});
    EXPECT_TRUE(MapFiles(Out, "m") == reference) << FileSetDifference(reference, MapFiles(Out, "m"));
}

// ---- the faults ----

CommandResult MissingSource(MapReplace& t)
{
    std::vector<std::string> args = t.NewArgs();
    args[1] = t.Dir / "new.bpm";
    return RunCliWith(args);
}

CommandResult InvalidSource(MapReplace& t)
{
    // A BMP by its first bytes whose header is broken.
    std::vector<uint8_t> bytes(100, 'x');
    bytes[0] = 'B';
    bytes[1] = 'M';
    WriteFileBytes(t.Source, bytes);
    return RunCliWith(t.NewArgs());
}

// The source shrinks once the first tile is stored: the tiles read before
// are stored, the next band fails.
CommandResult FailsAfterTiles(MapReplace& t)
{
    auto run = t.StartStopped("tile");
    std::filesystem::resize_file(t.Source, std::filesystem::file_size(t.Source) / 2);
    run->Signal(SIGCONT);
    return run->Finish();
}

// SIGTERM reaches the stopped run, which takes it as soon as it goes on.
std::function<CommandResult(MapReplace&)> StoppedAt(const char* point)
{
    return [point](MapReplace& t) {
        auto run = t.StartStopped(point);
        run->Signal(SIGTERM);
        run->Signal(SIGCONT);
        return run->Finish();
    };
}

std::function<CommandResult(MapReplace&)> KilledAt(const char* point)
{
    return [point](MapReplace& t) {
        auto run = t.StartStopped(point);
        run->Signal(SIGKILL);
        return run->Finish();
    };
}

// A second run of the map while the first is at work fails at once, naming
// the first; a run of another map in the same folder goes ahead.
CommandResult TwoRunsAtOnce(MapReplace& t)
{
    auto first = t.StartStopped("tile");
    const CommandResult second = RunCliWith(t.NewArgs());
    EXPECT_EQ(second.ExitCode, 1) << second.Output;
    EXPECT_EQ(second.Output, "tessellor-cli: Another run (process " + std::to_string(first->Pid()) +
                                 ") is writing the map \"" + t.Out + "/maps/m.map\"; try again when it has finished\n");
    const CommandResult other = RunCliWith(MapReplace::Args(*MapReplace::Shared / "earlier.bmp", t.Out,
                                                            t.GetParam().Kind == TStoreKind::Solid ? TStoreKind::Dir
                                                                                                   : TStoreKind::Solid,
                                                            "other", *MapReplace::Shared / "w1.txt", ""));
    EXPECT_EQ(other.ExitCode, 0) << other.Output;
    first->Signal(SIGCONT);
    return first->Finish();
}

const char* const kKept = "the earlier map \"@/maps/m.map\" was kept as it was";

std::vector<ReplaceCase> Cases()
{
    std::vector<ReplaceCase> cases;
    for (const TStoreKind kind : {TStoreKind::Dir, TStoreKind::Block64, TStoreKind::Solid}) {
        const std::string k = StoreKindName(kind);
        auto add = [&](const std::string& name, bool earlier, std::function<CommandResult(MapReplace&)> fault,
                       Left left, int exitCode, std::string message, bool killed = false) {
            // The names outlive the table: gtest keeps them.
            static std::vector<std::unique_ptr<std::string>> names;
            names.push_back(std::make_unique<std::string>(name + "_" + k));
            cases.push_back({names.back()->c_str(), kind, earlier, std::move(fault), left, exitCode,
                             std::move(message), killed});
        };
        add("missing_source_over_earlier", true, MissingSource, Left::Earlier, 1, "Cannot open file");
        add("invalid_source_over_earlier", true, InvalidSource, Left::Earlier, 1, "Bitmap image is not valid");
        add("fails_after_tiles", false, FailsAfterTiles, Left::Partial, 1, "changed during the run");
        add("fails_after_tiles_over_earlier", true, FailsAfterTiles, Left::Earlier, 1,
            "changed during the run; " + std::string(kKept));
        add("stopped_after_tiles", false, StoppedAt("tile"), Left::Partial, 143,
            "Interrupted: the store holds the first ");
        add("stopped_after_tiles_over_earlier", true, StoppedAt("tile"), Left::Earlier, 143,
            std::string(kKept) + "; this run's files were removed.");
        add("stopped_before_tiles", false, StoppedAt("locked"), Left::NoMap, 143,
            "Interrupted before the first tile: nothing was written.");
        // A stop that comes once the tiles are stored still counts: exit 143,
        // and the map, complete, is in place.
        add("stopped_while_completing", true, StoppedAt("completed"), Left::New, 143,
            "Interrupted after the last tile: the map @/maps/m.map is complete.");
        add("two_runs_at_once", true, TwoRunsAtOnce, Left::New, 0, "");
        // Killed: before the earlier descriptor goes the earlier map stands;
        // after the new one is in place, the new; in between there is no
        // descriptor, so no map verify could take for one.
        const struct {
            const char* Point;
            Left WithEarlier, WithoutEarlier;
        } kills[] = {{"locked", Left::Earlier, Left::NoMap},        {"tile", Left::Earlier, Left::NoMap},
                     {"completed", Left::Earlier, Left::NoMap},     {"descriptor-removed", Left::NoMap, Left::NoMap},
                     {"store-placed", Left::NoMap, Left::NoMap},    {"lists-placed", Left::NoMap, Left::NoMap},
                     {"placed", Left::New, Left::New}};
        for (const auto& kill : kills) {
            // Every point for block64; for the others, those where the store moves.
            const std::string point = kill.Point;
            if (kind != TStoreKind::Block64 && point != "tile" && point != "store-placed" && point != "placed")
                continue;
            std::string name = "killed_at_" + point;
            std::replace(name.begin(), name.end(), '-', '_');
            add(name + "_over_earlier", true, KilledAt(kill.Point), kill.WithEarlier, 128 + SIGKILL, "", true);
            if (point != "descriptor-removed")  // nothing to remove without an earlier map
                add(name, false, KilledAt(kill.Point), kill.WithoutEarlier, 128 + SIGKILL, "", true);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Replace, MapReplace, testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- the earlier store put aside where the file system cannot exchange ----

TEST(ReplaceFallback, EarlierStoreIsRenamedAsideThenRemoved)
{
    TempDir dir;
    const std::string root = dir / "out/";
    for (const bool exchange : {true, false}) {
        std::filesystem::create_directories(root + "data/m");
        std::filesystem::create_directories(root + "maps");
        WriteFileBytes(root + "data/m/7.png", {'o'});  // a tile: the store's own, it goes
        WriteFileBytes(root + "maps/m.map", {'o'});
        TMapReplacement map(root, "m", "txt");
        map.SetExchange(exchange);
        EXPECT_TRUE(map.EarlierMapExists());
        map.MakeStoreFolder();
        WriteFileBytes(map.StoreFolder() + "0.png", {'n'});
        WriteFileBytes(map.Descriptor(), {'n'});
        map.PutInPlace(false, false);
        EXPECT_EQ(FolderContents(root + "data/m/").size(), 1u) << "exchange " << exchange;
        EXPECT_EQ(ReadFileText(root + "data/m/0.png"), "n");
        EXPECT_EQ(ReadFileText(root + "maps/m.map"), "n");
        // Only the lock remains until the run lets go of it.
        EXPECT_EQ(HiddenEntries(root), std::vector<std::string>{"maps/.m.lock"});
    }
    EXPECT_EQ(HiddenEntries(root), std::vector<std::string>{});
}

// ---- leftovers of killed runs, the lock ----

// Temporary names of dead runs are removed by the next run of their map and
// only by it: the same names of another map stay.
TEST(ReplaceLeftovers, OnlyTheMapsOwnAreRemoved)
{
    TempDir dir;
    const std::string root = dir / "out/";
    for (const char* folder : {"data", "maps", "marks", "points"})
        std::filesystem::create_directories(root + folder);
    std::filesystem::create_directories(root + "data/.m.123.tmp/x");
    WriteFileBytes(root + "data/.m.123.tmp/x/0.png", {'x'});
    std::filesystem::create_directories(root + "data/.m.77.old");
    WriteFileBytes(root + "maps/.m.4.tmp", {'x'});
    WriteFileBytes(root + "marks/.m.4.tmp", {'x'});
    WriteFileBytes(root + "points/.m.4.tmp", {'x'});
    // Not this map's: another name, or not a run's temporary name at all.
    WriteFileBytes(root + "maps/.m.1.123.tmp", {'x'});  // of the map "m.1"
    WriteFileBytes(root + "maps/.mm.4.tmp", {'x'});
    WriteFileBytes(root + "maps/.m.4x.tmp", {'x'});
    WriteFileBytes(root + "maps/.m..tmp", {'x'});
    WriteFileBytes(root + "maps/m.map", {'x'});
    {
        TMapReplacement map(root, "m", "txt");
        EXPECT_EQ(HiddenEntries(root), (std::vector<std::string>{"maps/.m..tmp", "maps/.m.1.123.tmp", "maps/.m.4x.tmp",
                                                                 "maps/.m.lock", "maps/.mm.4.tmp"}));
    }
    EXPECT_EQ(ReadFileText(root + "maps/m.map"), "x");
}

// The lock is taken by one run of a map at a time, in this process as in
// others, and is let go with the run.
TEST(ReplaceLock, OneRunOfAMapAtATime)
{
    TempDir dir;
    const std::string root = dir / "out/";
    {
        TMapReplacement first(root, "m", "txt");
        try {
            TMapReplacement second(root, "m", "txt");
            FAIL() << "a second run of the map started";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), "Another run (process " + std::to_string(::getpid()) +
                                                 ") is writing the map \"" + root +
                                                 "maps/m.map\"; try again when it has finished");
        }
        TMapReplacement other(root, "n", "txt");  // another map: no conflict
    }
    TMapReplacement again(root, "m", "txt");
}

#ifndef _WIN32  // a link made by the test
// Removing a map takes exactly its files: the descriptor, the store's own
// files and folder, the two lists. Another map, a file the user put in the
// store folder, and whatever a link there points to stay; a run of the map
// in progress refuses the removal.
TEST(RemoveMap, TakesOnlyTheMapsOwnFiles)
{
    TempDir dir;
    const std::string root = dir / "out/";
    const std::string outside = dir / "outside/";
    std::filesystem::create_directories(outside);
    WriteFileBytes(outside + "0.png", {'o'});
    for (const char* folder : {"data/m", "data/mm", "data/l", "maps", "marks", "points"})
        std::filesystem::create_directories(root + folder);
    for (const char* file : {"data/m/0.png", "data/m/1.png", "maps/m.map", "marks/m.txt", "points/m.txt",
                             "data/mm/0.png", "maps/mm.map", "marks/mm.txt", "maps/m.map.bak", "marks/m.dat",
                             "maps/l.map"})
        WriteFileBytes(root + file, {'x'});
    // A link as the store folder of "l": the link goes, its target stays.
    std::filesystem::remove(root + "data/l");
    std::filesystem::create_directory_symlink(outside, root + "data/l");

    RemoveMap(root, "m", "txt");
    RemoveMap(root, "l", "txt");
    EXPECT_EQ(VisibleFiles(root).size(), 5u);
    for (const char* file : {"data/mm/0.png", "maps/mm.map", "marks/mm.txt", "maps/m.map.bak", "marks/m.dat"})
        EXPECT_TRUE(PathExists(root + file)) << file;
    for (const char* gone : {"data/m", "maps/m.map", "marks/m.txt", "points/m.txt", "data/l", "maps/l.map"})
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(root + gone))) << gone;
    EXPECT_EQ(ReadFileText(outside + "0.png"), "o");
    EXPECT_EQ(HiddenEntries(root), std::vector<std::string>{});

    // A file of the user's in the store folder keeps it; the store's go.
    std::filesystem::create_directories(root + "data/k");
    WriteFileBytes(root + "data/k/0.png", {'x'});
    WriteFileBytes(root + "data/k/notes.txt", {'n'});
    WriteFileBytes(root + "maps/k.map", {'x'});
    RemoveMap(root, "k", "txt");
    EXPECT_FALSE(PathExists(root + "data/k/0.png"));
    EXPECT_EQ(ReadFileText(root + "data/k/notes.txt"), "n");
    EXPECT_FALSE(PathExists(root + "maps/k.map"));

    // Nothing of the map there, or not even the folders: nothing to do.
    RemoveMap(root, "none", "txt");
    RemoveMap(dir / "nowhere/", "m", "txt");

    WriteFileBytes(root + "maps/mm.map", {'x'});
    {
        TMapReplacement run(root, "mm", "txt");
        EXPECT_THROW(RemoveMap(root, "mm", "txt"), std::exception);
    }
    EXPECT_TRUE(PathExists(root + "maps/mm.map"));
    for (const char* bad : {"", ".m", "../m"})
        EXPECT_THROW(RemoveMap(root, bad, "txt"), std::exception) << bad;
}

#endif

// A lock file whose holder died (SIGKILL leaves the file): the lock itself is
// gone with the process, and the next run takes it.
TEST(ReplaceLock, ALockFileLeftByADeadRunIsTakenOver)
{
    TempDir dir;
    const std::string root = dir / "out/";
    std::filesystem::create_directories(root + "maps");
    WriteFileBytes(root + "maps/.m.lock", {'9', '9', '\n'});
    {
        TMapReplacement map(root, "m", "txt");
        EXPECT_EQ(ReadFileText(root + "maps/.m.lock"), std::to_string(::getpid()) + "\n");
    }
    EXPECT_FALSE(PathExists(root + "maps/.m.lock"));
}

// ---- a full file system ----

#ifndef _WIN32  // a tmpfs mounted by the test
// A small tmpfs of its own, when this process may mount one.
class TmpfsDir {
public:
    explicit TmpfsDir(std::size_t bytes)
    {
        if (::mount("tmpfs", Dir.Path().c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0)
            FMounted = true;
        else
            Error = std::strerror(errno);
    }
    ~TmpfsDir()
    {
        if (FMounted)
            ::umount2(Dir.Path().c_str(), MNT_DETACH);
    }
    bool Mounted() const { return FMounted; }
    TempDir Dir;
    std::string Error;

private:
    bool FMounted = false;
};

class ReplaceDiskFull : public testing::TestWithParam<std::pair<TStoreKind, bool>> {};

// The tiles fill the file system: the run fails naming the file and the
// cause. Without an earlier map the map is put in place with the tiles that
// fit, its store complete ("solid" has its index's space from the start);
// with one, the earlier map stays and the partial files go.
TEST_P(ReplaceDiskFull, LeavesAWholeMap)
{
    const auto [kind, earlier] = GetParam();
    TmpfsDir disk(3u << 20);
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.Error << "); the file-size limit tests stand in";
    TempDir pictures;
    constexpr int kTotal = 24 * 16;
    WriteBmp24(Noise(24 * 64, 16 * 64, 3, 1), pictures / "big.bmp");  // PNG tiles of over 12 KB: over 4.7 MB
    WriteBmp24(Noise(128, 128, 4), pictures / "small.bmp");
    const std::string out = disk.Dir / "out";
    auto args = [&](const std::string& source) {
        return std::vector<std::string>{"generate", source, "--name", "m", "--out", out, "--store",
                                        StoreKindName(kind), "--compression", "png", "--tile-width", "64",
                                        "--tile-height", "64", "--quiet"};
    };
    if (earlier) {
        ASSERT_EQ(RunCliWith(args(pictures / "small.bmp")).ExitCode, 0);
    }
    const FileSet before = MapFiles(out, "m");

    const CommandResult r = RunCliWith(args(pictures / "big.bmp"));
    EXPECT_EQ(r.ExitCode, 1) << r.Output;
    EXPECT_NE(r.Output.find("No space left on device"), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find(out + "/data/.m."), std::string::npos) << r.Output;
    EXPECT_EQ(HiddenEntries(out), std::vector<std::string>{});
    const TVerifyReport report = VerifyMap(out + "/maps/m.map");
    if (earlier) {
        EXPECT_NE(r.Output.find("the earlier map \"" + out + "/maps/m.map\" was kept as it was"), std::string::npos)
            << r.Output;
        EXPECT_TRUE(MapFiles(out, "m") == before) << FileSetDifference(before, MapFiles(out, "m"));
        EXPECT_TRUE(report.Ok()) << report.Faults.front();
        return;
    }
    const int stored = StoredCount(kind, out + "/data/m/");
    EXPECT_GT(stored, 10);
    EXPECT_LT(stored, kTotal);
    const TStoreIndex index = ReadStoreIndex(kind, out + "/data/m/", stored);
    EXPECT_TRUE(index.Faults.empty()) << index.Faults.front();
    // verify names where the tiles end.
    ASSERT_FALSE(report.Ok());
    const std::string where = kind == TStoreKind::Dir       ? std::to_string(stored) + ".png"
                              : kind == TStoreKind::Block64 ? std::to_string(stored / kBlockTiles) + ".blk"
                                                            : std::to_string(stored) + " records";
    EXPECT_NE(report.Faults.front().find(where), std::string::npos) << report.Faults.front();
}

INSTANTIATE_TEST_SUITE_P(Replace, ReplaceDiskFull,
                         testing::Values(std::pair{TStoreKind::Dir, false}, std::pair{TStoreKind::Block64, false},
                                         std::pair{TStoreKind::Solid, false}, std::pair{TStoreKind::Solid, true},
                                         std::pair{TStoreKind::Block64, true}),
                         [](const auto& info) {
                             return std::string(StoreKindName(info.param.first)) +
                                    (info.param.second ? "_over_earlier" : "");
                         });

#endif

// ---- an output folder that cannot be written ----

#ifndef _WIN32  // permissions, another user
// As a user who may not write there (as root, the program runs as "nobody";
// root itself may write anywhere): refused naming the folder, nothing made.
TEST(ReplaceFolder, PermissionDeniedNamesTheFolder)
{
    TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    WriteBmp24(Noise(64, 64, 1), dir / "a.bmp");
    std::filesystem::create_directories(dir / "out/maps");
    ASSERT_EQ(::chmod((dir / "out").c_str(), 0555), 0);
    ASSERT_EQ(::chmod((dir / "out/maps").c_str(), 0555), 0);
    CliLimits limits;
    limits.AsNobody = true;
    const CommandResult r = RunCliWith({"generate", dir / "a.bmp", "--out", dir / "out", "--name", "m", "--quiet"},
                                       limits);
    EXPECT_EQ(r.ExitCode, 1) << r.Output;
    EXPECT_EQ(r.Output, "tessellor-cli: Cannot create folder in \"" + dir / "out" + "\". Permission denied\n");
    EXPECT_EQ(FolderContents(dir / "out").size(), 0u);
    EXPECT_FALSE(PathExists(dir / "out/data"));
}

#endif

}  // namespace

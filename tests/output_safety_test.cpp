// The run as someone who can write the output folder would attack it, and as
// a careless user would meet it: links, FIFOs and foreign files where the
// run's own files go, map names that look like the run's hidden names, a
// source that is no file, the source rewritten behind the run's back, a lock
// that cannot be written, a signal while a call blocks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli/console.h"
#include "generation/map_replace.h"
#include "generation/run.h"
#include "maps/verify.h"
#include "platform/error.h"
#include "platform/file_lock.h"
#include "platform/paths.h"
#include "platform/streams.h"
#include "stores/storage.h"
#include "support/map_files.h"
#include "support/map_support.h"
#include "support/process_support.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Every entry under `root` as "path" or "path -> target", sorted: what an
// attacker's target looks like before and after.
std::vector<std::string> Tree(const std::string& root)
{
    std::vector<std::string> entries;
    if (!fs::exists(fs::symlink_status(root)))
        return entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string line = fs::relative(it->path(), root).string();
        if (it->is_symlink())
            line += " -> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            line += " = " + ReadFileText(it->path().string());
        entries.push_back(line);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

struct TOutput {
    TempDir Dir;
    const std::string Source = Dir / "source.bmp";
    const std::string Out = Dir / "out";
    // Stands for whatever the run must never touch: a file and a folder of
    // files outside the output folder (as /etc would be).
    const std::string Victim = Dir / "etc/passwd";
    const std::string VictimFolder = Dir / "etc";

    TOutput()
    {
        WriteBmp24(FlatBitmap(100, 70, 10, 20, 30), Source);
        fs::create_directories(VictimFolder + "/sub");
        WriteFileBytes(Victim, {'r', 'o', 'o', 't'});
        WriteFileBytes(VictimFolder + "/sub/shadow", {'s'});
    }

    CommandResult Generate(const std::vector<std::string>& more = {}, const CliLimits& limits = {}) const
    {
        std::vector<std::string> args = {"generate", Source, "--out", Out, "--name", "m", "--tile-width", "64",
                                         "--tile-height", "64", "--quiet"};
        args.insert(args.end(), more.begin(), more.end());
        return RunCliWith(args, limits);
    }
};

#ifndef _WIN32  // links and named pipes planted by the test
// ---- no link is followed, nothing outside the map is touched ----

struct LinkCase {
    const char* Name;
    std::function<void(const TOutput&)> Plant;
    int ExitCode;
    const char* Message;  // in the output; "" for none
};

class OutputLinks : public testing::TestWithParam<LinkCase> {};

// What was planted is either refused by name or taken for what it is (a link
// removed or replaced as a link), and the files it points to stay as they
// were; a run refused leaves no file of the map and no lock.
TEST_P(OutputLinks, NothingOutsideTheMapChanges)
{
    const LinkCase c = GetParam();
    TOutput o;
    for (const char* folder : {"data", "maps", "marks", "points"})
        fs::create_directories(o.Out + "/" + folder);
    c.Plant(o);
    const std::vector<std::string> victims = Tree(o.VictimFolder);

    WriteFileBytes(o.Dir / "marks.txt", {'a', ':', '1', ',', '2'});
    const CommandResult r = o.Generate({"--waymarks", o.Dir / "marks.txt"});
    EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Output;
    EXPECT_TRUE(Contains(r.Output, c.Message)) << r.Output;
    EXPECT_EQ(Tree(o.VictimFolder), victims);
    if (c.ExitCode == 0) {
        const TVerifyReport report = VerifyMap(o.Out + "/maps/m.map");
        EXPECT_TRUE(report.Ok()) << report.Faults.front();
        EXPECT_EQ(HiddenEntries(o.Out), std::vector<std::string>{});
        EXPECT_EQ(ReadFileText(o.Out + "/marks/m.txt"), "a:1,2");
    } else {
        EXPECT_FALSE(PathExists(o.Out + "/maps/m.map"));
        EXPECT_FALSE(PathExists(o.Out + "/data/m"));
    }
}

std::vector<LinkCase> LinkCases()
{
    const auto link = [](const std::string& target, const std::string& at) { fs::create_symlink(target, at); };
    return {
        {"lock_is_a_link", [=](const TOutput& o) { link(o.Victim, o.Out + "/maps/.m.lock"); }, 1,
         "Cannot use the lock file \""},
        {"lock_is_a_dangling_link", [=](const TOutput& o) { link(o.Dir / "nowhere", o.Out + "/maps/.m.lock"); },
         1, "it is a link; remove it if no run of the map is going on"},
        {"lock_is_a_hard_link", [](const TOutput& o) { fs::create_hard_link(o.Victim, o.Out + "/maps/.m.lock"); },
         1, "it has other names (hard links)"},
        {"lock_is_a_fifo", [](const TOutput& o) { ASSERT_EQ(::mkfifo((o.Out + "/maps/.m.lock").c_str(), 0644), 0); },
         1, "it is not a regular file"},
        {"lock_is_a_folder", [](const TOutput& o) { fs::create_directories(o.Out + "/maps/.m.lock/x"); }, 1,
         "Cannot create file \""},
        // A killed run's leftovers, or what an attacker made look like them.
        {"leftover_store_is_a_link", [=](const TOutput& o) { link(o.VictimFolder, o.Out + "/data/.m.123.tmp"); }, 0,
         ""},
        {"leftover_store_holds_a_link",
         [=](const TOutput& o) {
             fs::create_directories(o.Out + "/data/.m.123.tmp");
             link(o.VictimFolder, o.Out + "/data/.m.123.tmp/0.png");
             link(o.VictimFolder, o.Out + "/data/.m.123.tmp/sub");
         },
         0, ""},
        {"leftover_aside_store_holds_a_link_in_a_folder",
         [=](const TOutput& o) {
             fs::create_directories(o.Out + "/data/.m.9.old/0.blk");
             link(o.VictimFolder, o.Out + "/data/.m.9.old/0.blk/x");
         },
         0, ""},
        {"leftover_descriptor_is_a_link", [=](const TOutput& o) { link(o.Victim, o.Out + "/maps/.m.77.tmp"); }, 0,
         ""},
        // The map's own names.
        {"descriptor_is_a_link", [=](const TOutput& o) { link(o.Victim, o.Out + "/maps/m.map"); }, 0, ""},
        {"list_is_a_link", [=](const TOutput& o) { link(o.Victim, o.Out + "/marks/m.txt"); }, 0, ""},
        {"unsaved_list_is_a_link", [=](const TOutput& o) { link(o.Victim, o.Out + "/points/m.txt"); }, 0, ""},
        {"store_is_a_link", [=](const TOutput& o) { link(o.VictimFolder, o.Out + "/data/m"); }, 0, ""},
    };
}

INSTANTIATE_TEST_SUITE_P(Safety, OutputLinks, testing::ValuesIn(LinkCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// The run's own files are made new, never opened through a name someone put
// there in the meantime: a link at the name of a store file is refused.
TEST(OutputLinksStore, ATileNameTakenByALinkIsRefused)
{
    TempDir dir;
    WriteFileBytes(dir / "victim", {'v'});
    for (const TStoreKind kind : {TStoreKind::Dir, TStoreKind::Block64, TStoreKind::Solid}) {
        SCOPED_TRACE(StoreKindName(kind));
        const std::string folder = dir / (std::string(StoreKindName(kind)) + "/");
        fs::create_directories(folder);
        for (const char* name : {"0.png", "0.blk", "solid.dat", "solid.idx"})
            fs::create_symlink(dir / "victim", folder + name);
        try {
            std::unique_ptr<TStorage> store = CreateStorage(kind, folder);
            const uint8_t tile[3] = {1, 2, 3};
            store->AddTile(tile, sizeof tile);
            store->Finish();
            ADD_FAILURE() << "a tile went through a link";
        } catch (const EStreamError& e) {
            EXPECT_TRUE(Contains(e.what(), "Cannot create file \"" + folder)) << e.what();
        }
        EXPECT_EQ(ReadFileText(dir / "victim"), "v");
    }
}

#endif

// ---- map names that the run's hidden names could take ----

// A map named like a run's temporary (".x.123.tmp") would be removed by the
// next run of "x" as its leftover: no map name starts with ".".
TEST(OutputMapName, StartingWithADotIsRefusedBeforeAnythingIsWritten)
{
    for (const char* name : {".x.123.tmp", ".x.5.old", ".x.lock", ".hidden", ".m"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(CheckMapName(name), ESettingError);
        TOutput o;
        const CommandResult r = RunCliWith({"generate", o.Source, "--out", o.Out, "--name", name, "--quiet"});
        EXPECT_EQ(r.ExitCode, 2) << r.Output;
        EXPECT_TRUE(Contains(r.Output, "The map name \"" + std::string(name) + "\" starts with \".\"")) << r.Output;
        EXPECT_FALSE(PathExists(o.Out));
    }
    for (const char* name : {"x.123.tmp", "a.b", "x..", "m."})
        EXPECT_NO_THROW(CheckMapName(name)) << name;
}

// ---- files in the store folder that are not the store's ----

TEST(OutputStoreNames, OnlyWhatAStoreWritesIsTheStores)
{
    for (const char* name : {"0.png", "17.png", "0.blk", "123.blk", "solid.dat", "solid.idx", "4294967295.png"})
        EXPECT_TRUE(IsStoreFileName(name)) << name;
    for (const char* name : {"007.png", "00.blk", ".png", "1.PNG", "1.png.bak", "a1.png", "1.jpg", "solid.dat~",
                             "notes.txt", "source.bmp", "12345678901.png", "-1.png", "1 .png", ""})
        EXPECT_FALSE(IsStoreFileName(name)) << name;
}

struct CarryCase {
    const char* Name;
    TStoreKind Earlier, Now;
};

class OutputForeignFiles : public testing::TestWithParam<CarryCase> {};

// The user's files in data/NAME/ (a note, the source picture, a folder) go
// with the store into the new store folder and are named; the earlier store's
// own files of any kind go.
TEST_P(OutputForeignFiles, AreCarriedIntoTheNewStoreAndNamed)
{
    const CarryCase c = GetParam();
    TOutput o;
    ASSERT_EQ(o.Generate({"--store", StoreKindName(c.Earlier)}).ExitCode, 0);
    const std::string store = o.Out + "/data/m/";
    WriteFileBytes(store + "notes.txt", {'n'});
    WriteFileBytes(store + "007.png", {'z'});
    fs::create_directories(store + "sub");
    WriteFileBytes(store + "sub/a.bmp", {'a'});
    WriteFileBytes(store + "99.png", {'o'});  // a tile name: the store's, goes

    // The note shows with --quiet too; a second run carries them once more.
    for (const bool quiet : {true, false}) {
        std::vector<std::string> args = {"generate", o.Source, "--out", o.Out, "--name", "m", "--tile-width", "64",
                                         "--tile-height", "64", "--store", StoreKindName(c.Now)};
        if (quiet)
            args.push_back("--quiet");
        const CommandResult r = RunCliWith(args);
        ASSERT_EQ(r.ExitCode, 0) << r.Output;
        EXPECT_TRUE(Contains(r.Output, "Kept in the map's store folder, not being the store's: \"" + store +
                                           "007.png\", \"" + store + "notes.txt\", \"" + store + "sub\"\n"))
            << r.Output;
    }
    EXPECT_EQ(ReadFileText(store + "notes.txt"), "n");
    EXPECT_EQ(ReadFileText(store + "007.png"), "z");
    EXPECT_EQ(ReadFileText(store + "sub/a.bmp"), "a");
    EXPECT_FALSE(PathExists(store + "99.png"));
    std::vector<std::string> own;
    for (const auto& f : FolderContents(store))
        if (IsStoreFileName(f.first))
            own.push_back(f.first);
    const std::vector<std::string> expected = c.Now == TStoreKind::Dir ? std::vector<std::string>{"0.png", "1.png",
                                                                                                  "2.png", "3.png"}
                                              : c.Now == TStoreKind::Block64 ? std::vector<std::string>{"0.blk"}
                                                                             : std::vector<std::string>{"solid.dat",
                                                                                                        "solid.idx"};
    EXPECT_EQ(own, expected);
    EXPECT_EQ(HiddenEntries(o.Out), std::vector<std::string>{});
    const TVerifyReport report = VerifyMap(o.Out + "/maps/m.map");
    EXPECT_TRUE(report.Ok()) << report.Faults.front();
}

INSTANTIATE_TEST_SUITE_P(Safety, OutputForeignFiles,
                         testing::Values(CarryCase{"dir_to_dir", TStoreKind::Dir, TStoreKind::Dir},
                                         CarryCase{"dir_to_solid", TStoreKind::Dir, TStoreKind::Solid},
                                         CarryCase{"block64_to_dir", TStoreKind::Block64, TStoreKind::Dir},
                                         CarryCase{"solid_to_block64", TStoreKind::Solid, TStoreKind::Block64}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The window reads the note from the run's result; the store is put aside
// first where the file system cannot exchange, and the user's files still go
// along.
TEST(OutputForeignFilesRun, AreInTheResultWithOrWithoutAnExchange)
{
    for (const bool exchange : {true, false}) {
        SCOPED_TRACE(exchange);
        TempDir dir;
        const std::string root = dir / "out/";
        fs::create_directories(root + "data/m");
        fs::create_directories(root + "maps");
        WriteFileBytes(root + "data/m/0.png", {'o'});
        WriteFileBytes(root + "data/m/readme", {'r'});
        WriteFileBytes(root + "maps/m.map", {'o'});
        {
            TMapReplacement map(root, "m", "txt");
            map.SetExchange(exchange);
            TFileHandle store = map.MakeStoreFolder();
            WriteFileBytes(map.StoreFolder() + "0.png", {'n'});
            WriteFileBytes(map.Descriptor(), {'n'});
            map.PutInPlace(false, false);
            EXPECT_EQ(map.Carried(), std::vector<std::string>{root + "data/m/readme"});
        }
        EXPECT_EQ(ReadFileText(root + "data/m/readme"), "r");
        EXPECT_EQ(ReadFileText(root + "data/m/0.png"), "n");
        EXPECT_EQ(HiddenEntries(root), std::vector<std::string>{});
    }
    TOutput o;
    GenerationSettings s;
    s.SourcePath = o.Source;
    s.OutputRoot = o.Out;
    s.MapName = "m";
    s.MapCaption = "m";
    TRunObserver observer;  // the window's observer, as far as the result goes
    ASSERT_EQ(RunGeneration(s, observer).Carried, std::vector<std::string>{});
    WriteFileBytes(o.Out + "/data/m/readme", {'r'});
    const TRunResult result = RunGeneration(s, observer);
    EXPECT_EQ(result.Carried, std::vector<std::string>{o.Out + "/data/m/readme"});
    EXPECT_EQ(CarriedText(result),
              "Kept in the map's store folder, not being the store's: \"" + o.Out + "/data/m/readme\"");
}

// A run killed while the user's files sat in a temporary store (after the
// exchange, before the earlier store was removed): the next run carries them
// into the map's store folder instead of removing them with the leftover,
// and leaves them there when they cannot go (a name taken).
TEST(OutputForeignFilesLeftover, AreCarriedOutOfAKilledRunsStore)
{
    TOutput o;
    ASSERT_EQ(o.Generate().ExitCode, 0);
    fs::create_directories(o.Out + "/data/.m.4242.tmp");
    WriteFileBytes(o.Out + "/data/.m.4242.tmp/0.blk", {'x'});
    WriteFileBytes(o.Out + "/data/.m.4242.tmp/mine.txt", {'1'});
    WriteFileBytes(o.Out + "/data/.m.4242.tmp/taken.txt", {'2'});
    WriteFileBytes(o.Out + "/data/m/taken.txt", {'3'});
    const CommandResult r = o.Generate();
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(ReadFileText(o.Out + "/data/m/mine.txt"), "1");
    EXPECT_EQ(ReadFileText(o.Out + "/data/m/taken.txt"), "3");
    // The new store's own files: the one in the way was carried as well.
    EXPECT_EQ(HiddenEntries(o.Out), std::vector<std::string>{"data/.m.4242.tmp"});
    EXPECT_EQ(Tree(o.Out + "/data/.m.4242.tmp"), std::vector<std::string>{"taken.txt = 2"});
}

// ---- nothing made before the first tile, no lock left ----

struct EarlyCase {
    std::string Name;
    bool OutExists;  // else not even the output folder is there
    std::function<CommandResult(const TOutput&)> Run;
    int ExitCode;
    const char* Message;
};

class OutputEarlyEnd : public testing::TestWithParam<EarlyCase> {};

// A run that ends before its first tile, whatever ends it, leaves the output
// folder exactly as it was: no empty data/, maps/, marks/ or points/, no lock.
TEST_P(OutputEarlyEnd, LeavesTheOutputFolderAsItWas)
{
    const EarlyCase c = GetParam();
    TOutput o;
    if (c.OutExists)
        fs::create_directories(o.Out + "/maps");
    const std::vector<std::string> before = Tree(o.Out);
    const CommandResult r = c.Run(o);
    EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Output;
    EXPECT_TRUE(Contains(r.Output, c.Message)) << r.Output;
    EXPECT_EQ(PathExists(o.Out), c.OutExists);
    EXPECT_EQ(Tree(o.Out), before);
}

std::vector<EarlyCase> EarlyCases()
{
    // A BMP whose rows end before the first tile's band: refused at the first read.
    const auto cut = [](const TOutput& o) {
        std::vector<uint8_t> bytes = ReadFileBytes(o.Source);
        bytes.resize(200);
        WriteFileBytes(o.Source, bytes);
    };
    const auto stopAt = [](const TOutput& o, const char* point) {
        CliLimits limits;
        limits.StopAt = point;
        CliProcess run({"generate", o.Source, "--out", o.Out, "--name", "m", "--quiet"}, limits);
        EXPECT_TRUE(run.WaitStopped());
        run.Signal(SIGINT);
        run.Signal(SIGCONT);
        return run.Finish();
    };
    std::vector<EarlyCase> cases;
    for (const bool exists : {false, true}) {
        const std::string suffix = exists ? "_in_an_output_folder" : "_without_one";
        cases.push_back({"lock_cannot_be_written" + suffix, exists,
                         [](const TOutput& o) {
                             CliLimits limits;
                             limits.FileSize = 1;  // the process id does not fit: as on a full disk
                             return o.Generate({}, limits);
                         },
                         1, "Cannot write file \""});
        cases.push_back({"source_ends_early" + suffix, exists,
                         [cut](const TOutput& o) {
                             cut(o);
                             return o.Generate();
                         },
                         1, "source.bmp"});
        cases.push_back({"stopped_once_locked" + suffix, exists,
                         [stopAt](const TOutput& o) { return stopAt(o, "locked"); }, 130,
                         "Interrupted before the first tile: nothing was written."});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Safety, OutputEarlyEnd, testing::ValuesIn(EarlyCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

#ifndef _WIN32  // a file-size limit in a forked child, links, named pipes, modes and times, signals
// A lock whose id cannot be written is not left behind, and the next run
// takes the map.
TEST(OutputLock, AFileThatCannotBeWrittenIsRemoved)
{
    TempDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit limit = {1, 1};
        ::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            const TFileHandle folder = OpenFolder(dir.Path());
            TFileLock lock;
            long holder = 0;
            lock.TryLock(folder, ".m.lock", holder);
        } catch (const EStreamError& e) {
            ::_exit(std::string(e.what()) == "Cannot write file \"" + dir / ".m.lock\". File too large" ? 0 : 2);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0) << "the lock's failure was not reported as it should be";
    EXPECT_FALSE(PathExists(dir / ".m.lock"));
}

// A link on the way to one of the map's folders that leads nowhere is named
// by the checks, before anything is written.
TEST(OutputFolders, ADanglingLinkIsNamedBeforeTheRun)
{
    for (const char* folder : {"marks", "data", "maps", "points"}) {
        SCOPED_TRACE(folder);
        TOutput o;
        fs::create_directories(o.Out);
        fs::create_symlink(o.Dir / "gone", o.Out + "/" + folder);
        const std::vector<std::string> before = Tree(o.Out);
        const CommandResult r = o.Generate();
        EXPECT_EQ(r.ExitCode, 1) << r.Output;
        EXPECT_TRUE(Contains(r.Output, "Cannot create folder \"" + o.Out + "/" + folder + "\". \"" + o.Out + "/" +
                                           folder + "\" is a link to \"" + o.Dir / "gone" + "\", which does not exist"))
            << r.Output;
        EXPECT_EQ(Tree(o.Out), before);
    }
    // A link to a folder elsewhere is a folder like any other.
    TOutput o;
    fs::create_directories(o.Out);
    fs::create_directories(o.Dir / "elsewhere");
    fs::create_symlink(o.Dir / "elsewhere", o.Out + "/marks");
    WriteFileBytes(o.Dir / "marks.txt", {'a', ':', '1', ',', '2'});
    ASSERT_EQ(o.Generate({"--waymarks", o.Dir / "marks.txt"}).ExitCode, 0);
    EXPECT_EQ(ReadFileText(o.Dir / "elsewhere/m.txt"), "a:1,2");
}

// ---- sources that are no file ----

// A FIFO would hold open() until a writer comes; a device or folder is no
// picture either. Each is refused at once, by name, and nothing is written.
TEST(OutputSource, ThatIsNoRegularFileIsRefusedAtOnce)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    fs::create_directories(dir / "folder.png");
    const struct {
        std::string Path;
        const char* Kind;
    } cases[] = {{dir / "fifo", "a named pipe (FIFO)"}, {"/dev/null", "a character device"},
                 {dir / "folder.png", "a folder"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        const auto start = std::chrono::steady_clock::now();
        const CommandResult r = RunCliWith({"generate", c.Path, "--out", dir / "out", "--name", "m", "--quiet"});
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "it waited";
        EXPECT_EQ(r.ExitCode, 1) << r.Output;
        EXPECT_EQ(r.Output,
                  "tessellor-cli: Cannot open file \"" + c.Path + "\". It is " + c.Kind + ", not a file\n");
        EXPECT_FALSE(PathExists(dir / "out"));
        try {
            TFileReader reader(c.Path);
            ADD_FAILURE() << "opened";
        } catch (const EStreamError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + c.Path + "\". It is " + c.Kind + ", not a file");
        }
    }
}

// ---- the source rewritten behind the run's back ----

// A rewrite of the same size whose modification time is put back (rsync
// --inplace -t, touch -d) still moves the change time. The kernel's clock for
// file times moves in ticks of a few milliseconds: the test waits one out.
TEST(OutputSourceChange, SameSizeAndTimePutBackIsSeen)
{
    struct TChange {
        const char* Name;
        std::function<void(const std::string&)> Apply;
        bool Changed;
    };
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    const TChange changes[] = {
        {"nothing", [](const std::string&) {}, false},
        {"rewritten_time_put_back",
         [&](const std::string& p) {
             const int fd = ::open(p.c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             EXPECT_EQ(::pwrite(fd, "x", 1, 0), 1);
             ::close(fd);
             ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), old, 0), 0);
         },
         true},
        {"mode_changed", [](const std::string& p) { ASSERT_EQ(::chmod(p.c_str(), 0600), 0); }, true},
    };
    for (const TChange& change : changes) {
        SCOPED_TRACE(change.Name);
        TempDir dir;
        const std::string path = dir / "picture";
        WriteFileBytes(path, {'a', 'b', 'c'});
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
        const TFileReader reader(path);
        const struct stat opened = reader.Status();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        change.Apply(path);
        EXPECT_EQ(reader.ChangedSince(opened), change.Changed);
    }
}

// ---- signals ----

// Ctrl-C while a call blocks: the call returns at once (no SA_RESTART) and the
// stop is seen; a second signal ends the process by its default action.
TEST(OutputSignals, AStopInterruptsABlockedCall)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstallStopHandlers();
        char byte = 0;
        const ssize_t n = ::read(pipeFds[0], &byte, 1);  // no writer writes: blocks until the signal
        ::_exit(n < 0 && errno == EINTR && StopSignal() == SIGINT ? 0 : 1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(::kill(child, SIGINT), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    const pid_t second = ::fork();
    ASSERT_GE(second, 0);
    if (second == 0) {
        InstallStopHandlers();
        ::raise(SIGTERM);
        ::raise(SIGTERM);
        ::_exit(0);
    }
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

#endif

}  // namespace

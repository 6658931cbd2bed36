// Files written for the user outside a map (exported pictures, saved lists):
// what stands at the temporary name or the output (links, FIFOs, leftovers of
// killed runs), the output's mode, names at the folder's limit, an output
// inside the map being exported, and export's messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "maps/export.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/file_status.h"
#include "platform/output_file.h"
#include "points/pointlist.h"
#include "support/map_files.h"
#include "support/process_support.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

const char* const kSource = "pictures/map/osm-300x200.png";
const char* const kMapName = "osm-300x200";
const std::string kListText = "harbour:10,20\n";

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A map of the test picture (tiles of 64, PNG) under `out`; its descriptor.
std::string MakeMap(const std::string& out, const std::string& store, const std::vector<std::string>& more = {})
{
    std::vector<std::string> args{"generate",     TestData(kSource), "--out", out, "--store", store, "--compression",
                                  "png",          "--tile-width",    "64",    "--tile-height", "64", "--quiet"};
    args.insert(args.end(), more.begin(), more.end());
    const CommandResult r = RunCliWith(args);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return out + "/maps/" + kMapName + ".map";
}

// One map for the tests that only read it.
const std::string& SharedMap()
{
    static TempDir dir;
    static const std::string map = MakeMap(dir / "out", "block64");
    return map;
}

// A writer that goes through the output file: export in each format, and a
// saved list.
struct Writer {
    const char* Name;
    const char* Extension;
};

void PrintTo(const Writer& w, std::ostream* os)
{
    *os << w.Name;
}

class NeverStop final : public TExportObserver {};

void Write(const Writer& w, const std::string& path)
{
    if (std::string(w.Extension) == ".txt") {
        SaveListFile(path, kListText, kDefaultCodePage, "waymark list");
        return;
    }
    TExportSettings s;
    s.MapPath = SharedMap();
    s.OutPath = path;
    NeverStop observer;
    ExportMap(s, observer);
}

// The file at `path` is what the writer writes, a regular file, not a link.
void ExpectWritten(const Writer& w, const std::string& path)
{
    TFileStatus st;
    ASSERT_TRUE(LinkStatus(path, st)) << path;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    const std::string ext = w.Extension;
    if (ext == ".png") {
        int width = 0, height = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(DecodePngWithLibpng(bytes, width, height, rgb));
        EXPECT_EQ(width, 320);
        EXPECT_EQ(height, 256);
    } else if (ext == ".tif") {
        ASSERT_GE(bytes.size(), 4u);
        EXPECT_TRUE((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M'));
    } else if (ext == ".bmp") {
        ASSERT_EQ(bytes.size(), 54u + 320u * 3 * 256);
        EXPECT_EQ(bytes[0], 'B');
    } else {
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "harbour:10,20\r\n");
    }
}

// Names in `folder` that start with ".", sorted.
std::vector<std::string> Hidden(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().front() == '.')
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class OutputFileKinds : public testing::TestWithParam<Writer> {
protected:
    std::string Name(std::size_t length = 0) const
    {
        const std::string ext = GetParam().Extension;
        return length == 0 ? std::string("out") + ext : std::string(length - ext.size(), 'n') + ext;
    }
    TempDir Dir;
    const std::string Victim = Dir / "victim";
    void SetUp() override { WriteFileBytes(Victim, {'k', 'e', 'e', 'p'}); }
    void ExpectVictimKept() const { EXPECT_EQ(ReadFileText(Victim), "keep"); }
};

#ifndef _WIN32  // links, named pipes, modes and forked writers
std::string TempName(const std::string& name, long pid)
{
    return OutputTemporaryStem(name, 255) + std::to_string(pid) + ".tmp";
}

// The id of a process that has ended.
pid_t EndedProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// A link planted at the temporary name, this process's or an ended one's, is
// removed, never written through.
TEST_P(OutputFileKinds, ALinkAtTheTemporaryNameIsNotFollowed)
{
    const std::string out = Dir / Name();
    fs::create_symlink(Victim, Dir / TempName(Name(), ::getpid()));
    fs::create_symlink(Victim, Dir / TempName(Name(), EndedProcess()));
    Write(GetParam(), out);
    ExpectWritten(GetParam(), out);
    ExpectVictimKept();
    EXPECT_EQ(Hidden(Dir.Path()), std::vector<std::string>{});
}

// A FIFO at the temporary name is never opened (that would wait for a reader).
TEST_P(OutputFileKinds, AFifoAtTheTemporaryNameDoesNotHold)
{
    const std::string out = Dir / Name();
    ASSERT_EQ(::mkfifo((Dir / TempName(Name(), ::getpid())).c_str(), 0644), 0);
    ::alarm(120);  // a hang ends the test program rather than the test run
    Write(GetParam(), out);
    ::alarm(0);
    ExpectWritten(GetParam(), out);
    EXPECT_EQ(Hidden(Dir.Path()), std::vector<std::string>{});
}

// A link at the output is replaced by the file; what it led to stays.
TEST_P(OutputFileKinds, ALinkAtTheOutputIsReplacedNotFollowed)
{
    const std::string out = Dir / Name();
    fs::create_symlink(Victim, out);
    Write(GetParam(), out);
    ExpectWritten(GetParam(), out);
    ExpectVictimKept();
}

// A file replaced keeps its permissions; a new one gets the umask's.
TEST_P(OutputFileKinds, TheModeOfTheReplacedFileIsKept)
{
    for (const mode_t mode : {0600, 0640, 0604, 0664}) {
        const std::string out = Dir / Name();
        fs::remove(out);
        WriteFileBytes(out, {'o', 'l', 'd'});
        ASSERT_EQ(::chmod(out.c_str(), mode), 0);
        Write(GetParam(), out);
        ExpectWritten(GetParam(), out);
        struct stat st {};
        ASSERT_EQ(::stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    const std::string fresh = Dir / ("new" + Name());
    Write(GetParam(), fresh);
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
}

#endif

// Names up to the folder's limit are written (their temporary names are
// shortened to fit); a longer one is refused naming it, nothing made.
TEST_P(OutputFileKinds, NamesUpToTheFolderLimitAreWritten)
{
    for (const std::size_t length : {200, 241, 242, 249, 255}) {
        const std::string out = Dir / Name(length);
        Write(GetParam(), out);
        ExpectWritten(GetParam(), out);
        EXPECT_EQ(Hidden(Dir.Path()), std::vector<std::string>{}) << length;
    }
    const std::string tooLong = Dir / Name(256);
    try {
        Write(GetParam(), tooLong);
        ADD_FAILURE() << "a name of 256 bytes was written";
    } catch (const EStreamError& e) {
        EXPECT_TRUE(Contains(e.what(), "\"" + tooLong + "\". File name too long")) << e.what();
    }
    EXPECT_FALSE(PathExists(tooLong));
    EXPECT_EQ(Hidden(Dir.Path()), std::vector<std::string>{});
}

#ifndef _WIN32  // forked writers, one killed
// A run killed while writing leaves its temporary file; the next write of the
// same output removes it, but not that of a run still going.
TEST_P(OutputFileKinds, AKilledRunsTemporaryFileIsRemovedByTheNext)
{
    for (const std::size_t length : {std::size_t{0}, std::size_t{249}}) {
        const std::string out = Dir / Name(length);
        const pid_t killed = ::fork();
        if (killed == 0) {
            try {
                TOutputFile file(out);
                file.Create();
                file.File().WriteAt(0, "half", 4, "Cannot write file");
                ::raise(SIGKILL);
            } catch (...) {
            }
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(killed, &status, 0), killed);
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_EQ(Hidden(Dir.Path()).size(), 1u) << "the killed run left no temporary file";

        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const pid_t running = ::fork();
        if (running == 0) {
            ::close(pipeEnds[1]);
            try {
                TOutputFile file(out);
                file.Create();
                char c;
                while (::read(pipeEnds[0], &c, 1) > 0) {
                }
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(pipeEnds[0]);
        // The running one's file is there once its name shows up.
        const std::string runningTemp = Dir / TempName(Name(length), running);
        while (!fs::exists(fs::symlink_status(runningTemp))) {
            ASSERT_EQ(::waitpid(running, &status, WNOHANG), 0) << "the running writer ended";
            ::usleep(1000);
        }

        Write(GetParam(), out);
        ExpectWritten(GetParam(), out);
        EXPECT_EQ(Hidden(Dir.Path()), std::vector<std::string>{TempName(Name(length), running)});
        ::close(pipeEnds[1]);
        ASSERT_EQ(::waitpid(running, &status, 0), running);
        EXPECT_EQ(Hidden(Dir.Path()), std::vector<std::string>{});
    }
}

#endif

INSTANTIATE_TEST_SUITE_P(Writers, OutputFileKinds,
                         testing::Values(Writer{"png", ".png"}, Writer{"tiff", ".tif"}, Writer{"bmp", ".bmp"},
                                         Writer{"list", ".txt"}),
                         [](const testing::TestParamInfo<Writer>& info) { return std::string(info.param.Name); });

TEST(OutputFileName, ShortenedNamesStayRecognisableAndDistinct)
{
    const std::string a = std::string(250, 'a') + ".png", b = std::string(250, 'a') + ".bmp";
    const std::string stemA = OutputTemporaryStem(a, 255), stemB = OutputTemporaryStem(b, 255);
    EXPECT_LE(stemA.size() + 7 + 4, 255u);
    EXPECT_EQ(stemA.rfind(".aaaa", 0), 0u);
    EXPECT_NE(stemA, stemB);
    EXPECT_EQ(OutputTemporaryStem("city.png", 255), ".city.png.");
    // Never cut inside a character.
    std::string cyrillic;
    for (int i = 0; i < 120; ++i)
        cyrillic += "\xD0\xB4";
    const std::string stem = OutputTemporaryStem(cyrillic + ".png", 255);
    const std::size_t tilde = stem.rfind('~');
    ASSERT_NE(tilde, std::string::npos);
    EXPECT_EQ((tilde - 1) % 2, 0u) << stem;
}

// A stopped export leaves the output as it was and no temporary file.
TEST(OutputFileExport, AStopLeavesTheOutputAsItWas)
{
    struct StopAtOnce final : TExportObserver {
        bool StopRequested() override { return true; }
    } stop;
    TempDir dir;
    const std::string out = dir / "out.png";
    WriteFileBytes(out, {'o', 'l', 'd'});
    TExportSettings s;
    s.MapPath = SharedMap();
    s.OutPath = out;
    EXPECT_TRUE(ExportMap(s, stop).Stopped);
    EXPECT_EQ(ReadFileText(out), "old");
    EXPECT_EQ(Hidden(dir.Path()), std::vector<std::string>{});
}

// An output that would land inside the map being exported is refused before
// anything is written, naming both: a tile or any name in the store folder
// (however spelt), the descriptor, a list.
struct InsideCase {
    const char* Name;
    const char* Store;
    // Prepares what is needed under the output folder `root` (ending with
    // '/'); gives the map path and the output for export.
    std::function<std::pair<std::string, std::string>(const std::string& root)> Prepare;
};

void PrintTo(const InsideCase& c, std::ostream* os)
{
    *os << c.Name;
}

class OutputInsideMap : public testing::TestWithParam<InsideCase> {};

TEST_P(OutputInsideMap, IsRefusedBeforeAnythingIsWritten)
{
    TempDir dir;
    const std::string root = dir / "o/";
    WriteFileBytes(dir / "marks.txt", std::vector<uint8_t>(kListText.begin(), kListText.end()));
    MakeMap(dir / "o", GetParam().Store, {"--waymarks", dir / "marks.txt"});
    const auto [map, out] = GetParam().Prepare(root);
    const FileSet before = VisibleFiles(root);
    const CommandResult r = RunCliWith({"export", map, "--out", out});
    EXPECT_EQ(r.ExitCode, 2) << r.Output;
    EXPECT_TRUE(Contains(r.Output, "\"" + out + "\" would land inside the map \"" + map + "\"")) << r.Output;
    const FileSet after = VisibleFiles(root);
    EXPECT_TRUE(before == after) << FileSetDifference(before, after);
    EXPECT_EQ(HiddenEntries(root), (std::vector<std::string>{}));
}

std::vector<InsideCase> InsideCases()
{
    const std::string map = std::string("maps/") + kMapName + ".map";
    const std::string store = std::string("data/") + kMapName + "/";
    auto plain = [=](const std::string& out) {
        return [=](const std::string& root) { return std::make_pair(root + map, root + out); };
    };
    return {
        {"tile", "dir", plain(store + "0.png")},
        {"new_file_in_a_dir_store", "dir", plain(store + "new.bmp")},
        {"new_file_in_a_block_store", "block64", plain(store + "0.tif")},
        {"new_file_in_a_solid_store", "solid", plain(store + "x.png")},
        {"store_spelt_otherwise", "dir", plain("maps/../" + store + "./1.png")},
        {"store_through_a_link", "dir",
         [=](const std::string& root) {
             fs::create_directory_symlink(root + store, root + "../store-link");
             return std::make_pair(root + map, root + "../store-link/2.png");
         }},
        {"descriptor", "dir",
         [=](const std::string& root) {
             fs::create_hard_link(root + map, root + "maps/d.png");
             return std::make_pair(root + "maps/d.png", root + "maps/d.png");
         }},
        {"descriptor_through_a_link", "solid",
         [=](const std::string& root) {
             fs::create_symlink(std::string(kMapName) + ".map", root + "maps/m.bmp");
             return std::make_pair(root + "maps/m.bmp", root + "maps/m.bmp");
         }},
        {"list", "block64",
         [=](const std::string& root) {
             fs::create_hard_link(root + "marks/" + kMapName + ".txt", root + "marks.png");
             return std::make_pair(root + map, root + "marks.png");
         }},
    };
}

INSTANTIATE_TEST_SUITE_P(Safety, OutputInsideMap, testing::ValuesIn(InsideCases()),
                         [](const testing::TestParamInfo<InsideCase>& info) { return std::string(info.param.Name); });

// Export's messages: usage errors point at its own help, the code page is
// checked as generate and verify check it, a failure names the output, not
// only its temporary file, and counts of one are singular.
TEST(OutputFileExport, MessagesNameWhatTheUserGave)
{
    TempDir dir;
    const CommandResult usage = RunCliWith({"export", SharedMap(), "--out", dir / "a.png", "--bogus"});
    EXPECT_EQ(usage.ExitCode, 2);
    EXPECT_TRUE(Contains(usage.Output, "; see tessellor-cli export --help\n")) << usage.Output;

    for (const char* codePage : {"UTF-8", "WINDOWS-1251//TRANSLIT", "no-such-code-page"}) {
        const CommandResult r = RunCliWith({"export", SharedMap(), "--out", dir / "a.png", "--codepage", codePage});
        EXPECT_EQ(r.ExitCode, 2) << codePage << ": " << r.Output;
        EXPECT_TRUE(Contains(r.Output, codePage)) << r.Output;
    }
    EXPECT_FALSE(PathExists(dir / "a.png"));

    const CommandResult noFolder = RunCliWith({"export", SharedMap(), "--out", dir / "none/a.png"});
    EXPECT_EQ(noFolder.ExitCode, 1);
    EXPECT_TRUE(Contains(noFolder.Output, "Cannot create file \"" + dir / "none/a.png" + "\". No such file"))
        << noFolder.Output;

#ifndef _WIN32  // a file-size limit on the program
    CliLimits small;
    small.FileSize = 4096;
    const CommandResult full = RunCliWith({"export", SharedMap(), "--out", dir / "full.bmp"}, small);
    EXPECT_EQ(full.ExitCode, 1) << full.Output;
    EXPECT_TRUE(Contains(full.Output, "\"" + dir / "full.bmp" + "\"")) << full.Output;
    EXPECT_FALSE(PathExists(dir / "full.bmp"));
    EXPECT_EQ(Hidden(dir.Path()), std::vector<std::string>{});
#endif

    // A map of one tile.
    const std::string one = dir / "one";
    ASSERT_EQ(RunCliWith({"generate", TestData(kSource), "--out", one, "--name", "one", "--crop", "0,0,64,64",
                          "--tile-width", "64", "--tile-height", "64", "--quiet"})
                  .ExitCode,
              0);
    const CommandResult exported = RunCliWith({"export", one + "/maps/one.map", "--out", dir / "one.png"});
    EXPECT_EQ(exported.ExitCode, 0) << exported.Output;
    EXPECT_EQ(exported.Output.rfind("Exported 1 tile in ", 0), 0u) << exported.Output;
    const CommandResult verified = RunCliWith({"verify", one + "/maps/one.map"});
    EXPECT_EQ(verified.Output.rfind("OK: 1 tile, ", 0), 0u) << verified.Output;
}

// A map without lists, re-tiled with a crop: nothing is said about lists it
// does not have.
TEST(OutputFileMessages, NoWordOnListsAMapDoesNotHave)
{
    TempDir dir;
    const CommandResult r = RunCliWith({"generate", SharedMap(), "--out", dir / "o", "--name", "c", "--crop",
                                        "0,0,128,128", "--tile-width", "64", "--tile-height", "64"});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_FALSE(Contains(r.Output, "places lie outside")) << r.Output;
}

}  // namespace

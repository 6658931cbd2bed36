// A written map read back by every path that reads one (verify, export, a
// run that re-tiles it, the map reader as the viewer holds it), each store:
// links and named pipes planted in the map are refused by name and never
// read through or waited for, a descriptor reached through a link finds its
// own store, a map in another code page is read in it, and a map replaced
// while it is read stops the run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>

#include "generation/picture_source.h"
#include "generation/run.h"
#include "maps/export.h"
#include "maps/map_reader.h"
#include "maps/verify.h"
#include "platform/error.h"
#include "support/process_support.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// 300 x 200: 5 x 4 tiles of 64.
const char* const kSource = "pictures/map/osm-300x200.png";
constexpr int kTiles = 20;

CommandResult Cli(const std::vector<std::string>& args)
{
    return RunCliWith(args);
}

// A map of the source under `out` in `store`, with a waymark list; its descriptor.
std::string MakeMap(const std::string& out, const std::string& store, std::vector<std::string> more = {})
{
    const std::string marks = out + ".marks.txt";
    WriteFileBytes(marks, {'A', ':', '1', '0', ',', '2', '0', '\r', '\n'});
    std::vector<std::string> args{"generate",  TestData(kSource), "--out",       out,  "--store", store,
                                  "--tile-width", "64",          "--tile-height", "64", "--compression", "png",
                                  "--waymarks", marks,           "--quiet"};
    args.insert(args.end(), more.begin(), more.end());
    const CommandResult r = Cli(args);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return out + "/maps/osm-300x200.map";
}

// The store file a case plants something at: a tile of "dir", the first
// block, the solid data.
std::string StoreFile(const std::string& out, const std::string& store)
{
    const std::string folder = out + "/data/osm-300x200/";
    if (store == "dir")
        return folder + "3.png";
    return folder + (store == "block64" ? "0.blk" : "solid.dat");
}

void ReplaceWithLink(const std::string& path, const std::string& target)
{
    fs::remove(path);
    fs::create_symlink(target, path);
}

void ReplaceWithFifo(const std::string& path)
{
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

// What one path gives: its exit code and a text its output must hold ("" for
// none). The viewer's reader counts as exit 0 when it opens the map, reads
// every tile unmarked and both lists, else 1 with the first failure.
struct TOutcome {
    int Exit = 0;
    std::string Holds;
};

struct TSourceCase {
    const char* Name;
    std::vector<std::string> Stores;  // the stores it applies to
    // Makes the map under dir/; returns the descriptor to read and the code
    // page to read it in.
    std::function<std::string(const TempDir& dir, const std::string& store, std::string& codePage)> Make;
    std::function<TOutcome(const std::string& out, const std::string& store)> Verify, Export, Retile, Viewer;
};

const std::vector<std::string> kAllStores{"dir", "block64", "solid"};

TOutcome Ok()
{
    return {0, ""};
}

// The viewer's view of a map.
TOutcome ReadAsViewer(const std::string& descriptor, const std::string& codePage)
{
    try {
        const TMapReader map(descriptor, codePage);
        for (int t = 0; t < map.TileCount(); ++t)
            map.Tile(t);
        const TMapDamageReport damage = map.Damage();
        if (damage.Count > 0)
            return {1, damage.First[0].Reason};
        map.Waymarks();
        map.Points();
        return {0, "store " + map.StoreFolder()};
    } catch (const std::exception& e) {
        return {1, e.what()};
    }
}

std::vector<TSourceCase> Cases()
{
    const auto fifoText = [](const std::string&, const std::string&) {
        return TOutcome{1, "is a named pipe (FIFO), not a file"};
    };
    std::vector<TSourceCase> cases;
    // A list that links elsewhere is never copied into a new map.
    cases.push_back({"ListFileIsALink", kAllStores,
                     [](const TempDir& dir, const std::string& store, std::string&) {
                         const std::string map = MakeMap(dir / "out", store);
                         WriteFileBytes(dir / "secret", {'s', 'e', 'c', 'r', 'e', 't', ':', '1', ',', '1'});
                         ReplaceWithLink(dir / "out/marks/osm-300x200.txt", dir / "secret");
                         return map;
                     },
                     [](const std::string& out, const std::string&) {
                         return TOutcome{1, "Cannot open file \"" + out + "/marks/osm-300x200.txt\". It is a link"};
                     },
                     [](const std::string&, const std::string&) { return Ok(); },  // export reads no list
                     [](const std::string&, const std::string&) { return TOutcome{1, "It is a link"}; },
                     [](const std::string&, const std::string&) { return TOutcome{1, "It is a link"}; }});
    // A named pipe as a list: refused at once, never waited for.
    cases.push_back({"ListFileIsAFifo", kAllStores,
                     [](const TempDir& dir, const std::string& store, std::string&) {
                         const std::string map = MakeMap(dir / "out", store);
                         ReplaceWithFifo(dir / "out/points/osm-300x200.txt");
                         return map;
                     },
                     fifoText, [](const std::string&, const std::string&) { return Ok(); }, fifoText, fifoText});
    // A tile file of "dir" that links to a sound tile elsewhere.
    cases.push_back({"TileFileIsALink", {"dir"},
                     [](const TempDir& dir, const std::string& store, std::string&) {
                         const std::string map = MakeMap(dir / "out", store);
                         fs::copy_file(dir / "out/data/osm-300x200/3.png", dir / "elsewhere.png");
                         ReplaceWithLink(dir / "out/data/osm-300x200/3.png", dir / "elsewhere.png");
                         return map;
                     },
                     [](const std::string& out, const std::string&) {
                         return TOutcome{1, "tile 3: \"" + out + "/data/osm-300x200/3.png\" is a link"};
                     },
                     [](const std::string&, const std::string&) { return TOutcome{1, "3.png\" is a link"}; },
                     [](const std::string&, const std::string&) { return TOutcome{1, "3.png\" is a link"}; },
                     [](const std::string&, const std::string&) { return TOutcome{1, "3.png\" is a link"}; }});
    // A store file that is a named pipe: a fault of the map, no hang.
    cases.push_back({"StoreFileIsAFifo", kAllStores,
                     [](const TempDir& dir, const std::string& store, std::string&) {
                         const std::string map = MakeMap(dir / "out", store);
                         ReplaceWithFifo(StoreFile(dir / "out", store));
                         return map;
                     },
                     fifoText, fifoText, fifoText, fifoText});
    // maps/ is a link to the real map's folder; beside the link lies an
    // unrelated data/ folder of the same map name, which must not be read.
    cases.push_back({"DescriptorThroughALinkedMapsFolder", kAllStores,
                     [](const TempDir& dir, const std::string& store, std::string&) {
                         MakeMap(dir / "real", store);
                         fs::create_directories(dir / "out/data/osm-300x200");
                         fs::create_symlink(dir / "real/maps", dir / "out/maps");
                         return dir / "out/maps/osm-300x200.map";
                     },
                     [](const std::string&, const std::string&) { return TOutcome{0, "OK: 20 tiles"}; },
                     [](const std::string&, const std::string&) { return Ok(); },
                     [](const std::string&, const std::string&) { return Ok(); },
                     [](const std::string& out, const std::string&) {
                         const fs::path real = fs::path(out).parent_path() / "real/data/osm-300x200";
                         return TOutcome{0, "store " + fs::canonical(real).string() + "/"};
                     }});
    // A map named and captioned in KOI8-R, read in KOI8-R everywhere.
    cases.push_back({"Koi8rMap", kAllStores,
                     [](const TempDir& dir, const std::string& store, std::string& codePage) {
                         codePage = "KOI8-R";
                         MakeMap(dir / "out", store, {"--name", "карта", "--caption", "Карта", "--codepage", "KOI8-R"});
                         return dir / "out/maps/карта.map";
                     },
                     [](const std::string&, const std::string&) { return TOutcome{0, "OK: 20 tiles"}; },
                     [](const std::string&, const std::string&) { return Ok(); },
                     [](const std::string&, const std::string&) { return Ok(); },
                     [](const std::string& out, const std::string&) {
                         return TOutcome{0, "store " + out + "/data/карта/"};
                     }});
    return cases;
}

struct TSourceParam {
    TSourceCase Case;
    std::string Store;
};

std::vector<TSourceParam> Params()
{
    std::vector<TSourceParam> params;
    for (const TSourceCase& c : Cases())
        for (const std::string& store : c.Stores)
            params.push_back({c, store});
    return params;
}

class MapSource : public testing::TestWithParam<TSourceParam> {};

void Expect(const char* path, const TOutcome& got, const TOutcome& want)
{
    EXPECT_EQ(got.Exit, want.Exit) << path << ": " << got.Holds;
    EXPECT_NE(got.Holds.find(want.Holds), std::string::npos) << path << " says:\n" << got.Holds
                                                             << "\nnot holding: " << want.Holds;
}

TEST_P(MapSource, EveryPathReadsTheMapByTheSameRules)
{
    const TSourceCase& c = GetParam().Case;
    const std::string& store = GetParam().Store;
    TempDir dir;
    std::string codePage = kDefaultCodePage;
    const std::string map = c.Make(dir, store, codePage);
    const std::string out = dir / "out";

    CommandResult r = Cli({"verify", "--codepage", codePage, map});
    Expect("verify", {r.ExitCode, r.Output}, c.Verify(out, store));

    r = Cli({"export", map, "--out", dir / "whole.png", "--codepage", codePage, "--quiet"});
    Expect("export", {r.ExitCode, r.Output}, c.Export(out, store));

    r = Cli({"generate", map, "--out", dir / "again", "--name", "again", "--codepage", codePage, "--tile-width",
             "128", "--tile-height", "128", "--store", store, "--quiet"});
    Expect("re-tile", {r.ExitCode, r.Output}, c.Retile(out, store));
    if (r.ExitCode == 0) {
        r = Cli({"verify", "--codepage", codePage, dir / "again/maps/again.map"});
        EXPECT_EQ(r.ExitCode, 0) << r.Output;
    }
    // Whatever a planted link points to never reaches the new map.
    EXPECT_FALSE(PathExists(dir / "again/marks/again.txt") &&
                 ReadFileText(dir / "again/marks/again.txt").find("secret") != std::string::npos);

    Expect("viewer", ReadAsViewer(map, codePage), c.Viewer(out, store));
}

INSTANTIATE_TEST_SUITE_P(Maps, MapSource, testing::ValuesIn(Params()),
                         [](const testing::TestParamInfo<TSourceParam>& info) {
                             return std::string(info.param.Case.Name) + "_" +
                                    (info.param.Store == "block64" ? "block64" : info.param.Store);
                         });

// ---- a map replaced while it is read ----

// Puts another map of the same name and grid (JPEG tiles where the first
// has PNG ones) in place of the map under `out`, as a second run does.
void ReplaceMap(const std::string& out, const std::string& store)
{
    const CommandResult r = Cli({"generate", TestData(kSource), "--out", out, "--store", store, "--tile-width", "64",
                                 "--tile-height", "64", "--compression", "jpeg", "--quiet"});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
}

// The source as a run opens it, the map put in place anew before its second
// read (reads run one after the other here: one thread).
class TReplacedSource final : public TTileSource {
public:
    TReplacedSource(std::unique_ptr<TTileSource> source, std::function<void()> replace)
        : FSource(std::move(source)), FReplace(std::move(replace))
    {
    }
    int Width() const override { return FSource->Width(); }
    int Height() const override { return FSource->Height(); }
    void ReadRect(int left, int top, int width, int height, uint8_t* out, std::size_t stride) const override
    {
        if (++FReads == 2)
            FReplace();
        FSource->ReadRect(left, top, width, height, out, stride);
    }

private:
    std::unique_ptr<TTileSource> FSource;
    std::function<void()> FReplace;
    mutable std::atomic<int> FReads{0};
};

class TReplacingExport final : public TExportObserver {
public:
    explicit TReplacingExport(std::function<void()> replace) : FReplace(std::move(replace)) {}
    void Progress(int) override
    {
        if (!FDone) {
            FDone = true;
            FReplace();
        }
    }

private:
    std::function<void()> FReplace;
    bool FDone = false;
};

class MapReplacedWhileRead : public testing::TestWithParam<std::string> {};

TEST_P(MapReplacedWhileRead, StopsTheRunAndTheExport)
{
    const std::string store = GetParam();
    TempDir dir;
    const std::string out = dir / "src";
    const std::string map = MakeMap(out, store);
    const std::string changed = "The source map \"" + map + "\" changed during the run";

    // Re-tiling: the second band is read from a map replaced since the first.
    GenerationSettings s;
    s.SourcePath = map;
    s.MapName = "again";
    s.OutputRoot = dir / "again";
    s.TileWidth = s.TileHeight = 64;
    s.Compression = TCompression::PNG;
    TStoreKind kind;
    ASSERT_TRUE(ParseStoreKind(store, kind));
    s.StoreKind = kind;
    TRunHooks hooks;
    hooks.Budget = 1;  // a band at a time, the first one stored before the next is read
    hooks.Open = [&](const std::string& path, const TReaderOptions& options) {
        TPictureSource source = OpenPictureSource(path, options);
        source.Random = std::make_unique<TReplacedSource>(std::move(source.Random), [&] { ReplaceMap(out, store); });
        return source;
    };
    TRunObserver observer;
    try {
        RunGeneration(s, observer, 1, hooks);
        ADD_FAILURE() << "the run took tiles of two maps";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find(changed), std::string::npos) << e.what();
    }

    // Export: the map replaced after the first band of rows.
    const std::string replaced = MakeMap(dir / "src2", store);
    TExportSettings e;
    e.MapPath = replaced;
    e.OutPath = dir / "whole.png";
    TReplacingExport exportObserver([&] { ReplaceMap(dir / "src2", store); });
    try {
        ExportMap(e, exportObserver);
        ADD_FAILURE() << "the export took tiles of two maps";
    } catch (const Exception& ex) {
        EXPECT_NE(std::string(ex.what()).find("The source map \"" + replaced + "\" changed during the run"),
                  std::string::npos)
            << ex.what();
    }
    EXPECT_FALSE(PathExists(dir / "whole.png"));

    // The viewer's reader tells as well; an unchanged map, read whole, is
    // not taken for a changed one.
    const std::string viewed = MakeMap(dir / "src3", store);
    const TMapReader reader(viewed);
    for (int t = 0; t < kTiles; ++t)
        reader.Tile(t);
    reader.Waymarks();
    EXPECT_FALSE(reader.Changed());
    ReplaceMap(dir / "src3", store);
    EXPECT_TRUE(reader.Changed());
}

INSTANTIATE_TEST_SUITE_P(Maps, MapReplacedWhileRead, testing::Values("dir", "block64", "solid"));

// A map whose store file is rewritten in place (same name, same size) after
// the reader opened it: caught by its change time.
TEST(MapReplacedWhileRead, AStoreFileRewrittenInPlaceIsAChange)
{
    TempDir dir;
    const std::string map = MakeMap(dir / "out", "dir");
    const TMapReader reader(map);
    reader.Tile(0);
    EXPECT_FALSE(reader.Changed());
    // Until the file system's clock, which is coarser than the system's,
    // has passed the moment the reader opened the map.
    timespec opened {};
    ::clock_gettime(CLOCK_REALTIME, &opened);
    for (;;) {
        WriteFileBytes(dir / "probe", {1});
        struct stat st {};
        ASSERT_EQ(::stat((dir / "probe").c_str(), &st), 0);
        if (st.st_ctim.tv_sec > opened.tv_sec ||
            (st.st_ctim.tv_sec == opened.tv_sec && st.st_ctim.tv_nsec > opened.tv_nsec))
            break;
    }
    const std::vector<uint8_t> bytes = ReadFileBytes(dir / "out/data/osm-300x200/7.png");
    WriteFileBytes(dir / "out/data/osm-300x200/7.png", bytes);
    reader.Tile(7);
    EXPECT_TRUE(reader.Changed());
}

}  // namespace

// tessellor-cli on map sets: many sources in one call, crops, and JPEG tiles
// with fitted Huffman tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "generation/plan.h"
#include "stores/storage.h"
#include "support/map_support.h"
#include "support/test_support.h"

namespace {

// Runs tessellor-cli through a shell on pictures copied or made in a temporary folder, then checks
// exit status, messages and the files left behind. Sets of sources come first, with the map name
// comparison that keeps two sources from sharing a name, then crops with their place lists, then
// fitted JPEG tables. Exit 2 stands for arguments refused before work begins, 1 for a source that
// fails later, and 128 plus the number for a signal. Finished maps are often given back to the
// program's own verify command as a second check.
std::string Cli()
{
    return Quote(TESSELLOR_CLI);
}

// Runs tessellor-cli in `dir` (so that relative paths are the user's).
CommandResult RunCliIn(const TempDir& dir, const std::string& arguments)
{
    // The arguments reach the shell as they stand, so a caller has to quote paths that need it.
    return RunCommand("cd " + Quote(dir.Path()) + " && " + Cli() + " " + arguments);
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Counts line breaks, so a last line without one is not counted.
std::size_t Lines(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Starts with a space so that it can be appended to a command. With these tiles a picture 300 to
// 303 pixels wide and 200 high takes 5 x 4 = 20 tiles, the count several tests expect.
const char* const kTiles64 = " --tile-width 64 --tile-height 64";

}  // namespace

// ---- many sources ----

// The failing source sits between the two good ones: the set goes on after it.
TEST(CliSet, ThreeSourcesOneFailingGiveTwoMapsThatVerifyAndASummaryNamingTheFailedFile)
{
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "--quiet" : "with progress");
        TempDir dir;
        std::filesystem::copy_file(TestData("bmp/osm-300x200-24bpp.bmp"), dir / "harbour.bmp");
        std::filesystem::copy_file(TestData("bmp/osm-301x200-8bpp-rle8.bmp"), dir / "coast.bmp");
        // Plain text under a .bmp name: the contents have to be looked at to refuse it.
        WriteFileBytes(dir / "notes.bmp", {'n', 'o', 't', 'e', 's', '\n'});
        const CommandResult r = RunCliIn(dir, std::string("generate harbour.bmp notes.bmp coast.bmp --out out "
                                                          "--compression jpeg --store solid") +
                                                  kTiles64 + (quiet ? " --quiet" : ""));
        // One failed source is enough for exit 1, even though the other two maps are made.
        EXPECT_EQ(r.ExitCode, 1) << r.Output;
        // The name appears twice because the set puts the source in front of the error, and the
        // error itself names the file too.
        const std::string failure =
            "notes.bmp: \"notes.bmp\" is not a picture Tessellor can read; Tessellor reads BMP, PNG, JPEG and TIFF";
        EXPECT_TRUE(Contains(r.Output, "tessellor-cli: " + failure + "\n")) << r.Output;
        if (quiet) {
            // With --quiet the failure line is all that is printed: no progress, no summary.
            EXPECT_EQ(Lines(r.Output), 1u) << r.Output;
        } else {
            EXPECT_TRUE(Contains(r.Output, "\n  made     harbour.bmp: 20 tiles, ")) << r.Output;
            // The expected text runs across line breaks, which fixes the order of the summary:
            // harbour, notes and coast follow each other as they were given, with nothing between.
            EXPECT_TRUE(Contains(r.Output, "; out/maps/harbour.map\n  FAILED   " + failure + "\n  made     coast.bmp: 20 tiles, "))
                << r.Output;
            EXPECT_TRUE(Contains(r.Output, "; out/maps/coast.map\n2 of 3 maps made, 1 failed.\n")) << r.Output;
        }
        for (const char* name : {"harbour", "coast"}) {
            const CommandResult v = RunCli("verify " + Quote(dir / "out/maps/" + name + ".map"));
            EXPECT_EQ(v.ExitCode, 0) << name << ": " << v.Output;
            // rfind at position 0 tests for a prefix, so whatever verify prints after the counts
            // is left free. coast.bmp, 301 wide, also gives 5 columns.
            EXPECT_EQ(v.Output.rfind("OK: 20 tiles, 20 JPEG, 0 PNG", 0), 0u) << v.Output;
        }
        EXPECT_FALSE(PathExists(dir / "out/maps/notes.map"));
    }
}

// The summary's bytes are the stored tiles' bytes; a set of one good source
// exits 0.
TEST(CliSet, SummaryCountsTheStoredBytesAndAllMadeExitsZero)
{
    TempDir dir;
    std::filesystem::copy_file(TestData("bmp/osm-300x200-24bpp.bmp"), dir / "a.bmp");
    std::filesystem::copy_file(TestData("bmp/osm-300x200-4bpp.bmp"), dir / "b.bmp");
    const CommandResult r =
        RunCliIn(dir, std::string("generate a.bmp b.bmp --out out --compression png --store dir") + kTiles64);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    for (const char* name : {"a", "b"}) {
        std::size_t bytes = 0;
        // The dir store keeps each tile in a file of its own and the descriptor lies under maps,
        // so the file sizes here add up to the tile bytes the summary should give.
        for (const auto& [file, content] : FolderContents(dir / "out/data/" + name))
            bytes += content.size();
        EXPECT_TRUE(Contains(r.Output, std::string("  made     ") + name + ".bmp: 20 tiles, " + std::to_string(bytes) +
                                           " bytes, "))
            << r.Output;
    }
    EXPECT_TRUE(Contains(r.Output, "2 of 2 maps made, 0 failed.\n")) << r.Output;
}

// The first of the pair is the rest of the command line, the second a part of the message
// expected.
class CliSetRefused : public testing::TestWithParam<std::pair<const char*, const char*>> {};

// Argument errors of a set exit 2 before any map is begun.
TEST_P(CliSetRefused, ExitsTwoAndWritesNothing)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    // All the files named by the cases exist and are good pictures, so a refusal can only come
    // from the arguments. "sub/.bmp" has nothing before its extension and so gives an empty map
    // name.
    for (const char* path : {"a.bmp", "b.bmp", "sub/a.bmp", "sub/.bmp"})
        WriteBmp24(FlatBitmap(8, 8, 1, 2, 3), dir / path);
    const CommandResult r = RunCliIn(dir, std::string("generate --out out ") + GetParam().first);
    EXPECT_EQ(r.ExitCode, 2) << r.Output;
    EXPECT_TRUE(Contains(r.Output, GetParam().second)) << r.Output;
    EXPECT_FALSE(PathExists(dir / "out"));
}

// --name is tried before and after the sources, since it can be judged only once they are counted.
// Sources clash by map name, not by path: a.bmp and sub/a.bmp would both write out/maps/a.map, and
// the same file given twice clashes as well, even with another between.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliSetRefused,
    testing::Values(std::make_pair("--name x a.bmp b.bmp", "--name names one map; each of the 2 sources"),
                    std::make_pair("a.bmp b.bmp --name=x", "--name names one map"),
                    std::make_pair("a.bmp sub/a.bmp", "\"a.bmp\" and \"sub/a.bmp\" give the same map name \"a\""),
                    std::make_pair("a.bmp b.bmp a.bmp", "\"a.bmp\" and \"a.bmp\" give the same map name \"a\""),
                    std::make_pair("a.bmp sub/.bmp", "\"sub/.bmp\": The map name is empty")),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(MapNames, SameNameAsTheFileSystemComparesIt)
{
    // Ignoring case is passed in and not asked of the file system, so both behaviours are tested
    // on any machine. Trailing dots and spaces are dropped only when case is ignored: "lanai."
    // differs from "lanai" in the first mode, while "lanai. ." equals it in the second. × and ÷
    // (U+00D7, U+00F7) lie 0x20 apart like Ä and ä, so folding by that distance alone would
    // wrongly join them. Literals are split before "d" because a hex escape would take it as a
    // further digit.
    const struct {
        const char *A, *B;
        bool IgnoreCase, Same;
    } cases[] = {
        {"lanai", "lanai", false, true},
        {"Lanai", "lanai", false, false},
        {"Lanai", "lanai", true, true},
        {"lanai.", "lanai", false, false},
        {"lanai. .", "lanai", true, true},
        {"lanai", "lana", true, false},
        {"\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0", "\xD0\xBA\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0", true, true},  // Карта
        {"\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0", "\xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0", true, true},                  // Ёлка
        {"\xC3\x84rger", "\xC3\xA4rger", true, true},                                                          // Ärger
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA", "\xC5\x82\xC3\xB3" "d\xC5\xBA", true, true},  // Łódź
        {"\xC5\xB9r\xC3\xB3" "d\xC5\x82o", "\xC5\xBAr\xC3\xB3" "d\xC5\x82o", true, true},  // Źródło
        {"\xCE\xA3\xCE\xB1", "\xCF\x83\xCE\xB1", true, true},                                                  // Σα
        {"\xC3\x97", "\xC3\xB7", true, false},  // × and ÷ are no letters
        {"\xD0\x9A", "\xD0\x9B", true, false},
        {"\xC4", "\xE4", true, false},  // not UTF-8: bytes as they are
        {"A\xC4", "a\xC4", true, true},
        {"\xC4", "\xC3\x84", true, false},
    };
    // A name that is not UTF-8 still has its ASCII letters folded: "A\xC4" equals "a\xC4", while
    // "\xC4" and "\xE4" stay different.
    for (const auto& c : cases)
        EXPECT_EQ(SameMapName(c.A, c.B, c.IgnoreCase), c.Same) << c.A << " / " << c.B << " ignoring case " << c.IgnoreCase;
}

// Whether the temporary folder ignores case, found out by the file system
// itself, and the folder of an output root that does not exist yet is judged
// by its nearest existing parent.
TEST(MapNames, FileSystemIgnoresCaseAsItBehaves)
{
    TempDir dir;
    WriteFileBytes(dir / "probe", {1});
    // Only "probe" was written, so "PROBE" exists only where the file system ignores case.
    const bool ignores = PathExists(dir / "PROBE");
    EXPECT_EQ(FileSystemIgnoresCase(dir.Path()), ignores);
    // None of the three folders exists, so the answer has to come from dir; the closing slash must
    // not upset the search for the parent.
    EXPECT_EQ(FileSystemIgnoresCase(dir / "not/yet/made/"), ignores);
}

// A stop signal ends the set after the map in hand, whose store is completed
// as far as it got; the later sources are not begun, and the exit status is
// 128 + the signal.
TEST(CliSet, StopSignalEndsTheSetAfterTheCurrentMap)
{
    TempDir dir;
    // Noise in PNG tiles on one thread: a map that lasts long enough for the
    // signal to arrive in the middle of it. Its tiles are written under the
    // map's temporary folder until the run ends.
    TBitmap noise(2048, 1024);
    // A fixed seed gives the same picture on each run. The product wraps modulo 2^32, as unsigned
    // arithmetic does, and the top byte is taken because the low bits of such a generator repeat
    // after short periods.
    uint32_t state = 99;
    for (std::size_t i = 0; i < noise.ByteSize(); ++i) {
        state = state * 1664525u + 1013904223u;
        noise.Data()[i] = static_cast<uint8_t>(state >> 24);
    }
    WriteBmp24(noise, dir / "noise.bmp");
    WriteBmp24(FlatBitmap(64, 64, 1, 2, 3), dir / "second.bmp");
    // The program runs in the background while the shell waits for the first tile file, so the
    // signal arrives when the map is under way and not before. The wait gives up after 600 x 0.05
    // s, about 30 seconds, and the signal is sent anyway, so the test cannot hang in that loop.
    // The program's own output goes to the log, which leaves only the echoed exit status in
    // r.Output.
    const CommandResult r = RunCommand(
        "cd " + Quote(dir.Path()) + " && { " + Cli() +
        " generate noise.bmp second.bmp --out out --store dir --compression png --threads 1" + kTiles64 +
        " > log 2>&1 & pid=$!; i=0; while ! ls out/data/.noise.*.tmp/1.png > /dev/null 2>&1 && [ $i -lt 600 ]; "
        "do sleep 0.05; "
        "i=$((i+1)); done; kill -TERM $pid; wait $pid; echo \"exit $?\"; }");
    const std::string log = ReadFileText(dir / "log");
    // SIGTERM is 15, so the status is 128 + 15 = 143.
    EXPECT_EQ(r.Output, "exit 143\n") << log;
    EXPECT_TRUE(Contains(log, "\n  stopped  noise.bmp: ")) << log;
    // 2048 / 64 = 32 columns and 1024 / 64 = 16 rows make 512 tiles.
    EXPECT_TRUE(Contains(log, " of 512 tiles, ")) << log;
    // A stopped map counts neither as made nor as failed, and the source never begun gets a row of
    // its own.
    EXPECT_TRUE(Contains(log, "\n  not made second.bmp: stopped before it\n0 of 2 maps made, 0 failed.\n")) << log;
    EXPECT_FALSE(PathExists(dir / "out/data/second"));
    EXPECT_FALSE(PathExists(dir / "out/maps/second.map"));
    const CommandResult v = RunCli("verify " + Quote(dir / "out/maps/noise.map"));
    EXPECT_EQ(v.ExitCode, 1) << "a stopped map lacks tiles: " << v.Output;
}

// ---- crops ----

struct CropCase {
    std::string Variant;  // in testdata/bmp, without ".bmp"
    int X, Y, W, H;       // the table of testdata/tools/make-crops.py
    // The value for --crop, such as "37,21,100,70".
    std::string Crop() const
    {
        return std::to_string(X) + "," + std::to_string(Y) + "," + std::to_string(W) + "," + std::to_string(H);
    }
    // For the first case the path ends in "crop/osm-300x200-24bpp-crop-37-21-100x70.bmp". The
    // numbers are part of the file name, so a case with new numbers needs its cut-out picture made
    // first.
    std::string CutOut() const
    {
        return TestData("crop/" + Variant + "-crop-" + std::to_string(X) + "-" + std::to_string(Y) + "-" +
                        std::to_string(W) + "x" + std::to_string(H) + ".bmp");
    }
};

class CliCrop : public testing::TestWithParam<CropCase> {};

// The map of a crop equals, tile by tile and file by file, the map of the
// same rectangle cut out beforehand by another program (Pillow, from the
// variant's expected pixels). PNG tiles, so equal pixels give equal bytes.
TEST_P(CliCrop, MapEqualsTheMapOfTheCutOutPicture)
{
    const CropCase c = GetParam();
    TempDir dir;
    // Both runs need the same --name: the sources are called differently, and the map's name is
    // part of the paths compared below.
    const std::string common = std::string(" --name m --compression png --store dir --quiet") + kTiles64;
    const CommandResult cropped = RunCli("generate " + Quote(TestData("bmp/" + c.Variant + ".bmp")) + " --crop " +
                                         c.Crop() + " --out " + Quote(dir / "cropped") + common);
    ASSERT_EQ(cropped.ExitCode, 0) << cropped.Output;
    const CommandResult cut = RunCli("generate " + Quote(c.CutOut()) + " --out " + Quote(dir / "cut") + common);
    ASSERT_EQ(cut.ExitCode, 0) << cut.Output;
    const auto a = FolderContents(dir / "cropped");
    const auto b = FolderContents(dir / "cut");
    // Rounds up in both directions: 100 x 70 gives 163 / 64 = 2 by 133 / 64 = 2, so 4 tiles, and
    // 64 x 100 gives 1 by 2.
    const int tiles = ((c.W + 63) / 64) * ((c.H + 63) / 64);
    ASSERT_EQ(a.size(), static_cast<std::size_t>(tiles) + 1) << "tiles and descriptor";
    // Has to stop the test when it fails, since the loop reads b by a's index.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].first, b[i].first);
        // EXPECT_TRUE on the comparison keeps a failure short; EXPECT_EQ would print the contents
        // of both files.
        EXPECT_TRUE(a[i].second == b[i].second) << a[i].first << " differs";
    }
    EXPECT_EQ(RunCli("verify " + Quote(dir / "cropped/maps/m.map")).ExitCode, 0);
}

// The crops are placed where reading is awkward. Column 37 at 4 bits starts in the middle of a
// byte, and so does column 13 at 1 bit (8 + 5). 203,130,100,70 ends exactly at the corner of a 303
// x 200 picture. RLE rows have no fixed length, and the top-down file stores its rows in the
// opposite order to the others.
INSTANTIATE_TEST_SUITE_P(Cli, CliCrop,
                         testing::Values(CropCase{"osm-300x200-24bpp", 37, 21, 100, 70},
                                         CropCase{"osm-303x200-24bpp", 203, 130, 100, 70},
                                         CropCase{"osm-301x200-4bpp", 37, 21, 100, 70},
                                         CropCase{"osm-301x200-1bpp", 13, 5, 100, 70},
                                         CropCase{"osm-300x200-8bpp-rle8", 37, 21, 100, 70},
                                         CropCase{"osm-300x200-24bpp-topdown", 100, 50, 64, 100},
                                         CropCase{"osm-300x200-16bpp-565-bitfields", 37, 21, 100, 70}),
                         [](const auto& info) {
                             std::string name = info.param.Variant;
                             // Test names allow no dashes. The name is the variant alone, so a
                             // second crop of the same variant would need something more to tell
                             // them apart.
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The crop 10,20,100,50 keeps columns 10..109 and rows 20..69 of the source.
TEST(CliCropLists, PlacesMoveWithTheCropAndTheLeftOutAreCounted)
{
    TempDir dir;
    // LF and CR LF breaks mixed, as list files come; the list is written with
    // CR LF.
    const std::string waymarks = "Pier:10,20\nLight:109,69\r\nWest:9,30\nSouth:50,70\r\nHut:60,25";
    // Pier and Light sit on the first and last pixel kept, West is one column too far left (9 <
    // 10) and South one row too low (70 is the first row outside).
    WriteFileBytes(dir / "w.txt", std::vector<uint8_t>(waymarks.begin(), waymarks.end()));
    const std::string points = "Far:200,150\r\n";
    WriteFileBytes(dir / "p.txt", std::vector<uint8_t>(points.begin(), points.end()));
    const std::string source = TestData("bmp/osm-300x200-24bpp.bmp");
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "--quiet" : "not quiet");
        // Each pass writes to its own folder, so the second cannot find the first one's files.
        const std::string out = dir / (quiet ? "q" : "v");
        const CommandResult r = RunCli("generate " + Quote(source) + " --crop 10,20,100,50 --name m --out " +
                                       Quote(out) + " --compression jpeg --waymarks " + Quote(dir / "w.txt") +
                                       " --points " + Quote(dir / "p.txt") + (quiet ? " --quiet" : ""));
        ASSERT_EQ(r.ExitCode, 0) << r.Output;
        // Expected in both passes: leaving places out is reported even with --quiet.
        EXPECT_TRUE(Contains(r.Output, "The waymarks \"" + dir / "w.txt" +
                                           "\": 2 of 5 places lie outside the crop 10,20,100,50 and are left out\n"))
            << r.Output;
        EXPECT_TRUE(Contains(r.Output, "The points \"" + dir / "p.txt" +
                                           "\": 1 of 1 places lie outside the crop 10,20,100,50 and are left out\n"))
            << r.Output;
        // Each place moves by the crop's corner: 109,69 less 10,20 is 99,49, and 60,25 becomes
        // 50,5. The list ends without a line break, as the one read did.
        EXPECT_EQ(ReadFileText(out + "/marks/m.txt"), "Pier:0,0\r\nLight:99,49\r\nHut:50,5");
        EXPECT_FALSE(PathExists(out + "/points/m.txt")) << "a list left empty is not saved";
        // No tile size is given, and 100 x 50 pixels fit into one tile of the default size.
        EXPECT_TRUE(Contains(ReadFileText(out + "/maps/m.map"), "NW\t=1\r\nNH\t=1\r\n"));
    }
    // Nothing left out: said without --quiet only.
    const std::string inside = "A:10,20\r\n";
    WriteFileBytes(dir / "in.txt", std::vector<uint8_t>(inside.begin(), inside.end()));
    const std::string args = "generate " + Quote(source) + " --crop 10,20,100,50 --name m --compression jpeg " +
                             "--waymarks " + Quote(dir / "in.txt") + " --out ";
    // Places were checked against the crop, but none was lost, so --quiet leaves nothing to print.
    const CommandResult quiet = RunCli(args + Quote(dir / "q2") + " --quiet");
    ASSERT_EQ(quiet.ExitCode, 0) << quiet.Output;
    EXPECT_EQ(quiet.Output, "");
    const CommandResult told = RunCli(args + Quote(dir / "v2"));
    EXPECT_TRUE(Contains(told.Output, "\": 0 of 1 places lie outside the crop")) << told.Output;
}

TEST(CliCropLists, ListLineThatIsNoPlaceFailsBeforeAnythingIsWritten)
{
    TempDir dir;
    // The first line is good and the second has no coordinates, so the error has to count lines to
    // name the right one.
    const std::string list = "Pier:10,20\r\nsee the harbour master\r\n";
    WriteFileBytes(dir / "w.txt", std::vector<uint8_t>(list.begin(), list.end()));
    const CommandResult r =
        RunCli("generate " + Quote(TestData("bmp/osm-300x200-24bpp.bmp")) + " --crop 10,20,100,50 --quiet --out " +
               Quote(dir / "out") + " --waymarks " + Quote(dir / "w.txt"));
    // Exit 1 and not 2: the arguments are sound, and the fault shows only when the list is read.
    EXPECT_EQ(r.ExitCode, 1) << r.Output;
    EXPECT_EQ(r.Output, "tessellor-cli: Line 2 of the waymarks \"" + dir / "w.txt" +
                            "\" (\"see the harbour master\") is no place \"title:X,Y\" (no \"title:X,Y\"); a crop "
                            "moves every place\n");
    // Shows that the list is read and checked before the output folder is made.
    EXPECT_FALSE(PathExists(dir / "out"));
}

// Holds the crop as typed, the exit status and a part of the message.
class CliCropRefused : public testing::TestWithParam<std::tuple<const char*, int, const char*>> {};

// The picture is 300 x 200. A crop the arguments alone show to be wrong exits
// 2 with where the help is; one that leaves this picture exits 1 once its size is
// read. Neither writes anything.
TEST_P(CliCropRefused, NothingIsWritten)
{
    const auto [crop, exitCode, message] = GetParam();
    TempDir dir;
    const std::string source = TestData("bmp/osm-300x200-24bpp.bmp");
    // The crop is quoted because "1,2 3,4" holds a space and has to arrive as a single argument.
    const CommandResult r = RunCli("generate " + Quote(source) + " --crop " + Quote(crop) + " --out " +
                                   Quote(dir / "out") + " --quiet");
    EXPECT_EQ(r.ExitCode, exitCode) << r.Output;
    EXPECT_TRUE(Contains(r.Output, message)) << r.Output;
    // The pointer to the help belongs to argument errors alone, so it must be there with exit 2
    // and missing with exit 1.
    EXPECT_EQ(Contains(r.Output, "; see tessellor-cli generate --help"), exitCode == 2) << r.Output;
    if (exitCode == 1) {
        EXPECT_TRUE(Contains(r.Output, "\"" + source + "\" of 300 x 200 pixels")) << r.Output;
    }
    EXPECT_FALSE(PathExists(dir / "out"));
}

// A sign is refused as bad form, not as a place outside the picture. 2147483647 + 1 does not fit a
// 32-bit int, so that crop is refused without opening the picture. The others miss by little: 296
// + 5 = 301 is one column past 300, 196 + 5 = 201 one row past 200, and 300,200 starts just beyond
// the last pixel at 299,199.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliCropRefused,
    testing::Values(std::make_tuple("0,0,0,10", 2, "is empty"), std::make_tuple("5,5,10,0", 2, "is empty"),
                    std::make_tuple("1,2,3", 2, "is not X,Y,W,H"), std::make_tuple("1,2,3,4,5", 2, "is not X,Y,W,H"),
                    std::make_tuple("-1,0,10,10", 2, "is not X,Y,W,H"), std::make_tuple("1,2 3,4", 2, "is not X,Y,W,H"),
                    std::make_tuple("2147483647,0,1,1", 2, "beyond any picture"),
                    std::make_tuple("296,0,5,5", 1, "it ends at column 301 and row 5"),
                    std::make_tuple("0,196,5,5", 1, "it ends at column 5 and row 201"),
                    std::make_tuple("300,200,1,1", 1, "it ends at column 301 and row 201"),
                    std::make_tuple("0,0,301,200", 1, "does not lie inside the picture")),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// With several sources the crop applies to each; a source it does not fit
// fails alone, before anything of its map is written.
TEST(CliCrop, SourceTheCropDoesNotFitFailsAlone)
{
    TempDir dir;
    std::filesystem::copy_file(TestData("bmp/osm-300x200-24bpp.bmp"), dir / "big.bmp");
    WriteBmp24(FlatBitmap(100, 60, 9, 9, 9), dir / "small.bmp");
    // The source that does not fit comes first, so the good one also shows that the set goes on.
    // 120 + 50 = 170 passes the 100 columns of small.bmp, while 50 rows would fit into its 60.
    const CommandResult r = RunCliIn(dir, "generate small.bmp big.bmp --crop 120,0,50,50 --out out --quiet");
    EXPECT_EQ(r.ExitCode, 1) << r.Output;
    EXPECT_EQ(r.Output, "tessellor-cli: small.bmp: The crop 120,0,50,50 does not lie inside the picture \"small.bmp\" "
                        "of 100 x 60 pixels: it ends at column 170 and row 50\n");
    EXPECT_FALSE(PathExists(dir / "out/data/small"));
    EXPECT_FALSE(PathExists(dir / "out/maps/small.map"));
    EXPECT_EQ(RunCli("verify " + Quote(dir / "out/maps/big.map")).ExitCode, 0);
    // The 50 x 50 crop takes one tile of 192 x 192; the whole 300 x 200 picture would take 2 x 2,
    // so these counts show that the crop was used.
    EXPECT_TRUE(Contains(ReadFileText(dir / "out/maps/big.map"), "TileW\t=192\r\nTileH\t=192\r\nNW\t=1\r\nNH\t=1\r\n"));
}

// ---- fitted JPEG tables ----

// The same map with fitted tables: every tile decodes (libjpeg) to the same
// pixels, the tiles take fewer bytes, and each is still a baseline frame with
// one scan.
TEST(CliJpegTables, OptimizedMapHasTheSamePixelsInFewerBytes)
{
    TempDir dir;
    const std::string source = TestData("bmp/osm-303x200-24bpp.bmp");
    // 303 pixels need 5 tiles of 64 across and 200 need 4 down.
    const int count = 5 * 4;
    std::vector<std::vector<uint8_t>> tiles[2];
    // The loop value is also the index into tiles: 0 holds the standard tables, 1 the fitted ones.
    // Apart from the folder, the option is the only difference between the two commands.
    for (const int optimized : {0, 1}) {
        const std::string out = dir / (optimized ? "optimized" : "standard");
        const CommandResult r =
            RunCli("generate " + Quote(source) + " --name m --compression jpeg --store block64 --quiet --out " +
                   Quote(out) + kTiles64 + (optimized ? " --jpeg-tables optimized" : ""));
        ASSERT_EQ(r.ExitCode, 0) << r.Output;
        const CommandResult v = RunCli("verify " + Quote(out + "/maps/m.map"));
        EXPECT_EQ(v.ExitCode, 0) << v.Output;
        tiles[optimized] = ReadStoredTiles(TStoreKind::Block64, out + "/data/m/", count);
        ASSERT_EQ(tiles[optimized].size(), static_cast<std::size_t>(count));
    }
    std::size_t standardBytes = 0, optimizedBytes = 0;
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE("tile " + std::to_string(i));
        const auto& standard = tiles[0][static_cast<std::size_t>(i)];
        const auto& optimized = tiles[1][static_cast<std::size_t>(i)];
        standardBytes += standard.size();
        optimizedBytes += optimized.size();
        int w = 0, h = 0;
        std::vector<uint8_t> a, b;
        ASSERT_TRUE(DecodeJpegWithLibjpeg(standard, w, h, a));
        ASSERT_TRUE(DecodeJpegWithLibjpeg(optimized, w, h, b));
        // Huffman coding loses nothing, so other tables must give exactly the same pixels; a
        // tolerance would hide a coding error.
        EXPECT_TRUE(a == b) << "decoded pixels differ";
        // Differing bytes show that the option reached this tile.
        EXPECT_NE(standard, optimized);
        const std::vector<int> markers = JpegMarkers(optimized);
        EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xC0), 1) << "SOF0";
        EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xDA), 1) << "SOS";
        // The codes 0xC1 to 0xCF hold the other frame types, progressive (0xC2) among them, and
        // none may appear. 0xC4 lies in that range but marks a Huffman table, which these tiles
        // need, so it is let through.
        for (const int m : markers)
            EXPECT_TRUE(m < 0xC1 || m > 0xCF || m == 0xC4) << "frame marker " << m;
    }
    // Only the sum over the 20 tiles has to shrink; a single tile is not held to it.
    EXPECT_LT(optimizedBytes, standardBytes);
}

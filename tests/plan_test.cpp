// The same requests through both faces: the command line's arguments (parsed
// and planned as `generate` plans them, then run by the program) and the
// window's request (the controls as TForm1::Request() reads them: the name box
// holding the default name, the caption box "ы" and "<auto>" meaning "not
// given", an empty list page meaning no list). Both must give the same maps,
// or refuse with the same words, and write the same files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "generation/crop.h"
#include "generation/plan.h"
#include "generation/run.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "support/map_support.h"
#include "support/process_support.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// What the window's controls hold for a request.
struct TWindowState {
    std::vector<std::string> Sources;
    std::string Caption = kDefaultCaption;  // the caption box
    TDepthHint Depth = TDepthHint::Auto;
    std::string Waymarks;  // the list pages
    std::string Points;
    std::string Crop;
    std::string CodePage = kDefaultCodePage;
};

// The request TForm1::Request() makes of those controls.
TMapRequest WindowRequest(const TWindowState& w, const std::string& out)
{
    TMapRequest r;
    r.Sources = w.Sources;
    if (w.Sources.size() == 1)
        r.Name = DefaultMapName(w.Sources.front());  // the name box follows the source
    r.Settings.OutputRoot = out;
    r.Settings.TileWidth = r.Settings.TileHeight = 64;
    r.Settings.Compression = TCompression::PNG;
    r.Settings.CodePage = w.CodePage;
    if (!w.Crop.empty())
        r.Settings.Crop = ParseCrop(w.Crop);
    // A set rests the caption box: each map is captioned with its name.
    if (w.Caption != kDefaultCaption && w.Sources.size() == 1)
        r.Caption = w.Caption;
    if (w.Depth != TDepthHint::Auto)
        r.DepthHint = w.Depth;
    if (!w.Waymarks.empty())
        r.Waymarks = TGivenList{w.Waymarks, {}};
    if (!w.Points.empty())
        r.Points = TGivenList{w.Points, {}};
    return r;
}

// Everything a planned and completed map holds, in a line each.
std::string Described(const TPlannedMap& m)
{
    const GenerationSettings& s = m.Settings;
    std::string text = "source " + s.SourcePath + "\nname " + s.MapName + "\ncaption " + s.MapCaption +
                       "\ndepth " + std::to_string(static_cast<int>(s.DepthHint)) + "\ncode page " + s.CodePage +
                       "\ncrop " + (s.Crop ? CropText(*s.Crop) : "none") + "\nwaymarks [" + s.WaymarkLines +
                       "]\npoints [" + s.PointLines + "]\ndescriptor " + m.Descriptor + "\nstore " + m.Store + "\n";
    for (const TCropNote& n : m.CropNotes)
        text += CropNoteText(n) + "\n";
    return text;
}

// The plan of a request, every map completed, or the refusal's message.
std::string Outcome(const std::function<TMapPlan()>& plan)
{
    try {
        const TMapPlan p = plan();
        std::string text;
        for (const TCropNote& n : p.CropNotes)
            text += CropNoteText(n) + "\n";
        for (const TPlannedMap& m : p.Maps)
            text += Described(CompleteMap(m));
        return text;
    } catch (const std::exception& e) {
        return std::string("refused: ") + e.what();
    }
}

std::string Cyrillic(const char* utf8, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += utf8;
    return s;
}

struct TFaceCase {
    const char* Name;
    std::function<TWindowState(const std::string& dir)> Window;
    std::function<std::vector<std::string>(const std::string& dir)> CliArguments;  // after "generate"
    std::vector<std::string> Expected;  // in the outcome of both
};

// A map made once for the cases that read a map: 300 x 200 pixels, tiles
// of 64, with a caption, a depth hint and both lists.
void MakeSourceMap(const std::string& dir, const std::string& name, const std::string& codePage,
                   const std::string& caption, int quality,
                   const std::string& waymarks = Cyrillic("\xD0\x9F\xD1\x80\xD0\xB8\xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD1\x8C", 1) +
                                                 ":10,20\r\nLight:250,150\r\nWest:5,30")  // "Пристань"
{
    GenerationSettings s;
    s.SourcePath = TestData("bmp/osm-300x200-24bpp.bmp");
    s.OutputRoot = dir + "src";
    s.MapName = name;
    s.MapCaption = caption;
    s.TileWidth = s.TileHeight = 64;
    s.Compression = TCompression::PNG;
    s.DepthHint = quality == 1 ? TDepthHint::Bit16 : TDepthHint::Bit8;
    s.CodePage = codePage;
    s.WaymarkLines = ToCodePage(waymarks, codePage, "waymarks");
    s.PointLines = "Far:299,199\r\n";
    TRunObserver observer;
    RunGeneration(s, observer, 2);
}

const std::vector<std::string> kShared = {"--tile-width", "64", "--tile-height", "64", "--compression", "png",
                                          "--quiet", "--out"};

class FacesAgree : public testing::TestWithParam<TFaceCase> {
protected:
    static void SetUpTestSuite()
    {
        Dir = new TempDir;
        const std::string d = Dir->Path();
        fs::create_directories(d + "sub");
        for (const char* p : {"a.bmp", "sub/a.bmp", "sub/A.bmp"})
            WriteBmp24(FlatBitmap(8, 8, 1, 2, 3), d + p);
        // "Гавань.бмп": the last 4 characters are 7 bytes.
        WriteBmp24(FlatBitmap(8, 8, 1, 2, 3),
                   d + "\xD0\x93\xD0\xB0\xD0\xB2\xD0\xB0\xD0\xBD\xD1\x8C.\xD0\xB1\xD0\xBC\xD0\xBF");
        // 125 Cyrillic letters and ".bmp": 254 bytes, a map name of 250.
        WriteBmp24(FlatBitmap(8, 8, 1, 2, 3), d + Cyrillic("\xD1\x8B", 125) + ".bmp");
        MakeSourceMap(d, "m", kDefaultCodePage, "Harbour", 1);
        MakeSourceMap(d, "\xD0\xBA\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0", "KOI8-R",
                      "\xD0\x93\xD0\xB0\xD0\xB2\xD0\xB0\xD0\xBD\xD1\x8C", 0);  // "карта", caption "Гавань"
        // A Windows-1252 map: the default caption "ы" is not in its code page.
        MakeSourceMap(d, "R\xC3\xA9gion", "WINDOWS-1252", "Carte L\xC3\xA9man", 0, "\xC3\x89glise:10,20");
        // A map whose caption is longer than a caption may be (written
        // before the limit held).
        MakeSourceMap(d, "long", kDefaultCodePage, "c", 0);
        std::string descriptor = ReadFileText(d + "src/maps/long.map");
        descriptor.replace(descriptor.find("caption\t=c"), 10, "caption\t=" + std::string(40, 'x'));
        WriteFileBytes(d + "src/maps/long.map", std::vector<uint8_t>(descriptor.begin(), descriptor.end()));
    }
    static void TearDownTestSuite()
    {
        delete Dir;
        Dir = nullptr;
    }
    static TempDir* Dir;
};
TempDir* FacesAgree::Dir = nullptr;

TEST_P(FacesAgree, SamePlanAndSameFiles)
{
    const TFaceCase& c = GetParam();
    const std::string d = Dir->Path();
    const std::string out = d + "out-" + c.Name;
    std::vector<std::string> args = c.CliArguments(d);
    args.insert(args.end(), kShared.begin(), kShared.end());
    args.push_back(out);
    const TWindowState window = c.Window(d);

    // The command line's plan, from its own parser.
    const std::string cli = Outcome([&] {
        try {
            return GeneratePlan(ParseGenerateOptions(args));
        } catch (const UsageError& e) {
            throw Exception(e.Message);
        }
    });
    const std::string ui = Outcome([&] { return PlanMaps(WindowRequest(window, out)); });
    // The command line's code-page hint is its own presentation.
    const std::string hint = " (--codepage NAME chooses another code page)";
    std::string cliPlain = cli;
    if (cliPlain.size() > hint.size() && cliPlain.compare(cliPlain.size() - hint.size(), hint.size(), hint) == 0)
        cliPlain.resize(cliPlain.size() - hint.size());
    EXPECT_EQ(cliPlain, ui);
    for (const std::string& e : c.Expected)
        EXPECT_NE(ui.find(e), std::string::npos) << "\"" << e << "\" in\n" << ui;

    // The program and the window's run write the same files.
    std::vector<std::string> line = {"generate"};
    line.insert(line.end(), args.begin(), args.end());
    const CommandResult program = RunCliWith(line);
    if (ui.rfind("refused: ", 0) == 0) {
        EXPECT_EQ(program.ExitCode, 2) << program.Output;
        EXPECT_NE(program.Output.find(ui.substr(9, 40)), std::string::npos) << program.Output;
        EXPECT_FALSE(PathExists(out));
        return;
    }
    ASSERT_EQ(program.ExitCode, 0) << program.Output;
    // With --quiet only the notes of places left out.
    for (const std::string& e : c.Expected) {
        if (e.find("places lie outside the crop") != std::string::npos && e.rfind("0 of", 0) != 0) {
            EXPECT_NE(program.Output.find(e), std::string::npos) << program.Output;
        }
    }
    fs::rename(out, out + "-cli");
    const TMapPlan plan = PlanMaps(WindowRequest(window, out));
    for (const TPlannedMap& m : plan.Maps) {
        TRunObserver observer;
        RunPlannedMap(m, observer, 2);
        const std::string relative = m.Descriptor.substr(out.size());
        EXPECT_EQ(ReadFileBytes(m.Descriptor), ReadFileBytes(out + "-cli" + relative)) << relative;
        const std::string lists[] = {"/marks/" + m.Settings.MapName + ".txt", "/points/" + m.Settings.MapName + ".txt"};
        for (const std::string& list : lists) {
            EXPECT_EQ(PathExists(out + list), PathExists(out + "-cli" + list)) << list;
            if (PathExists(out + list)) {
                EXPECT_EQ(ReadFileBytes(out + list), ReadFileBytes(out + "-cli" + list)) << list;
            }
        }
    }
}

const char* const kGavan = "\xD0\x93\xD0\xB0\xD0\xB2\xD0\xB0\xD0\xBD\xD1\x8C";  // "Гавань"

INSTANTIATE_TEST_SUITE_P(
    Plan, FacesAgree,
    testing::Values(
        // Two sources whose default names collide: refused naming both.
        TFaceCase{"collide",
                  [](const std::string& d) {
                      TWindowState w;
                      w.Sources = {d + "a.bmp", d + "sub/a.bmp"};
                      return w;
                  },
                  [](const std::string& d) { return std::vector<std::string>{d + "a.bmp", d + "sub/a.bmp"}; },
                  {"refused: \"", "a.bmp\" and \"", "sub/a.bmp\" give the same map name \"a\""}},
        // A set whose names differ only in case, written where case counts.
        TFaceCase{"set",
                  [](const std::string& d) {
                      TWindowState w;
                      w.Sources = {d + "a.bmp", d + "sub/A.bmp"};
                      return w;
                  },
                  [](const std::string& d) { return std::vector<std::string>{d + "a.bmp", d + "sub/A.bmp"}; },
                  {"name a\n", "caption a\n", "name A\n", "caption A\n"}},
        // A map source brings its lists, caption and depth hint.
        TFaceCase{"carried",
                  [](const std::string& d) {
                      TWindowState w;
                      w.Sources = {d + "src/maps/m.map"};
                      return w;
                  },
                  [](const std::string& d) { return std::vector<std::string>{d + "src/maps/m.map"}; },
                  {"caption Harbour\n", "depth 2\n", "Light:250,150", "points [Far:299,199\r\n]"}},
        // With a crop the carried lists move, and what falls out is told.
        TFaceCase{"carried-crop",
                  [](const std::string& d) {
                      TWindowState w;
                      w.Sources = {d + "src/maps/m.map"};
                      w.Crop = "5,10,200,100";
                      return w;
                  },
                  [](const std::string& d) { return std::vector<std::string>{d + "src/maps/m.map", "--crop", "5,10,200,100"}; },
                  {"caption Harbour\n", ":5,10\r\nWest:0,20]", "points []", "1 of 3 places lie outside the crop 5,10,200,100",
                   "The points \"", "1 of 1 places lie outside the crop"}},
        // Lists and caption given replace the map's own; the depth hint stays.
        TFaceCase{"given",
                  [](const std::string& d) {
                      TWindowState w;
                      w.Sources = {d + "src/maps/m.map"};
                      w.Caption = "New";
                      w.Waymarks = "Pier:1,2\n";  // a list page breaks lines with LF
                      return w;
                  },
                  [](const std::string& d) {
                      WriteFileBytes(d + "w.txt", {'P', 'i', 'e', 'r', ':', '1', ',', '2', '\r', '\n'});
                      return std::vector<std::string>{d + "src/maps/m.map", "--caption", "New", "--waymarks", d + "w.txt"};
                  },
                  {"caption New\n", "depth 2\n", "waymarks [Pier:1,2\r\n]", "points [Far:299,199\r\n]"}},
        // A caption over the limit, given.
        TFaceCase{"caption-given",
                  [](const std::string& d) {
                      TWindowState w;
                      w.Sources = {d + "a.bmp"};
                      w.Caption = std::string(33, 'c');
                      return w;
                  },
                  [](const std::string& d) { return std::vector<std::string>{d + "a.bmp", "--caption", std::string(33, 'c')}; },
                  {"refused: The caption has 33 characters; a caption may have at most 32"}},
        // A caption of 32 Cyrillic letters (64 bytes) is not over it.
        TFaceCase{"caption-32",
                  [](const std::string& d) {
                      TWindowState w;
                      w.Sources = {d + "a.bmp"};
                      w.Caption = Cyrillic("\xD1\x8B\xD1\x8B", 16);
                      return w;
                  },
                  [](const std::string& d) {
                      return std::vector<std::string>{d + "a.bmp", "--caption", Cyrillic("\xD1\x8B\xD1\x8B", 16)};
                  },
                  {"caption " + Cyrillic("\xD1\x8B", 32) + "\n"}},
        // A map source whose own caption is over the limit.
        TFaceCase{"caption-carried",
                  [](const std::string& d) {
                      TWindowState w;
                      w.Sources = {d + "src/maps/long.map"};
                      return w;
                  },
                  [](const std::string& d) { return std::vector<std::string>{d + "src/maps/long.map"}; },
                  {"refused: The map \"", "long.map\" read as the source: The caption has 40 characters",
                   "a caption of your own replaces its caption"}},
        // The default name loses 4 characters, not 4 bytes.
        TFaceCase{"cyrillic-name",
                  [](const std::string& d) {
                      TWindowState w;
                      w.Sources = {d + kGavan + ".\xD0\xB1\xD0\xBC\xD0\xBF"};
                      return w;
                  },
                  [](const std::string& d) { return std::vector<std::string>{d + kGavan + ".\xD0\xB1\xD0\xBC\xD0\xBF"}; },
                  {std::string("name ") + kGavan + "\n"}},
        // A default name too long for the names of its files.
        TFaceCase{"long-name",
                  [](const std::string& d) {
                      TWindowState w;
                      w.Sources = {d + Cyrillic("\xD1\x8B", 125) + ".bmp"};
                      return w;
                  },
                  [](const std::string& d) { return std::vector<std::string>{d + Cyrillic("\xD1\x8B", 125) + ".bmp"}; },
                  {"refused: The map name is 250 bytes long"}},
        // A KOI8-R map read in KOI8-R: its caption and lists as written.
        TFaceCase{"koi8r",
                  [](const std::string& d) {
                      TWindowState w;
                      w.Sources = {d + "src/maps/\xD0\xBA\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0.map"};
                      w.CodePage = "KOI8-R";
                      return w;
                  },
                  [](const std::string& d) {
                      return std::vector<std::string>{d + "src/maps/\xD0\xBA\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0.map",
                                                      "--codepage", "KOI8-R"};
                  },
                  {std::string("caption ") + kGavan + "\n", "depth 1\n",
                   "waymarks [\xF0\xD2\xC9\xD3\xD4\xC1\xCE\xD8:10,20\r\n"}},
        // A picture made in a code page without "ы": the caption nobody typed
        // is the map's name, never a refusal.
        TFaceCase{"default-caption-1252",
                  [](const std::string& d) {
                      TWindowState w;
                      w.Sources = {d + "a.bmp"};
                      w.CodePage = "WINDOWS-1252";
                      return w;
                  },
                  [](const std::string& d) {
                      return std::vector<std::string>{d + "a.bmp", "--codepage", "WINDOWS-1252"};
                  },
                  {"caption a\n"}},
        // A Windows-1252 map re-tiled in its code page keeps its own caption;
        // the default one, which the page cannot hold, is never asked for.
        TFaceCase{"windows1252",
                  [](const std::string& d) {
                      TWindowState w;
                      w.Sources = {d + "src/maps/R\xC3\xA9gion.map"};
                      w.CodePage = "WINDOWS-1252";
                      return w;
                  },
                  [](const std::string& d) {
                      return std::vector<std::string>{d + "src/maps/R\xC3\xA9gion.map", "--codepage", "WINDOWS-1252"};
                  },
                  {"caption Carte L\xC3\xA9man\n", "waymarks [\xC9glise:10,20"}}),
    [](const testing::TestParamInfo<TFaceCase>& info) {
        std::string name = info.param.Name;
        for (char& ch : name)
            if (ch == '-')
                ch = '_';
        return name;
    });

struct TDefaultCaptionCase {
    const char* Name;
    const char* CodePage;
    std::string Expected;
    bool OfSet = false;
};

TEST(PlanDefaultCaption, IsTheDefaultLetterElseTheNameElseEmpty)
{
    const std::string moscow = "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0";  // "Москва"
    const std::string geneve = "Gen\xC3\xA8ve";
    const std::string long40 = Cyrillic("\xC3\xA9", 40);  // "é" 40 times
    const TDefaultCaptionCase cases[] = {
        {"city", "WINDOWS-1251", kDefaultCaption},
        {"city", "KOI8-R", kDefaultCaption},
        {"city", "WINDOWS-1252", "city"},
        {geneve.c_str(), "WINDOWS-1252", geneve},
        {moscow.c_str(), "WINDOWS-1252", ""},
        {long40.c_str(), "ISO-8859-1", Cyrillic("\xC3\xA9", 32)},
        // A map of a set: its name first, then the default letter.
        {"city", "WINDOWS-1251", "city", true},
        {moscow.c_str(), "WINDOWS-1251", moscow, true},
        {moscow.c_str(), "WINDOWS-1252", "", true},
        {geneve.c_str(), "KOI8-R", kDefaultCaption, true},
    };
    for (const TDefaultCaptionCase& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " in " + c.CodePage + (c.OfSet ? " (set)" : ""));
        EXPECT_EQ(DefaultCaption(c.Name, c.CodePage, c.OfSet), c.Expected);
    }
}

// One caption typed for several sources is refused, naming the rule, rather
// than given to every map of the set.
TEST(PlanSetCaption, OneCaptionForSeveralIsRefused)
{
    TMapRequest r;
    r.Sources = {"/maps/a.bmp", "/maps/b.bmp"};
    r.Settings.OutputRoot = "/tmp/out/";
    r.Caption = "Harbour";
    try {
        PlanMaps(r);
        FAIL() << "planned";
    } catch (const ESettingError& e) {
        EXPECT_EQ(std::string(e.what()), "A caption names one map; each of the 2 maps of a set is captioned with its "
                                         "own name (make a map at a time to caption it)");
    }
    r.Caption.reset();
    const TMapPlan plan = PlanMaps(r);
    ASSERT_EQ(plan.Maps.size(), 2u);
    EXPECT_EQ(plan.Maps[0].Settings.MapCaption, "a");
    EXPECT_EQ(plan.Maps[1].Settings.MapCaption, "b");
}

}  // namespace

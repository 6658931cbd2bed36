// What a run will do, told before it: the map's shape, the places its lists
// leave out, and the estimate of its bytes, checked against real runs.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "generation/crop.h"
#include "generation/estimate.h"
#include "generation/plan.h"
#include "generation/run.h"
#include "maps/verify.h"
#include "support/map_support.h"
#include "support/process_support.h"
#include "support/test_support.h"

namespace {

// Plans a single source under the name "m", so a run writes maps/m.map and marks/m.txt below out.
// Callers that build those paths append to out directly and therefore pass it with a closing
// slash.
TPlannedMap PlannedOf(const std::string& source, const std::string& out, const std::string& waymarks,
                      int tile = 64)
{
    TMapRequest r;
    r.Sources = {source};
    r.Name = "m";
    r.Settings.OutputRoot = out;
    r.Settings.TileWidth = r.Settings.TileHeight = tile;
    r.Settings.Compression = TCompression::JPEG;
    // With no text the request carries no list at all, which is not the same as carrying an empty
    // one.
    if (!waymarks.empty())
        r.Waymarks = TGivenList{waymarks, {}};
    return PlanMaps(r).Maps.front();
}

std::string Joined(const std::vector<std::string>& notes)
{
    std::string text;
    for (const std::string& n : notes)
        text += n + "\n";
    return text;
}

// ---------------------------------------------------------------------------
// The lists fitted to the map's picture: what is kept, and each note.

struct FitCase {
    // Notes also fixes the number of notes: an empty list demands that the fitting says nothing.
    const char* What;
    int Width, Height;
    const char* Crop;      // "" for none
    const char* Waymarks;  // as typed (UTF-8, '\n')
    const char* Kept;      // the list file's bytes the run writes
    std::vector<const char*> Notes;  // each must appear in one note, in order
};

class FitToPicture : public testing::TestWithParam<FitCase> {};

// Takes a request through planning and fitting, then compares the kept list and the notes. The
// fitting changes the plan it is given and returns only the shape, so the lines and notes are read
// from m afterwards.
TEST_P(FitToPicture, KeepsPlacesInsideAndNamesTheRest)
{
    const FitCase& c = GetParam();
    TMapRequest r;
    // No picture is meant to be there: the size comes from the case, so planning and fitting must
    // manage without opening the source.
    r.Sources = {"/nowhere/pic.png"};
    r.Settings.OutputRoot = "/tmp/out";
    r.Settings.TileWidth = r.Settings.TileHeight = 64;
    // ParseCrop refuses an empty text, so a case without a crop leaves the setting alone.
    if (*c.Crop)
        r.Settings.Crop = ParseCrop(c.Crop);
    r.Waymarks = TGivenList{c.Waymarks, {}};
    TPlannedMap m = PlanMaps(r).Maps.front();
    const TMapShape shape = FitMapToPicture(m, c.Width, c.Height);
    EXPECT_EQ(m.Settings.WaymarkLines, c.Kept);
    // Notes about the lists come first and notes about the shape after them, and the cases list
    // their fragments in that order.
    std::vector<std::string> notes = m.PictureNotes;
    notes.insert(notes.end(), m.ShapeNotes.begin(), m.ShapeNotes.end());
    // Asserted, because the loop below uses the index of an expected note to reach into the notes
    // found.
    ASSERT_EQ(notes.size(), c.Notes.size()) << Joined(notes);
    for (std::size_t i = 0; i < c.Notes.size(); ++i)
        EXPECT_NE(notes[i].find(c.Notes[i]), std::string::npos) << notes[i];
    // Fitted again, nothing more goes.
    TPlannedMap again = m;
    // With a crop this also shows that places are not moved twice: "In:120,130" became 20,30, and
    // taking 100 off again would give -80,-70 and lose it.
    FitMapToPicture(again, c.Width, c.Height);
    EXPECT_EQ(again.Settings.WaymarkLines, m.Settings.WaymarkLines);
    // Widened before multiplying, so the product is not limited to the range of an int.
    EXPECT_EQ(shape.Tiles, static_cast<long long>(shape.Columns) * shape.Rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitToPicture,
    testing::Values(
        FitCase{"all inside", 300, 200, "", "Pier:10,20\nLight:299,199\n", "Pier:10,20\r\nLight:299,199\r\n", {}},
        FitCase{"outside without a crop",
                300,
                200,
                "",
                "Pier:10,20\nEdge:300,5\nBelow:5,200\nWest:-1,4\n",
                "Pier:10,20\r\n",
                {"The waymark list: 3 of 4 places lie outside the map's picture of 300 x 200 pixels and are left out"}},
        FitCase{"a line that is no place",
                300,
                200,
                "",
                "Pier:10,20\nBad line\n\nGate:12\nT:7 ,8\n",
                "Pier:10,20\r\nBad line\r\n\r\nGate:12\r\nT:7 ,8\r\n",
                {"lines 2 (\"Bad line\"), 4 (\"Gate:12\") and 5 (\"T:7 ,8\") are no place \"title:X,Y\": saved as written, "
                 "but the viewer skips them"}},
        FitCase{"one bad line of many", 300, 200, "", "Bad line\na:1,1", "Bad line\r\na:1,1",
                {"line 1 (\"Bad line\") is no place \"title:X,Y\": saved as written, but the viewer skips it"}},
        FitCase{"four bad lines: three named", 300, 200, "", "a\nb\nc\nd\n", "a\r\nb\r\nc\r\nd\r\n",
                {"and 1 more are no place"}},
        FitCase{"a list too short to be saved", 1, 1, "", "ab", "ab", {"too small to be a map"}},
        FitCase{"a crop moves first, the picture's edge then",
                300,
                200,
                "100,100,80,80",
                "In:120,130\nOut:10,10\n",
                "In:20,30\r\n",
                {}},
        FitCase{"one pixel: all places but (0,0) out, too small",
                1,
                1,
                "",
                "Origin:0,0\nA:1,0\nB:0,1\n",
                "Origin:0,0\r\n",
                {"2 of 3 places lie outside the map's picture of 1 x 1 pixels", "too small to be a map"}},
        FitCase{"a strip", 100000, 10, "", "", "", {"an extreme shape (one side more than 50 times the other): a strip of 1563 x 1 tiles"}},
        FitCase{"a tall strip", 10, 100000, "", "", "", {"an extreme shape"}},
        FitCase{"long but not extreme", 5000, 101, "", "", "", {}},
        FitCase{"narrow but not extreme", 50, 2000, "", "", "", {}},
        FitCase{"under the smallest tile both ways", 63, 63, "", "", "", {"63 x 63 pixels, too small to be a map"}},
        FitCase{"the smallest tile", 64, 10, "", "", "", {}}));

// ---------------------------------------------------------------------------
// The faces read the same rule through the plan.

TEST(EstimatePlan, PicturesSizeIsReadFromTheHeader)
{
    // Both are filled in by the call. Starting from 0 makes a size that was not set show up, and
    // the second picture must replace the first one's numbers.
    int w = 0, h = 0;
    ReadPictureSize(TestData("pictures/shape/strip-100000x10.png"), kDefaultCodePage, w, h);
    EXPECT_EQ(w, 100000);
    EXPECT_EQ(h, 10);
    ReadPictureSize(TestData("bluemarble-world-2700x1350.jpg"), kDefaultCodePage, w, h);
    EXPECT_EQ(w, 2700);
    EXPECT_EQ(h, 1350);
}

// A run leaves out the places outside its picture and keeps a line that is
// no place as written, as the plan names them; verify names that line.
TEST(EstimatePlan, RunLeavesOutPlacesOutsideAndVerifyNamesBadLines)
{
    const TempDir dir;
    const std::string out = dir / "out/";
    // The three lines each meet a different end in a picture of one pixel: Origin is inside, "Bad
    // line" is no place, and Far is outside.
    TPlannedMap m = PlannedOf(TestData("pictures/shape/pixel-1x1.png"), out, "Origin:0,0\nBad line\nFar:5,5\n");
    TRunObserver observer;
    std::vector<std::string> told;
    // The notes are copied inside the callback, which gets the fitted plan by reference, so the
    // checks below do not depend on how long that plan lives.
    RunPlannedMap(m, observer, 1, [&](const TPlannedMap& fitted) {
        told = fitted.PictureNotes;
        told.insert(told.end(), fitted.ShapeNotes.begin(), fitted.ShapeNotes.end());
    });
    // One note for the place outside, one for the line that is no place, and one for a picture too
    // small to be a map.
    ASSERT_EQ(told.size(), 3u) << Joined(told);
    EXPECT_EQ(ReadFileText(out + "marks/m.txt"), "Origin:0,0\r\nBad line\r\n");
    const TVerifyReport report = VerifyMap(out + "maps/m.map");
    ASSERT_FALSE(report.Ok());
    // Exactly one, asserted because the next check reads the first entry. The place outside must
    // not be reported, since the run already took it out.
    ASSERT_EQ(report.Faults.size(), 1u);
    EXPECT_NE(report.Faults[0].find("line 2 (\"Bad line\") is no place \"title:X,Y\"; the viewer skips it"),
              std::string::npos)
        << report.Faults[0];
    EXPECT_EQ(report.Tiles, 1) << "the tiles are checked all the same";
}

// ---------------------------------------------------------------------------
// The estimate.

// The estimate of bytes against a real run of the same settings, on real maps.
struct EstimateCase {
    const char* Picture;
    TCompression Compression;
    int Tile;
};

class EstimateAgainstRun : public testing::TestWithParam<EstimateCase> {};

// Samples and estimates first, then makes the real map from the same plan and compares the bytes.
// Any setting that reaches only one of the two would make the ratio meaningless.
TEST_P(EstimateAgainstRun, BytesWithinAFactorOfTheRun)
{
    const EstimateCase& c = GetParam();
    const TempDir dir;
    TPlannedMap m = PlannedOf(TestData(c.Picture), dir / "out/", "", c.Tile);
    // PlannedOf plans for JPEG, so the case's compression is put in before both the sampling and
    // the run.
    m.Settings.Compression = c.Compression;
    const TTileSample sample = SampleTiles(m.Settings);
    // This needs pictures with more tiles than a sample holds. The smallest map here is 2048 x
    // 1536 at 192, which is 11 x 8 = 88 tiles, so a smaller picture or a larger tile may break it.
    EXPECT_LT(static_cast<long long>(sample.Tiles.size()), sample.Shape.Tiles) << "a sample, not every tile";
    EXPECT_GE(sample.Tiles.size(), static_cast<std::size_t>(kLeastSampleTiles));
    // The 70 has to match the quality the observer gives the run below; the two are not linked.
    const TCompressionEstimate e = EstimateCompression(sample, c.Compression, 70, m.Settings.JpegTables, 2);
    TRunObserver observer;  // quality 70
    const TRunResult run = RunPlannedMap(m, observer, 2);
    // Bytes are comparable only over the same number of tiles, so a difference ends the test here.
    ASSERT_EQ(run.TilesTotal, sample.Shape.Tiles);
    // The limits are nearly each other's reciprocal (1 / 1.5 is about 0.67), so guessing too low
    // and too high are allowed by the same factor. For a run of 1,000,000 bytes the estimate must
    // lie between 670,000 and 1,500,000.
    const double ratio = static_cast<double>(e.Bytes) / static_cast<double>(run.BytesStored);
    EXPECT_GT(ratio, 0.67) << EstimateText(e) << " against " << run.BytesStored << " bytes";
    EXPECT_LT(ratio, 1.5) << EstimateText(e) << " against " << run.BytesStored << " bytes";
    // Time depends on the machine, so it is only required to be positive and is not compared with
    // the run.
    EXPECT_GT(e.Seconds, 0);
    // PngWon is checked for adaptive alone, where PNG competes on each sampled tile and so cannot
    // win more often than there are samples.
    if (c.Compression == TCompression::Adaptive) {
        EXPECT_LE(e.PngWon, e.Sampled);
    }
}

INSTANTIATE_TEST_SUITE_P(RealMaps, EstimateAgainstRun,
                         testing::Values(EstimateCase{"noaa-19351-kaumalapau-harbor-2521x2624.png",
                                                      TCompression::Adaptive, 192},
                                         EstimateCase{"bluemarble-world-2700x1350.jpg", TCompression::JPEG, 128},
                                         EstimateCase{"osm-europe-z6-2048x1536.png", TCompression::PNG, 192}));

// The sample covers the map: its tiles are cut where the run cuts them,
// black beyond the picture's edge, from a picture read at random or in order.
TEST(Estimate, SampleTilesAreTheRunsTiles)
{
    const TempDir dir;
    TBitmap picture = FlatBitmap(100, 70, 10, 20, 30);
    // The second colour begins at column 64, exactly where the second column of tiles does. A tile
    // cut one pixel too far left would start with 10 and not 200.
    FillRect(picture, 64, 0, 100, 70, 200, 100, 50);
    const std::string bmp = dir / "p.bmp";
    WriteBmp24(picture, bmp);
    GenerationSettings s;
    s.SourcePath = bmp;
    s.TileWidth = s.TileHeight = 64;
    const TTileSample sample = SampleTiles(s);
    ASSERT_EQ(sample.Shape.Tiles, 4);
    // 100 x 70 in tiles of 64 makes 2 x 2. Asserted because the last tile is read next.
    ASSERT_EQ(sample.Tiles.size(), 4u) << "a map of few tiles is sampled whole";
    // Column 1, row 1: picture from (64,64), 36 x 6 pixels, the rest black.
    const TBitmap& corner = sample.Tiles[3];
    // Byte 2 of a pixel holds the first colour value given to FillRect, 200. Row 5 and column 35
    // are the last from the picture (70 - 64 = 6 rows, 100 - 64 = 36 columns), so row 6 and column
    // 36 must already be black.
    EXPECT_EQ(corner.Row(0)[2], 200);
    EXPECT_EQ(corner.Row(5)[35 * 3 + 2], 200);
    EXPECT_EQ(corner.Row(6)[2], 0);
    EXPECT_EQ(corner.Row(0)[36 * 3 + 2], 0);
}

// Three limits apply and the tightest wins: a fixed number of tiles, the memory they take, and the
// tiles the map has.
TEST(Estimate, SampleSpreadsOverTheMapWithinItsBound)
{
    TMapShape shape;
    shape.Columns = 300;
    shape.Rows = 2;
    shape.Tiles = 600;
    EXPECT_EQ(SampleSize(shape, 192, 192), kMostSampleTiles);
    EXPECT_EQ(SampleSize(shape, 512, 512), 32);  // 24 MB of 768 KB tiles
    // Only the total is changed while columns and rows stay at 300 x 2, so the expected 5 rests on
    // Tiles alone.
    shape.Tiles = 5;
    EXPECT_EQ(SampleSize(shape, 192, 192), 5);
}

// A stop asked for while the picture is read ends the estimate at once.
TEST(Estimate, StopEndsSamplingAndEncoding)
{
    GenerationSettings s;
    s.SourcePath = TestData("osm-europe-z6-2048x1536.png");
    s.TileWidth = s.TileHeight = 128;
    int asked = 0;
    // The first three questions are answered no and the fourth yes. A count of 4 afterwards proves
    // that nobody asked again once the answer was to stop.
    EXPECT_THROW(SampleTiles(s, [&] { return ++asked > 3; }), EPictureStopped);
    EXPECT_EQ(asked, 4) << "asked for every band of rows until it said stop";

    // The stopped call threw and returned nothing, so the encoding half needs a sample taken
    // without a stop.
    const TTileSample sample = SampleTiles(s);
    asked = 0;
    // One thread keeps the count exact: several could each ask before the stop took hold, and they
    // would change the plain int asked at the same time.
    EXPECT_THROW(EstimateCompression(sample, TCompression::Adaptive, 70, s.JpegTables, 1, [&] { return ++asked > 2; }),
                 EPictureStopped);
    EXPECT_EQ(asked, 3);
}

// Units are decimal: 7759462 bytes read as 7.76 MB, and 117 seconds round to 2 minutes.
TEST(Estimate, TextsSayAboutAndTheSample)
{
    TCompressionEstimate e;
    e.Compression = TCompression::Adaptive;
    e.Quality = 70;
    e.Bytes = 7759462;
    e.Seconds = 117;
    e.Sampled = 48;
    e.PngWon = 0;
    EXPECT_EQ(EstimateText(e), "adaptive at quality 70: about 7.76 MB, about 2 min (PNG smaller in 0 of 48 sampled tiles)");
    // Quality and the sample counts keep their earlier values in e, so this also shows that the
    // text for PNG leaves them out.
    e.Compression = TCompression::PNG;
    e.Bytes = 900;
    e.Seconds = 0.4;
    EXPECT_EQ(EstimateText(e), "png: about 900 bytes, under a second");
    EXPECT_EQ(AboutSecondsText(45), "about 45 s");
    // The shift is done in 64 bits because 3 << 30 is 3221225472, too large for a 32-bit int; in
    // decimal units that is 3.22 GB.
    EXPECT_EQ(AboutBytesText(uint64_t{3} << 30), "about 3.22 GB");

    GenerationSettings s;
    // The tile size is not set, so the text relies on a default of 192: 6000 / 192 = 31.25 gives
    // 32 columns, and 4000 / 192 = 20.8 gives 21 rows.
    s.Crop = TCrop{100, 100, 6000, 4000};
    const TMapShape shape = MapShape(8000, 6000, s);
    EXPECT_EQ(ShapeText(shape, s), "6000 x 4000 pixels (crop 100,100,6000,4000 of 8000 x 6000), 32 x 21 = 672 tiles of 192 x 192");
}

}  // namespace

namespace {

// --dry-run: the notes, the shape and the three estimates; nothing written,
// and a source that cannot be read fails alone with exit 1.
TEST(CliDryRun, TellsWhatTheRunWouldDoAndWritesNothing)
{
    const TempDir dir;
    const std::string list = "Origin:0,0\r\nBad line\r\nFar:5,5\r\n";
    WriteFileBytes(dir / "w.txt", std::vector<uint8_t>(list.begin(), list.end()));
    const std::string pixel = TestData("pictures/shape/pixel-1x1.png");
    // The second source does not exist. The checks on the first one's text show that its failure
    // does not silence the rest.
    const CommandResult r = RunCliWith({"generate", pixel, dir / "nowhere.png", "--dry-run", "--compression", "jpeg",
                                        "--threads", "1", "--out", dir / "out", "--waymarks", dir / "w.txt"});
    EXPECT_EQ(r.ExitCode, 1) << r.Output;
    // The elements are made std::string because the last one is, and a braced list in a range-for
    // needs a single type. Only Origin and Far count in "1 of 2 places", as the bad line is no
    // place. The star stands at jpeg, the compression asked for, while png has plain spaces.
    for (const std::string& said :
         {std::string("1 x 1 pixels, 1 x 1 = 1 tile of 192 x 192\n"), std::string("    png: about "),
          std::string("  * jpeg at quality 70: about "), std::string("(estimates from its one tile on 1 thread"),
          std::string("The waymark list: 1 of 2 places lie outside the map's picture of 1 x 1 pixels"),
          std::string("line 2 (\"Bad line\") is no place"), std::string("note: The map's picture is 1 x 1 pixels"),
          "\"" + dir / "nowhere.png" + "\": Cannot open file"})
        EXPECT_TRUE(r.Output.find(said) != std::string::npos) << said << "\n" << r.Output;
    // Even the output folder must not appear, so creating it ahead of time would fail this check.
    EXPECT_FALSE(PathExists(dir / "out"));
}

}  // namespace

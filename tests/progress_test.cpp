// The texts a run shows on the terminal: the progress line at every width,
// the summary, and the note on adaptive compression.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "cli/progress.h"

namespace {

struct LineCase {
    const char* Name;
    TProgress Progress;
    std::string Full;  // the line with room for everything
};

const LineCase kLineCases[] = {
    {"nothing_to_do", {0, 0, TCompression::JPEG, 0, 0, 0}, "[####################] 0/0 100.0%  0:00 elapsed"},
    {"one_of_one", {1, 1, TCompression::PNG, 0, 0, 0.2},
     "[####################] 1/1 100.0%  0:00 elapsed  5.0 tiles/s"},
    {"adaptive_before_the_first_tile", {0, 26508, TCompression::Adaptive, 0, 0, 0},
     "[....................] 0/26508 0.0%  0:00 elapsed"},
    {"adaptive_all_jpeg_done", {26508, 26508, TCompression::Adaptive, 0, 26508, 100.4},
     "[####################] 26508/26508 100.0%  PNG 0.0% JPEG 100.0%  1:40 elapsed  264 tiles/s"},
    // 46.57% is shown as 46.5%: a share of the work is never rounded up.
    {"adaptive_midway", {12345, 26508, TCompression::Adaptive, 50, 12295, 41},
     "[#########...........] 12345/26508 46.5%  PNG 0.4% JPEG 99.6%  0:41 elapsed  301 tiles/s  0:47 left"},
    // The shares are rounded and add up to 100.
    {"adaptive_two_thirds_png", {3, 3, TCompression::Adaptive, 2, 1, 0.5},
     "[####################] 3/3 100.0%  PNG 66.7% JPEG 33.3%  0:01 elapsed  6.0 tiles/s"},
    {"slow_tiles", {2, 9, TCompression::PNG, 0, 0, 25},
     "[####................] 2/9 22.2%  0:25 elapsed  12.5 s/tile  1:28 left"},
    {"largest_grid", {1, 2147483647, TCompression::JPEG, 0, 0, 108000},
     "[....................] 1/2147483647 0.0%  30:00:00 elapsed  108000.0 s/tile  64424509380:00:00 left"},
};

// The fields of a line, two blanks apart, less the bar.
std::vector<std::string> Fields(std::string line)
{
    if (!line.empty() && line[0] == '[')
        line = line.substr(line.find("] ") + 2);
    std::vector<std::string> fields;
    for (std::size_t at = 0; at <= line.size();) {
        std::size_t end = line.find("  ", at);
        if (end == std::string::npos)
            end = line.size();
        fields.push_back(line.substr(at, end - at));
        at = end + 2;
    }
    return fields;
}

bool Has(const std::string& line, const char* what)
{
    return line.find(what) != std::string::npos;
}

class ProgressLineWidth : public testing::TestWithParam<int> {};

// Never as wide as the terminal (its last column would wrap the line), one
// line, and what fits comes in order of need: the count, the PNG/JPEG split,
// time left, elapsed time, the rate, and the bar last.
TEST_P(ProgressLineWidth, FitsAndKeepsWhatMattersMost)
{
    const int width = GetParam();
    for (const LineCase& c : kLineCases) {
        const std::string line = ProgressLine(c.Progress, width);
        SCOPED_TRACE(std::string(c.Name) + " at " + std::to_string(width) + ": \"" + line + "\"");
        EXPECT_LE(line.size(), static_cast<std::size_t>(width - 1));
        EXPECT_EQ(line.find_first_of("\r\n\t"), std::string::npos);
        if (c.Full.size() < static_cast<std::size_t>(width)) {
            EXPECT_EQ(line, c.Full);
            continue;
        }
        const std::string count = std::to_string(c.Progress.Done) + "/" + std::to_string(c.Progress.Total);
        if (count.size() >= static_cast<std::size_t>(width - 1)) {
            EXPECT_EQ(line, count.substr(0, static_cast<std::size_t>(width - 1)));
            continue;
        }
        // Whole fields dropped, none cut, the rest in their order.
        EXPECT_EQ(line.rfind(count, 0), 0u) << "no bar once a field is dropped";
        std::size_t at = 0;
        for (const std::string& f : Fields(line)) {
            const std::size_t found = c.Full.find(f, at);
            EXPECT_NE(found, std::string::npos) << "field \"" << f << "\"";
            at = found == std::string::npos ? at : found + f.size();
        }
        if (Has(line, "tiles/s") || Has(line, "s/tile")) {
            EXPECT_TRUE(Has(line, "elapsed"));
        }
        if (Has(line, "elapsed") && Has(c.Full, " left")) {
            EXPECT_TRUE(Has(line, " left"));
        }
        if ((Has(line, "elapsed") || Has(line, " left")) && Has(c.Full, "PNG ")) {
            EXPECT_TRUE(Has(line, "PNG "));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Progress, ProgressLineWidth, testing::Values(2, 12, 20, 40, 60, 80, 100, 200));

TEST(ProgressLine, ShortensByWholeFields)
{
    const TProgress midway{12345, 26508, TCompression::Adaptive, 50, 12295, 41};
    EXPECT_EQ(ProgressLine(midway, 20), "12345/26508 46.5%");
    EXPECT_EQ(ProgressLine(midway, 40), "12345/26508 46.5%  PNG 0.4% JPEG 99.6%");
    EXPECT_EQ(ProgressLine(midway, 60), "12345/26508 46.5%  PNG 0.4% JPEG 99.6%  0:47 left");
    EXPECT_EQ(ProgressLine(midway, 80), "12345/26508 46.5%  PNG 0.4% JPEG 99.6%  0:41 elapsed  301 tiles/s  0:47 left");
    // Narrower than the count: cut, still within the width.
    EXPECT_EQ(ProgressLine(midway, 8), "12345/2");
    EXPECT_EQ(ProgressLine(midway, 1), "");
    // An unknown width is taken for 80 columns.
    EXPECT_EQ(ProgressLine(midway, 0), ProgressLine(midway, 80));
}

TEST(ProgressLine, SplitOnlyForAdaptive)
{
    for (const TCompression c : {TCompression::PNG, TCompression::JPEG}) {
        const std::string line = ProgressLine({5, 10, c, 0, 0, 1}, 200);
        EXPECT_EQ(line.find("PNG"), std::string::npos) << line;
        EXPECT_EQ(line.find("JPEG"), std::string::npos) << line;
    }
}

TEST(ProgressSummary, NamesTilesSplitBytesTimeAndMap)
{
    EXPECT_EQ(SummaryLine({26508, 26508, TCompression::Adaptive, 0, 26508, 100.44}, 63123456, "map/maps/scan.map"),
              "Done! 26508 tiles (0 PNG, 26508 JPEG), 63.1 MB in 1:40; the map is map/maps/scan.map");
    EXPECT_EQ(SummaryLine({110, 110, TCompression::JPEG, 0, 0, 0.437}, 2931455, "out/maps/lanai.map"),
              "Done! 110 tiles (all JPEG), 2.93 MB in 0.44 s; the map is out/maps/lanai.map");
    EXPECT_EQ(SummaryLine({1, 1, TCompression::PNG, 0, 0, 12.34}, 734, "m/maps/a.map"),
              "Done! 1 tile (all PNG), 734 bytes in 12.3 s; the map is m/maps/a.map");
}

TEST(ProgressFormat, BytesInThreeDigits)
{
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0 bytes"},          {1, "1 byte"},          {999, "999 bytes"},       {1000, "1.00 kB"},
        {9994, "9.99 kB"},       {9995, "10.0 kB"},      {318249, "318 kB"},       {999499, "999 kB"},
        {999500, "1.00 MB"},     {1062804, "1.06 MB"},   {63123456, "63.1 MB"},    {2000000000, "2.00 GB"},
        {std::numeric_limits<uint64_t>::max(), "18.4 EB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(FormatBytes(bytes), text) << bytes;
}

TEST(ProgressFormat, Durations)
{
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"},          {-3, "0:00"},      {59.4, "0:59"},        {59.6, "1:00"},
        {3599.4, "59:59"},    {3600, "1:00:00"}, {90061, "25:01:01"},  {1e300, "277777777777:46:40"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(FormatDuration(seconds), text) << seconds;
    EXPECT_EQ(FormatSeconds(0.437), "0.44 s");
    EXPECT_EQ(FormatSeconds(9.996), "10.0 s");
    EXPECT_EQ(FormatSeconds(59.9), "59.9 s");
    EXPECT_EQ(FormatSeconds(59.96), "1:00");
    EXPECT_EQ(FormatSeconds(60), "1:00");
}

struct WasteCase {
    TProgress Progress;
    bool Wasted;
};

// Said once enough tiles are in to tell, and only while PNG wins at most 1%.
TEST(ProgressAdaptiveNote, OnlyWhenPngWinsAlmostNothing)
{
    const WasteCase cases[] = {
        {{249, 300, TCompression::Adaptive, 0, 249, 1}, false},  // too few to tell
        {{250, 300, TCompression::Adaptive, 0, 250, 1}, true},
        {{250, 300, TCompression::Adaptive, 2, 248, 1}, true},    // 0.8%
        {{250, 300, TCompression::Adaptive, 3, 247, 1}, false},   // 1.2%
        {{1000, 1000, TCompression::Adaptive, 10, 990, 1}, true},
        {{1000, 1000, TCompression::Adaptive, 11, 989, 1}, false},
        {{5000, 5000, TCompression::JPEG, 0, 0, 1}, false},       // not adaptive
        {{5000, 5000, TCompression::PNG, 0, 0, 1}, false},
    };
    for (const WasteCase& c : cases)
        EXPECT_EQ(AdaptiveIsWasted(c.Progress), c.Wasted) << c.Progress.Png << " of " << c.Progress.Done;

    const TProgress none{2964, 2964, TCompression::Adaptive, 0, 2964, 100};
    EXPECT_EQ(AdaptiveNote(none, true),
              "Note: PNG won none of the 2964 tiles; adaptive encodes every tile both ways, and --compression jpeg "
              "makes the same map in a fraction of the time.");
    const TProgress some{500, 2964, TCompression::Adaptive, 3, 497, 10};
    EXPECT_EQ(AdaptiveNote(some, false),
              "Note: PNG has won only 3 of the first 500 tiles; adaptive encodes every tile both ways, and "
              "--compression jpeg makes nearly the same map in a fraction of the time.");
}

}  // namespace

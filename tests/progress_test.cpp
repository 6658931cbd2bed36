// The texts a run shows on the terminal: the progress line at every width,
// the summary, and the note on adaptive compression.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "generation/progress.h"
#include "support/map_support.h"
#include "support/process_support.h"
#include "support/test_support.h"

namespace {

struct LineCase {
    const char* Name;
    TRunProgress Progress;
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
    const TRunProgress midway{12345, 26508, TCompression::Adaptive, 50, 12295, 41};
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

// The window's time line: the same times as the terminal's line, all of them.
TEST(ProgressTimes, ElapsedLeftAndRate)
{
    const struct {
        TRunProgress Progress;
        const char* Text;
    } cases[] = {
        {{12345, 26508, TCompression::Adaptive, 50, 12295, 41}, "0:41 elapsed, 0:47 left, 301 tiles/s"},
        {{0, 20, TCompression::JPEG, 0, 0, 0}, "0:00 elapsed"},
        {{0, 20, TCompression::JPEG, 0, 0, 3}, "0:03 elapsed"},
        {{2, 20, TCompression::PNG, 0, 0, 25}, "0:25 elapsed, 3:45 left, 12.5 s/tile"},
        {{20, 20, TCompression::JPEG, 0, 0, 4}, "0:04 elapsed, 5.0 tiles/s"},
        {{3, 2016, TCompression::PNG, 0, 0, 5, true}, "0:05 elapsed, 1.7 s/tile"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimesText(c.Progress), c.Text);
}

// A run stopped midway has no time left.
TEST(ProgressLine, EndedRunHasNoTimeLeft)
{
    TRunProgress stopped{3, 2016, TCompression::PNG, 0, 0, 5};
    EXPECT_EQ(ProgressLine(stopped, 200), "[....................] 3/2016 0.1%  0:05 elapsed  1.7 s/tile  55:55 left");
    stopped.Ended = true;
    EXPECT_EQ(ProgressLine(stopped, 200), "[....................] 3/2016 0.1%  0:05 elapsed  1.7 s/tile");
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
    TRunProgress Progress;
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

    const TRunProgress none{2964, 2964, TCompression::Adaptive, 0, 2964, 100};
    EXPECT_EQ(AdaptiveNote(none, true),
              "Note: PNG won none of the 2964 tiles; adaptive encodes every tile both ways, and --compression jpeg "
              "makes the same map in a fraction of the time.");
    const TRunProgress some{500, 2964, TCompression::Adaptive, 3, 497, 10};
    EXPECT_EQ(AdaptiveNote(some, false),
              "Note: PNG has won only 3 of the first 500 tiles; adaptive encodes every tile both ways, and "
              "--compression jpeg makes nearly the same map in a fraction of the time.");
}

// ---- a run as the user sees it ----
// (Linux only: a pseudo-terminal and the program run through a shell.)
#ifndef _WIN32

// 1024 x 1024 of coloured noise: 256 tiles of 64 pixels, where JPEG always
// wins, or of one colour, where PNG always wins.
std::string WritePicture(const TempDir& dir, bool noise)
{
    TBitmap picture = FlatBitmap(1024, 1024, 90, 140, 200);
    if (noise) {
        uint32_t state = 12345;
        for (int y = 0; y < picture.Height(); ++y)
            for (std::size_t i = 0; i < picture.Stride(); ++i) {
                state = state * 1664525u + 1013904223u;
                picture.Row(y)[i] = static_cast<uint8_t>(state >> 24);
            }
    }
    const std::string path = dir / (noise ? "noise.bmp" : "flat.bmp");
    WriteBmp24(picture, path);
    return path;
}

std::vector<std::string> RunArguments(const std::string& source, const std::string& out)
{
    return {"generate", source, "--out", out, "--name", "m", "--tile-width", "64", "--tile-height", "64", "--threads", "2"};
}

struct TerminalRun {
    int ExitCode = -1;
    std::string Output;
    double Seconds = 0;
};

// Runs tessellor-cli on a pseudo-terminal `columns` wide.
TerminalRun RunOnTerminal(const std::vector<std::string>& args, int columns)
{
    std::vector<std::string> all;
    std::vector<char*> argv = CliArgv(args, all);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);

    TerminalRun run;
    const auto start = std::chrono::steady_clock::now();
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, &size);
    if (child == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (child < 0)
        return run;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n > 0)
            run.Output.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;  // EIO once the child has gone
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(terminal);
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// The pieces a terminal shows between carriage returns and line ends, with
// the erase-to-end-of-line code taken out.
std::vector<std::string> Pieces(const std::string& output)
{
    std::vector<std::string> pieces;
    std::string piece;
    for (std::size_t i = 0; i <= output.size(); ++i) {
        if (i == output.size() || output[i] == '\r' || output[i] == '\n') {
            if (!piece.empty())
                pieces.push_back(piece);
            piece.clear();
        } else if (output.compare(i, 3, "\033[K") == 0) {
            i += 2;
        } else {
            piece += output[i];
        }
    }
    return pieces;
}

// The tile bytes verify counts: "OK: ..., 12345 bytes".
uint64_t VerifiedBytes(const std::string& map)
{
    const std::string summary = RunCli("verify " + Quote(map)).Output;
    const std::size_t end = summary.rfind(" bytes");
    const std::size_t start = summary.rfind(' ', end - 1) + 1;
    return std::stoull(summary.substr(start, end - start));
}

class ProgressOnTerminal : public testing::TestWithParam<int> {};

// One line redrawn in place, never as wide as the terminal, at most about ten
// times a second; then the summary, and the note on adaptive once.
TEST_P(ProgressOnTerminal, OneLineWithinTheWidthThenTheSummary)
{
    const int columns = GetParam();
    TempDir dir;
    const TerminalRun run = RunOnTerminal(RunArguments(WritePicture(dir, true), dir / "out"), columns);
    ASSERT_EQ(run.ExitCode, 0) << run.Output;

    std::vector<std::string> lines;  // what is not a redraw of the progress line
    int redraws = 0;
    std::string last;
    for (const std::string& piece : Pieces(run.Output)) {
        if (piece.rfind("Done! ", 0) == 0 || piece.rfind("Note: ", 0) == 0) {
            lines.push_back(piece);
            continue;
        }
        ++redraws;
        last = piece;
        EXPECT_LE(piece.size(), static_cast<std::size_t>(columns - 1)) << piece;
        EXPECT_NE(piece.find("/256"), std::string::npos) << piece;
    }
    EXPECT_NE(last.find("256/256 100.0%"), std::string::npos) << "the last redraw shows every tile stored: " << last;
    EXPECT_GE(redraws, 2);
    EXPECT_LE(redraws, 10 * run.Seconds + 4) << "in " << run.Seconds << " s";
    // The line is ended once; the note comes while the run goes on, once.
    ASSERT_EQ(lines.size(), 2u) << run.Output;
    EXPECT_EQ(lines[0].rfind("Note: PNG has won none of the first ", 0), 0u) << lines[0];
    const std::string map = dir / "out/maps/m.map";
    EXPECT_EQ(lines[1].rfind("Done! 256 tiles (0 PNG, 256 JPEG), " + FormatBytes(VerifiedBytes(map)) + " in ", 0), 0u)
        << lines[1];
    EXPECT_EQ(lines[1].substr(lines[1].size() - map.size()), map);
}

INSTANTIATE_TEST_SUITE_P(Progress, ProgressOnTerminal, testing::Values(20, 40, 80, 200));

struct PipeCase {
    const char* Name;
    bool Noise;
    const char* Compression;
    std::string Split;
    bool Note;
};

class ProgressNotOnTerminal : public testing::TestWithParam<PipeCase> {};

// No progress line when stderr is no terminal: the summary alone, and the note
// after it when adaptive did not pay.
TEST_P(ProgressNotOnTerminal, SummaryOnlyAndTheNoteWhenDue)
{
    const PipeCase c = GetParam();
    TempDir dir;
    std::string command;
    for (const std::string& a : RunArguments(WritePicture(dir, c.Noise), dir / "out"))
        command += " " + Quote(a);
    const CommandResult r = RunCli(command + " --compression " + c.Compression);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    const std::string map = dir / "out/maps/m.map";
    const std::string start = "Done! 256 tiles (" + c.Split + "), " + FormatBytes(VerifiedBytes(map)) + " in ";
    const std::string end = "; the map is " + map + "\n";
    EXPECT_EQ(r.Output.rfind(start, 0), 0u) << r.Output;
    const std::size_t line = r.Output.find('\n') + 1;
    EXPECT_EQ(r.Output.substr(line - end.size(), end.size()), end) << r.Output;
    if (c.Note)
        EXPECT_EQ(r.Output.substr(line), AdaptiveNote({256, 256, TCompression::Adaptive, 0, 256, 0}, true) + "\n");
    else
        EXPECT_EQ(r.Output.size(), line) << r.Output;
}

INSTANTIATE_TEST_SUITE_P(Progress, ProgressNotOnTerminal,
                         testing::Values(PipeCase{"adaptive_on_noise", true, "adaptive", "0 PNG, 256 JPEG", true},
                                         PipeCase{"adaptive_on_one_colour", false, "adaptive", "256 PNG, 0 JPEG", false},
                                         PipeCase{"jpeg_on_noise", true, "jpeg", "all JPEG", false},
                                         PipeCase{"png_on_one_colour", false, "png", "all PNG", false}),
                         [](const auto& info) { return std::string(info.param.Name); });
#endif

}  // namespace

#pragma once
// The texts a run shows on the terminal and in the window: the progress line,
// the times, the summary at the end and the note on adaptive compression. Pure
// functions of the counts, so each width and count can be tried without a
// terminal or a window.
#include <cstdint>
#include <string>

#include "encoding/compression.h"

struct TRunProgress {
    int Done = 0;   // tiles stored
    int Total = 0;  // tiles of the map
    TCompression Compression = TCompression::Adaptive;
    int Png = 0;  // how often each format won; adaptive only
    int Jpeg = 0;
    double Seconds = 0;  // since the tiles began
    bool Ended = false;  // stopped or failed, or done: no time is left
};

// One line of at most `width` - 1 characters (the last column stays free, so
// no terminal wraps it): done/total and percent always, then as room allows
// the PNG/JPEG split (adaptive), time left, elapsed time, tiles per second and
// a bar. A width of 0 or less means 80.
std::string ProgressLine(const TRunProgress& progress, int width);

// "0:07 elapsed, 0:13 left, 301 tiles/s": the times of ProgressLine, all of
// them; no time left once the run has ended or before the first tile.
std::string TimesText(const TRunProgress& progress);

// "Done! 120 tiles (18 PNG, 102 JPEG), 300 kB in 4.10 s; the map is out/maps/m.map"
std::string SummaryLine(const TRunProgress& progress, uint64_t bytes, const std::string& mapPath);

// Whether adaptive compression is not worth its time: after a sample of
// tiles large enough to tell, PNG has won (almost) none of them.
bool AdaptiveIsWasted(const TRunProgress& progress);
// The note that says so and points to the JPEG choice (`jpegChoice`, as the
// caller's user makes it); `final` when the run has ended, else it speaks of
// the tiles so far.
std::string AdaptiveNote(const TRunProgress& progress, bool final,
                         const std::string& jpegChoice = "--compression jpeg");

// "0:07", "12:34", "1:02:03".
std::string FormatDuration(double seconds);
// "0.44 s" under a minute, else FormatDuration.
std::string FormatSeconds(double seconds);
// "512 bytes", "318 kB", "1.06 MB", "63.1 MB", "2.00 GB" (powers of 1000).
std::string FormatBytes(uint64_t bytes);

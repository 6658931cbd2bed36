#pragma once
// The texts a run shows on the terminal: the progress line, the summary at the
// end and the note on adaptive compression. Pure functions of the counts, so
// each width and count can be tried without a terminal.
#include <cstdint>
#include <string>

#include "encoding/compression.h"

struct TProgress {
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
std::string ProgressLine(const TProgress& progress, int width);

// "Done! 120 tiles (18 PNG, 102 JPEG), 300 kB in 4.10 s; the map is out/maps/m.map"
std::string SummaryLine(const TProgress& progress, uint64_t bytes, const std::string& mapPath);

// Whether adaptive compression is not worth its time: after a sample of
// tiles large enough to tell, PNG has won (almost) none of them.
bool AdaptiveIsWasted(const TProgress& progress);
// The note that says so and points to --compression jpeg; `final` when the
// run has ended, else it speaks of the tiles so far.
std::string AdaptiveNote(const TProgress& progress, bool final);

// "0:07", "12:34", "1:02:03".
std::string FormatDuration(double seconds);
// "0.44 s" under a minute, else FormatDuration.
std::string FormatSeconds(double seconds);
// "512 bytes", "318 kB", "1.06 MB", "63.1 MB", "2.00 GB" (powers of 1000).
std::string FormatBytes(uint64_t bytes);

/*
 * Turns the tile counts and elapsed seconds of a TRunProgress into display text. The helpers in
 * the unnamed namespace format shares and rates, and ProgressLine, TimesText and SummaryLine join
 * them with the public formatters for durations and sizes. Shares are held as whole permille, 1000
 * being 100.0%. No state is kept between calls, so the functions can be called in any order.
 */
#include "generation/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/plural.h"

namespace {

// PNG must win more than this share of a sample this large to be worth
// encoding every tile twice.
constexpr int kSampleTiles = 250;
constexpr int kWorthPercent = 1;

// The format must hold exactly one conversion, for a double; text past 63 characters is cut off.
std::string Printf(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// "46.5%".
std::string Tenths(long long permille)
{
    return std::to_string(permille / 10) + "." + std::to_string(permille % 10) + "%";
}

// Rounded down, so that 100% means done.
std::string Percent(long long part, long long whole)
{
    // 1999 of 2000 gives 999 and so "99.9%". A whole of zero counts as done, which also avoids
    // dividing by it.
    return Tenths(whole > 0 ? part * 1000 / whole : 1000);
}

// "PNG 28.6% JPEG 71.4%": rounded, and always adding up to 100%.
std::string Split(int png, int jpeg)
{
    // The counts must not both be zero. Adding the total before dividing by twice the total rounds
    // to nearest: 2 PNG and 5 JPEG give 4007 / 14 = 286, "28.6%", and JPEG takes the remaining
    // 714.
    const long long total = static_cast<long long>(png) + jpeg;
    const long long pngPermille = (static_cast<long long>(png) * 2000 + total) / (2 * total);
    return "PNG " + Tenths(pngPermille) + " JPEG " + Tenths(1000 - pngPermille);
}

// "301 tiles/s", "5.0 tiles/s", or for slow tiles "12.5 s/tile".
std::string Rate(double tilesPerSecond)
{
    // The rate must be above zero, as it is inverted here: 0.08 tiles per second becomes "12.5
    // s/tile".
    if (tilesPerSecond < 1)
        return Printf("%.1f", 1 / tilesPerSecond) + " s/tile";
    return Printf(tilesPerSecond < 10 ? "%.1f" : "%.0f", tilesPerSecond) + " tiles/s";
}

struct TField {
    std::string Text;
    int Rank;  // 0 is kept longest
};

}  // namespace

std::string FormatDuration(double seconds)
{
    // Past any real run; keeps the rounding within range.
    const long long s = std::llround(std::clamp(seconds, 0.0, 1e15));
    char text[32];
    // Tested after rounding, so 3599.6 seconds shows as "1:00:00" and not "60:00".
    if (s < 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

std::string FormatSeconds(double seconds)
{
    // The thresholds are where rounding would print 10.00 or 60.0.
    if (seconds < 9.995)
        return Printf("%.2f s", std::max(0.0, seconds));
    if (seconds < 59.95)
        return Printf("%.1f s", seconds);
    return FormatDuration(seconds);
}

std::string FormatBytes(uint64_t bytes)
{
    if (bytes < 1000)
        return CountText(bytes, "byte");
    const char* const units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    // Three digits: switch units where rounding would show 1000.
    while (value >= 999.5 && unit + 1 < std::size(units)) {
        value /= 1000;
        ++unit;
    }
    // Thresholds again follow the rounding: 999,600 bytes becomes 0.9996 MB and prints as "1.00
    // MB".
    const char* format = value >= 99.95 ? "%.0f" : value >= 9.995 ? "%.1f" : "%.2f";
    return Printf(format, value) + " " + units[unit];
}

std::string ProgressLine(const TRunProgress& p, int width)
{
    if (width <= 0)
        width = 80;
    const std::size_t room = static_cast<std::size_t>(width - 1);

    // Fields are added in the order they are shown; Rank alone decides which goes first when room
    // is short.
    std::vector<TField> fields;
    fields.push_back({std::to_string(p.Done) + "/" + std::to_string(p.Total) + " " + Percent(p.Done, p.Total), 0});
    if (p.Compression == TCompression::Adaptive && p.Png + p.Jpeg > 0)
        fields.push_back({Split(p.Png, p.Jpeg), 1});
    // Guards the divisions by Seconds and by Done below.
    const bool timed = p.Seconds > 0 && p.Done > 0;
    fields.push_back({FormatDuration(p.Seconds) + " elapsed", 3});
    if (timed)
        fields.push_back({Rate(p.Done / p.Seconds), 4});
    // Assumes the remaining tiles take as long as the average so far: 30 of 120 tiles in 10 s
    // leaves 10 * 90 / 30 = 30 s.
    if (timed && p.Done < p.Total && !p.Ended)
        fields.push_back({FormatDuration(p.Seconds * (p.Total - p.Done) / p.Done) + " left", 2});

    // Drop the least wanted fields until the rest fit, two blanks apart.
    const std::string gap = "  ";
    auto length = [&gap](const std::vector<TField>& f) {
        std::size_t n = 0;
        for (const TField& x : f)
            n += (n ? gap.size() : 0) + x.Text.size();
        return n;
    };
    const std::size_t wanted = fields.size();
    while (fields.size() > 1 && length(fields) > room) {
        const auto worst = std::max_element(fields.begin(), fields.end(),
                                            [](const TField& a, const TField& b) { return a.Rank < b.Rank; });
        fields.erase(worst);
    }
    std::string line;
    for (const TField& f : fields)
        line += (line.empty() ? "" : gap) + f.Text;

    // A bar in front when every field fits and there is room for it; always
    // as wide, so that it does not jump as the numbers grow.
    constexpr std::size_t kBar = 20;
    // The 3 covers both brackets and the blank after them.
    if (fields.size() == wanted && line.size() + kBar + 3 <= room) {
        // Rounded down: 45 of 120 tiles fill 7 of the 20 places. The minimum keeps the unsigned
        // kBar - filled from wrapping if Done exceeds Total.
        const auto filled = std::min(kBar, static_cast<std::size_t>(
                                               p.Total > 0 ? static_cast<long long>(p.Done) * kBar / p.Total : kBar));
        line = "[" + std::string(filled, '#') + std::string(kBar - filled, '.') + "] " + line;
    }
    // Reached when even the counts, which are never dropped, are too wide; a width of 1 gives an
    // empty line.
    if (line.size() > room)
        line.resize(room);
    return line;
}

std::string TimesText(const TRunProgress& p)
{
    std::string text = FormatDuration(p.Seconds) + " elapsed";
    if (p.Seconds > 0 && p.Done > 0) {
        if (p.Done < p.Total && !p.Ended)
            text += ", " + FormatDuration(p.Seconds * (p.Total - p.Done) / p.Done) + " left";
        text += ", " + Rate(p.Done / p.Seconds);
    }
    return text;
}

std::string SummaryLine(const TRunProgress& p, uint64_t bytes, const std::string& mapPath)
{
    std::string split;
    if (p.Compression == TCompression::Adaptive)
        split = std::to_string(p.Png) + " PNG, " + std::to_string(p.Jpeg) + " JPEG";
    else
        split = p.Compression == TCompression::PNG ? "all PNG" : "all JPEG";
    return "Done! " + CountText(p.Done, "tile") + " (" + split + "), " +
           FormatBytes(bytes) + " in " + FormatSeconds(p.Seconds) + "; the map is " + mapPath;
}

bool AdaptiveIsWasted(const TRunProgress& p)
{
    const int sample = p.Png + p.Jpeg;
    // With 250 tiles sampled, 2 PNG wins are still a waste (200 <= 250), while 3 are not.
    return p.Compression == TCompression::Adaptive && sample >= kSampleTiles &&
           static_cast<long long>(p.Png) * 100 <= static_cast<long long>(sample) * kWorthPercent;
}

// Does not check that the note is due; AdaptiveIsWasted answers that.
std::string AdaptiveNote(const TRunProgress& p, bool final, const std::string& jpegChoice)
{
    const int sample = p.Png + p.Jpeg;
    const std::string won = p.Png == 0 ? "none" : "only " + std::to_string(p.Png);
    const std::string tiles = std::to_string(sample) + " tiles";
    // "The same" is said only once the run has ended without a PNG win; before that, a later tile
    // may still become PNG.
    return "Note: PNG " + (final ? "won " + won + " of the " + tiles : "has won " + won + " of the first " + tiles) +
           "; adaptive encodes every tile both ways, and " + jpegChoice + " makes " +
           (final && p.Png == 0 ? "the same" : "nearly the same") + " map in a fraction of the time.";
}

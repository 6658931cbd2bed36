/*
 * Guesses a run's size and time by encoding a sample of its tiles. SampleTiles opens the picture,
 * spreads spots over the tile grid, copies those tiles and times the reading. EstimateCompression
 * encodes the kept tiles and scales the averages to the whole map; it leaves the sample unchanged,
 * so it can be called again for another compression or quality. The text functions then word the
 * results.
 */
#include "generation/estimate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "encoding/tile_encoder.h"
#include "generation/crop.h"
#include "generation/memory_plan.h"
#include "generation/picture_source.h"
#include "generation/progress.h"
#include "platform/error.h"
#include "platform/streams.h"

namespace {

// Rows of a picture read in order that are decoded between two questions to
// `stop`.
constexpr int kBandRows = 16;

using TClock = std::chrono::steady_clock;

// The steady clock does not jump when the system time is set, so a measured span cannot turn
// negative.
double SecondsSince(TClock::time_point start)
{
    return std::chrono::duration<double>(TClock::now() - start).count();
}

void CheckStop(const TStopQuery& stop)
{
    // An empty query means "never stop"; calling it without the first test would throw
    // std::bad_function_call.
    if (stop && stop())
        throw EPictureStopped("The estimate was stopped");
}

// Counted in tiles, not pixels; the samplers multiply by the tile size.
struct TSpot {
    int Column = 0;
    int Row = 0;
};

// A grid of spots, as square as the map allows, each in the middle of its
// share of the columns and rows, so that the sample covers the whole map.
std::vector<TSpot> SampleSpots(const TMapShape& shape, int count)
{
    std::vector<TSpot> spots;
    // Besides giving no spots for an empty map, this keeps the division by Columns below from
    // meeting zero.
    if (shape.Tiles == 0)
        return spots;
    if (shape.Tiles <= count) {
        for (int c = 0; c < shape.Columns; ++c)
            for (int r = 0; r < shape.Rows; ++r)
                spots.push_back({c, r});
        return spots;
    }
    const double aspect = static_cast<double>(shape.Rows) / shape.Columns;
    // For 32 x 21 tiles and a count of 64, the root of 64 * 21 / 32 is about 6.5, giving 6 rows,
    // then 64 / 6 = 10 columns: 60 spots. Whole divisions may leave the sample a little under
    // `count`.
    int rows = std::clamp(static_cast<int>(std::lround(std::sqrt(count * aspect))), 1, shape.Rows);
    int columns = std::clamp(count / rows, 1, shape.Columns);
    // Rows are worked out again because the columns may have been raised to 1. On a map of 2 x
    // 1000 tiles the first guess is 179 rows; this brings it back to 64, so the count is kept.
    rows = std::clamp(count / columns, 1, shape.Rows);
    // Adding 0.5 picks the middle of each share: 10 spots over 32 columns run from column 1 to
    // column 30. There are never more spots than columns or rows, so no tile is taken twice.
    for (int i = 0; i < columns; ++i)
        for (int j = 0; j < rows; ++j)
            spots.push_back({static_cast<int>((i + 0.5) * shape.Columns / columns),
                             static_cast<int>((j + 0.5) * shape.Rows / rows)});
    return spots;
}

// The picture's rows in order, a band at a time, each sampled tile taking
// its part; only as far down as the lowest sampled tile.
void SampleInOrder(TPictureReader& reader, const std::vector<TSpot>& spots, TTileSample& sample,
                   const TStopQuery& stop)
{
    const int width = reader.Width(), height = reader.Height();
    const int tw = sample.TileWidth, th = sample.TileHeight;
    // Stays 0 without spots, and then no row is read. Otherwise it is the lower edge of the lowest
    // sampled tile, cut at the picture's height, since the last row of tiles may reach past it.
    int last = 0;
    for (const TSpot& s : spots)
        last = std::max(last, std::min(height, (s.Row + 1) * th));
    const std::size_t stride = std::size_t{3} * static_cast<std::size_t>(width);
    std::vector<uint8_t> band(stride * kBandRows);
    const TClock::time_point start = TClock::now();
    for (int y = 0; y < last; y += kBandRows) {
        CheckStop(stop);
        // The last band may be shorter, so that no row below `last` is asked for.
        const int count = std::min(kBandRows, last - y);
        reader.ReadRows(band.data(), stride, count);
        for (std::size_t i = 0; i < spots.size(); ++i) {
            const int left = spots[i].Column * tw, top = spots[i].Row * th;
            // The rows shared by the band and the tile. A tile at rows 100 to 199 and a band at 96
            // to 111 share 100 to 111, which go to tile rows 0 to 11. Without overlap `from` is
            // not below `to`, and the copy loop does not run.
            const int from = std::max(y, top), to = std::min(y + count, top + th);
            // A tile at the right edge may be wider than what is left of the picture. Only the
            // real pixels are copied, and the rest keeps the black set in SampleTiles.
            const std::size_t bytes = std::size_t{3} * static_cast<std::size_t>(std::min(tw, width - left));
            for (int r = from; r < to; ++r)
                std::memcpy(sample.Tiles[i].Row(r - top), band.data() + stride * static_cast<std::size_t>(r - y) +
                                                              std::size_t{3} * static_cast<std::size_t>(left),
                            bytes);
        }
    }
    // The run decodes every row; the rows below the sample cost as the others.
    if (last > 0)
        sample.DecodeSeconds += SecondsSince(start) * height / last;
}

void SampleAtRandom(const TTileSource& source, const std::vector<TSpot>& spots, TTileSample& sample,
                    const TStopQuery& stop)
{
    const TClock::time_point start = TClock::now();
    for (std::size_t i = 0; i < spots.size(); ++i) {
        CheckStop(stop);
        source.CopyRect(spots[i].Column * sample.TileWidth, spots[i].Row * sample.TileHeight, sample.Tiles[i]);
    }
    // The mean over the sampled tiles; with no spots it stays 0 and nothing is divided by zero.
    if (!spots.empty())
        sample.ReadSecondsPerTile = SecondsSince(start) / static_cast<double>(spots.size());
}

std::string OneDecimal(double value)
{
    char text[32];
    // The choice is made before rounding, so 9.96 prints as "10.0" while 10 prints as "10".
    std::snprintf(text, sizeof text, value < 10 ? "%.1f" : "%.0f", value);
    return text;
}

}  // namespace

int SampleSize(const TMapShape& shape, int tileWidth, int tileHeight)
{
    // Sizes below 1 count as 1, so the division below never meets zero, and the product is made in
    // 64 bits.
    const uint64_t tileBytes = uint64_t{3} * static_cast<uint64_t>(std::max(1, tileWidth)) *
                               static_cast<uint64_t>(std::max(1, tileHeight));
    // The minimum is taken before the cast, so the quotient always fits an int. Tiles of 192 x 192
    // would allow 227 and are held to 64. Tiles of 1024 x 1024 allow only 8 and are raised to 16
    // below, so the byte limit gives way to the least count.
    const int byBytes = static_cast<int>(std::min<uint64_t>(kMostSampleTiles, kSampleBytes / tileBytes));
    const int count = std::clamp(byBytes, kLeastSampleTiles, kMostSampleTiles);
    // A small map cannot give more tiles than it has.
    return static_cast<int>(std::min<long long>(count, shape.Tiles));
}

TTileSample SampleTiles(const GenerationSettings& s, const TStopQuery& stop)
{
    TTileSample sample;
    sample.TileWidth = s.TileWidth;
    sample.TileHeight = s.TileHeight;
    // Declared before `source`, so it is destroyed after it and the gate's owner outlives the
    // reader that was given the gate.
    TMemoryPlan memory(s, 1);
    TReaderOptions options;
    options.Gate = memory.Gate();
    options.Stop = stop;
    options.CodePage = s.CodePage;
    const TClock::time_point opening = TClock::now();
    TPictureSource source = OpenPictureSource(s.SourcePath, options);
    memory.CheckSource(source);
    // Taken before cropping, because afterwards `source` reports the rectangle's size. MapShape
    // needs the whole picture's size and gets the crop from the settings.
    const int pictureWidth = source.Width(), pictureHeight = source.Height();
    if (s.Crop)
        source = CropPictureSource(std::move(source), *s.Crop, s.SourcePath);
    // A picture decoded whole at opening pays it here, as the run will.
    sample.DecodeSeconds = source.Rows ? SecondsSince(opening) : 0;
    sample.Shape = MapShape(pictureWidth, pictureHeight, s);
    const std::vector<TSpot> spots = SampleSpots(sample.Shape, SampleSize(sample.Shape, s.TileWidth, s.TileHeight));
    // Tiles[i] belongs to spots[i]; both samplers rely on this shared index.
    sample.Tiles.resize(spots.size());
    for (TBitmap& tile : sample.Tiles)
        tile.SetSize(s.TileWidth, s.TileHeight);  // black, as the run fills beyond the picture
    if (source.Random)
        SampleAtRandom(*source.Random, spots, sample, stop);
    else
        SampleInOrder(*source.Rows, spots, sample, stop);
    return sample;
}

TCompressionEstimate EstimateCompression(const TTileSample& sample, TCompression compression, int quality,
                                         TJpegTables tables, int threads, const TStopQuery& stop)
{
    TCompressionEstimate e;
    e.Compression = compression;
    e.Quality = quality;
    e.Sampled = static_cast<int>(sample.Tiles.size());
    // Returns with bytes and times at 0, and keeps the divisions by Sampled below from meeting
    // zero.
    if (sample.Tiles.empty())
        return e;
    TTileEncoder encoder(compression, tables);
    TMemoryStream out;
    uint64_t bytes = 0;
    const TClock::time_point start = TClock::now();
    for (const TBitmap& tile : sample.Tiles) {
        CheckStop(stop);
        // The stream is reused, so it must be emptied for Size() to give this tile's bytes alone.
        out.Clear();
        if (encoder.Encode(tile, quality, out) == TTileFormat::PNG && compression == TCompression::Adaptive)
            ++e.PngWon;
        bytes += out.Size();
    }
    e.EncodeSecondsPerTile = SecondsSince(start) / e.Sampled;
    const double tiles = static_cast<double>(sample.Shape.Tiles);
    // The mean tile times the map's tiles: 48 tiles of 960000 bytes in all are 20000 each, so 672
    // tiles give 13440000.
    e.Bytes = static_cast<uint64_t>(std::llround(static_cast<double>(bytes) / e.Sampled * tiles));
    // Only the work per tile is shared among threads; decoding in order counts in full. With 10 s
    // of decoding, 0.02 s a tile, 672 tiles and 4 threads this gives 10 + 3.36 s.
    e.Seconds = sample.DecodeSeconds +
                (sample.ReadSecondsPerTile + e.EncodeSecondsPerTile) * tiles / std::max(1, threads);
    return e;
}

std::string AboutBytesText(uint64_t bytes)
{
    return "about " + FormatBytes(bytes);  // as the run's summary gives them
}

std::string AboutSecondsText(double seconds)
{
    if (seconds < 1)
        return "under a second";
    // Each unit is kept up to 90, so that rounding stays fine enough: 80 s is not turned into "1
    // min", 100 s reads "about 2 min", and 5400 s reads "about 1.5 h".
    if (seconds < 90)
        return "about " + std::to_string(std::lround(seconds)) + " s";
    if (seconds < 90 * 60)
        return "about " + std::to_string(std::lround(seconds / 60)) + " min";
    return "about " + OneDecimal(seconds / 3600) + " h";
}

std::string EstimateText(const TCompressionEstimate& e)
{
    std::string text = ChoiceOf(kCompressions, e.Compression).Name;
    // PNG is named without a quality; the other choices show theirs.
    if (e.Compression != TCompression::PNG)
        text += " at quality " + std::to_string(e.Quality);
    text += ": " + AboutBytesText(e.Bytes) + ", " + AboutSecondsText(e.Seconds);
    if (e.Compression == TCompression::Adaptive)
        text += " (PNG smaller in " + std::to_string(e.PngWon) + " of " + std::to_string(e.Sampled) +
                " sampled tiles)";
    return text;
}

std::string ShapeText(const TMapShape& shape, const GenerationSettings& s)
{
    std::string text = std::to_string(shape.Width) + " x " + std::to_string(shape.Height) + " pixels";
    if (s.Crop)
        text += " (crop " + CropText(*s.Crop) + " of " + std::to_string(shape.PictureWidth) + " x " +
                std::to_string(shape.PictureHeight) + ")";
    return text + ", " + std::to_string(shape.Columns) + " x " + std::to_string(shape.Rows) + " = " +
           std::to_string(shape.Tiles) + (shape.Tiles == 1 ? " tile" : " tiles") + " of " +
           std::to_string(s.TileWidth) + " x " + std::to_string(s.TileHeight);
}

std::string SampleText(const TTileSample& sample)
{
    // Tested before the next case, which would also match and say "all 1 tiles".
    if (sample.Tiles.size() == 1 && sample.Shape.Tiles == 1)
        return "from its one tile";
    if (static_cast<long long>(sample.Tiles.size()) == sample.Shape.Tiles)
        return "from all " + std::to_string(sample.Tiles.size()) + " tiles";
    return "from " + std::to_string(sample.Tiles.size()) + " of " + std::to_string(sample.Shape.Tiles) +
           " tiles, spread over the map";
}

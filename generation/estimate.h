#pragma once
// What a run will make, guessed before it from a sample of its tiles: the
// map's bytes and the run's time for each compression. The picture is decoded
// once and the sampled tiles kept, so that another compression or quality is
// weighed from them without decoding again. Estimates, not promises: the text
// says "about" and how many tiles it rests on.
#include <cstdint>
#include <string>
#include <vector>

#include "encoding/compression.h"
#include "generation/plan.h"
#include "generation/settings.h"
#include "pictures/picture_reader.h"
#include "platform/bitmap.h"

// The tiles an estimate rests on, cut as the run cuts them (black beyond the
// picture), spread over the map.
struct TTileSample {
    TMapShape Shape;
    int TileWidth = 0;
    int TileHeight = 0;
    std::vector<TBitmap> Tiles;
    // Reading the picture as the run will: the whole decode of a picture read
    // in order (measured on the rows read, scaled to all rows); 0 for one
    // read at random, whose reads go with the tiles below.
    double DecodeSeconds = 0;
    // Reading one tile of a picture read at random (a BMP, a map), measured.
    double ReadSecondsPerTile = 0;
};

// The most tiles a sample holds, and the most bytes their pixels may take (a
// sample of large tiles holds fewer, never under kLeastSampleTiles).
inline constexpr int kMostSampleTiles = 64;
inline constexpr int kLeastSampleTiles = 16;
inline constexpr uint64_t kSampleBytes = uint64_t{24} << 20;

// How many tiles a map of `shape` samples with tiles of that size.
int SampleSize(const TMapShape& shape, int tileWidth, int tileHeight);

// Opens the source of the settings (crop included) and keeps the sampled
// tiles. Memory: the sample, and a band of a few rows of the picture for one
// read in order. `stop` is asked for every band of rows and every tile:
// true gives up with EPictureStopped. Throws what opening and reading the
// picture throws, and for a crop that does not fit it.
TTileSample SampleTiles(const GenerationSettings& settings, const TStopQuery& stop = {});

struct TCompressionEstimate {
    TCompression Compression = TCompression::Adaptive;
    int Quality = 0;
    uint64_t Bytes = 0;    // the map's tiles, all of them
    double Seconds = 0;    // the run: decoding and encoding on `threads`
    double EncodeSecondsPerTile = 0;
    int Sampled = 0;       // tiles encoded for it
    int PngWon = 0;        // of those, PNG was smaller (adaptive only)
};

// Encodes the sample's tiles with the real encoder. `stop` is asked for every
// tile (EPictureStopped).
TCompressionEstimate EstimateCompression(const TTileSample& sample, TCompression compression, int quality,
                                         TJpegTables tables, int threads, const TStopQuery& stop = {});

// "about 7.76 MB", in the units of the run's summary
std::string AboutBytesText(uint64_t bytes);
// "about 40 s", "about 2 min", "under a second"
std::string AboutSecondsText(double seconds);

// "adaptive at quality 70: about 7.76 MB, about 2 min (PNG smaller in 3 of 48
// sampled tiles)"
std::string EstimateText(const TCompressionEstimate& estimate);

// "6000 x 4000 pixels (crop 100,100,6000,4000 of 8000 x 6000), 32 x 21 = 672
// tiles of 192 x 192"
std::string ShapeText(const TMapShape& shape, const GenerationSettings& settings);

// "from 48 of 672 tiles, spread over the map"
std::string SampleText(const TTileSample& sample);

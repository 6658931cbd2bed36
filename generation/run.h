#pragma once
// One generation run: folders, store, source, grid, descriptor, lists, then
// every tile column by column, and a clean-up that completes the store on every
// exit. Tiles are encoded on worker threads and stored in tile order by the
// calling thread, so the output is the same for any number of threads.
#include <cstdint>
#include <functional>
#include <string>

#include "generation/observer.h"
#include "generation/picture_source.h"
#include "generation/settings.h"

struct TRunResult {
    int TilesStored = 0;
    int TilesTotal = 0;
    bool Cancelled = false;
    // How often each format won, counted as the tiles are stored, so they
    // always match the store whatever the number of encoding threads. Both
    // stay 0 unless the compression is adaptive.
    int PngTiles = 0;
    int JpegTiles = 0;
};

// What a test may change in a run: where its picture comes from, and the
// bytes of encoded tiles that wait for the writer in memory (0: the
// default).
struct TRunHooks {
    std::function<TPictureSource(const std::string& path)> Open = OpenPictureSource;
    uint64_t Budget = 0;
};

// Runs the generation; throws after the clean-up when a step fails. A failure
// to complete the store is reported as well (after the first failure's text).
TRunResult RunGeneration(const GenerationSettings& settings, TRunObserver& observer, int threads = 1,
                         const TRunHooks& hooks = {});

// "Processed %d" while both counters are 0, else the long form with the two
// shares, two decimals and the locale's decimal separator.
std::string ProgressText(int count, int png, int jpeg, char decimalPoint = '.');

// Refuses a map name that would write outside its folders.
void CheckMapName(const std::string& name);

// The output root with a trailing '/' when it has none.
std::string NormalizedOutputRoot(const std::string& root);

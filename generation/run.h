#pragma once
// One generation run: folders, store, source, grid, descriptor, lists, then
// every tile column by column, and a clean-up that completes the store on every
// exit. Tiles are encoded on worker threads and stored in tile order by the
// calling thread, so the output is the same for any number of threads.
#include <string>

#include "generation/settings.h"

class TRunObserver {
public:
    virtual ~TRunObserver() = default;
    // The grid is known: `total` tiles will be cut.
    virtual void RunStarted(int total) { (void)total; }
    // After each stored tile: the count of tiles stored and the progress text.
    virtual void TileStored(int count, const std::string& progressText)
    {
        (void)count;
        (void)progressText;
    }
    // The JPEG quality (0..100), asked for at the moment each tile is encoded,
    // from an encoding thread.
    virtual int Quality() { return 70; }
    // Asked before each tile is stored; true stops the run after the tiles in
    // flight are dropped, and the store is completed with the tiles stored.
    virtual bool CancelRequested() { return false; }
};

struct TRunResult {
    int TilesStored = 0;
    int TilesTotal = 0;
    bool Cancelled = false;
};

// Runs the generation; throws after the clean-up when a step fails. A failure
// to complete the store is reported as well (after the first failure's text).
TRunResult RunGeneration(const GenerationSettings& settings, TRunObserver& observer, int threads = 1);

// "Processed %d" while both counters are 0, else the long form with the two
// shares, two decimals and the locale's decimal separator.
std::string ProgressText(int count, int png, int jpeg, char decimalPoint = '.');

// Refuses a map name that would write outside its folders.
void CheckMapName(const std::string& name);

// The output root with a trailing '/' when it has none.
std::string NormalizedOutputRoot(const std::string& root);

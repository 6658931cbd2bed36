#pragma once
// One generation run: every check that can be made before anything is
// written, then the store, descriptor and lists under temporary names, every
// tile column by column, and a clean-up that completes the store on every
// exit and then puts the map in place whole or removes what the run wrote
// (see map_replace.h). Tiles are encoded on worker threads and stored in tile
// order by the calling thread, so the output is the same for any number of
// threads.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
    uint64_t BytesStored = 0;  // the encoded tiles handed to the store
    // A stopped run's tiles were dropped because an earlier map of the name
    // exists: says which one was kept. Empty when the stopped run's tiles were
    // put in place.
    std::string Kept;
    // Files and folders that were in the earlier store folder but are not the
    // store's: carried into the new store folder, their paths there.
    std::vector<std::string> Carried;
    // What the picture's reader noted of it, read all the same (empty tiles
    // of a sparse TIFF read as black).
    std::vector<std::string> Notes;
};

// What a test may change in a run: where its picture comes from (none:
// OpenPictureSource in the run's code page), and the
// bytes of encoded tiles that wait for the writer in memory (0: the
// default; less when the memory budget leaves less).
struct TRunHooks {
    std::function<TPictureSource(const std::string& path, const TReaderOptions& options)> Open;
    uint64_t Budget = 0;
};

// Runs the generation; throws after the clean-up when a step fails. A failure
// to complete the store is reported as well (after the first failure's text).
// A run that stopped or failed after its first tile puts its map in place,
// complete for the tiles stored, only when the map had no earlier files;
// otherwise those stay as they were and the failure's message says so.
// Settings the map cannot take throw ESettingError before anything is written.
TRunResult RunGeneration(const GenerationSettings& settings, TRunObserver& observer, int threads = 1,
                         const TRunHooks& hooks = {});

// The columns (or rows) of `tile` pixels that cover `pixels`: the map's grid.
int TileCount(int pixels, int tile);

// Whether a run saves a list of these bytes: one of 3 characters or fewer is
// taken for empty and not saved.
bool ListSaved(const std::string& bytes);

// Removes the map these settings make (its descriptor, store folder and
// lists; RemoveMap in map_replace.h): for what a stopped or failed run of a
// new map left.
void RemoveMapOf(const GenerationSettings& settings);

// What a stopped run left, in a line: "Interrupted: the store holds the first
// 17 of 20 tiles and is complete for them." or which earlier map was kept.
std::string StoppedRunText(const TRunResult& result);

// "Kept in the map's store folder, not being the store's: "<path>", ..." or
// "" when nothing was carried.
std::string CarriedText(const TRunResult& result);

// "Processed %d" while both counters are 0, else the long form with the two
// shares, two decimals and the locale's decimal separator.
std::string ProgressText(int count, int png, int jpeg, char decimalPoint = '.');

// Throws ESettingError for what RunGeneration refuses in the settings alone
// (tile sizes, map name, text the code page cannot hold), without touching a
// file.
void CheckSettings(const GenerationSettings& settings);

// Refuses a map name that would write outside its folders, holds a control
// character, or is too long for the names of its files.
void CheckMapName(const std::string& name);

// The output root with a trailing '/' when it has none.
std::string NormalizedOutputRoot(const std::string& root);

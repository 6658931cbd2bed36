#pragma once
// Cuts and encodes the tiles of a run on worker threads and hands them to the
// writer in tile order (column by column, top to bottom).
//
// A BMP holds its picture row by row, but tiles are stored column by column.
// Reading one tile at a time would cost a read per picture row per tile, so
// the workers read bands instead: the rows of one tile row across a strip of
// several tile columns, one read per picture row for the whole strip. The
// strip's later columns are encoded before the writer needs them and wait,
// encoded, in memory. How wide a strip is follows from a memory budget for
// those waiting tiles and the tile size seen so far; when a strip's tiles turn
// out larger than expected, the rest of the strip is split off and cut after
// its first column.
//
// A worker thread that cannot be started means fewer workers; with none at
// all, the writer encodes each tile itself when it needs it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "encoding/tile_encoder.h"
#include "generation/observer.h"
#include "generation/settings.h"
#include "generation/tile_source.h"
#include "platform/streams.h"

// One piece of work: tile row `Band` of the columns First .. First+Columns-1.
struct TBandUnit {
    int Band = 0;
    int First = 0;
    int Columns = 0;
    bool Holds(int tile, int nh) const
    {
        return tile % nh == Band && tile / nh >= First && tile / nh < First + Columns;
    }
};

// The order in which units are handed out. No threads: the pipeline calls it
// under its lock.
class TBandSchedule {
public:
    enum class TStep { Unit, Wait, Done };

    // `maxColumns` bounds a strip (the band buffer of a worker); `budget` the
    // bytes of encoded tiles waiting for the writer; `guess` is the expected
    // bytes of one encoded tile until some are seen.
    TBandSchedule(int nw, int nh, int maxColumns, uint64_t budget, uint64_t guess);

    // The next unit, given the bytes `held` by tiles encoded or being encoded
    // and not yet stored, and the tile the writer waits for. Over the budget
    // only the unit holding that tile is handed out (so the writer always
    // moves on); the others must wait.
    TStep Next(uint64_t held, int writerNext, TBandUnit& unit);

    // The expected bytes of one encoded tile.
    uint64_t Expected() const { return FSeenTiles ? FSeenBytes / FSeenTiles + 1 : FGuess; }
    void Seen(uint64_t bytes)
    {
        FSeenBytes += bytes;
        ++FSeenTiles;
    }

private:
    struct TRect {  // columns [First, End), bands from Band on
        int First = 0, End = 0, Band = 0;
    };
    const int FNW, FNH, FMaxColumns;
    const uint64_t FBudget, FGuess;
    uint64_t FSeenBytes = 0, FSeenTiles = 0;
    TRect FCurrent;  // empty before the first strip
    TRect FSplit;    // cut after FCurrent's one column, when not empty
};

// One encoded tile waiting for the writer.
struct TEncodedTile {
    TMemoryStream Bytes;
    TTileFormat Format = TTileFormat::JPEG;
    std::exception_ptr Failure;
};

class TTilePipeline {
public:
    // Waiting tiles: enough for strips as wide as a band allows at JPEG
    // sizes; PNG tiles, ten times larger, make narrower strips.
    static constexpr uint64_t kDefaultBudget = 32u << 20;
    // A worker's band: at most this many bytes of raw pixels, so that it
    // stays in the core's cache while its tiles are cut (wider bands were
    // measured no faster and cost more memory).
    static constexpr uint64_t kBandBytes = 2u << 20;

    TTilePipeline(const TTileSource& source, const GenerationSettings& settings, int nw, int nh, int threads,
                  TRunObserver& observer, uint64_t budget = kDefaultBudget);
    ~TTilePipeline();  // stops the workers; tiles not taken are dropped
    TTilePipeline(const TTilePipeline&) = delete;
    TTilePipeline& operator=(const TTilePipeline&) = delete;

    // Waits for tile `index` (taken in order, from 0); rethrows its failure.
    // Running out of memory is a failure saying what it was doing.
    TEncodedTile Take(int index);

    int Workers() const { return static_cast<int>(FWorkers.size()); }

private:
    // The next unit for a worker and the bytes reserved for each of its
    // tiles; false when the work is done or stopped.
    bool NextUnit(TBandUnit& unit, uint64_t& reserved);
    void Work();
    void WorkUnits();
    void Put(int index, TEncodedTile tile, uint64_t reserved);
    // A failure outside any one tile: every Take from now on rethrows it.
    void Fail(std::exception_ptr failure);
    // "Out of memory while " + what(), or FOutOfMemory when even that cannot
    // be made: a worker must report, not end the program.
    template <class F>
    std::exception_ptr OutOfMemory(F what) const noexcept;
    // Without workers: cuts and encodes the tile on the calling thread.
    TEncodedTile EncodeHere(int index);

    const TTileSource& FSource;
    const GenerationSettings& FSettings;
    const int FNH;
    TRunObserver& FObserver;
    std::mutex FMutex;
    std::condition_variable FTileReady;  // the writer waits here
    std::condition_variable FRoom;       // workers wait here
    TBandSchedule FSchedule;
    std::map<int, TEncodedTile> FDone;  // encoded, not yet taken
    uint64_t FHeld = 0;                 // bytes in FDone plus the reserve of tiles being encoded
    int FWriterNext = 0;
    int FWaiting = 0;  // workers waiting for room
    std::exception_ptr FFailure;
    // Made before any worker starts: reporting that memory ran out must not
    // need memory.
    const std::exception_ptr FOutOfMemory;
    std::atomic<bool> FStop = false;
    TBitmap FHereTile;  // EncodeHere's, made when first needed
    std::optional<TTileEncoder> FHereEncoder;
    std::vector<std::thread> FWorkers;  // last: started when the rest is ready
};

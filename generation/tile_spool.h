#pragma once
// Encoded tiles waiting for the writer, when they arrive in another order
// than the store's: a picture read top to bottom gives its tiles band by
// band, the store takes them column by column, so nearly every tile waits
// until the last band is decoded. They wait in memory up to a budget and
// beyond it in a scratch file without a name, from which the writer reads
// each back by its offset. Encoded tiles are small beside their pixels, so
// the file stays near the map's own size.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "generation/tile_pipeline.h"
#include "platform/file_handle.h"

class TTileSpool {
public:
    // `budget`: bytes of encoded tiles held in memory; `folders`: where the
    // scratch file may go, in order of preference, made at the first tile
    // that does not fit.
    TTileSpool(uint64_t budget, std::vector<std::string> folders);

    // Hands over tile `index` (any order, each once); a tile that cannot be
    // spilled waits as that failure, one that cannot even be kept (memory)
    // fails the spool. Called from any thread; never throws.
    void Put(int index, TEncodedTile tile) noexcept;

    // From now on every Take of a tile that is not there throws `failure`
    // (the first one given stays).
    void Fail(std::exception_ptr failure) noexcept;

    // Whether tile `index` (or its failure) is there to be taken.
    bool Holds(int index) const;

    // Waits for tile `index`; asks `cancelled` about every 50 ms while it
    // waits and gives nothing when it says yes. Throws when the tile cannot
    // be read back.
    std::optional<TEncodedTile> Take(int index, const std::function<bool()>& cancelled);

    // Bytes held in memory now, and written to the scratch file so far.
    uint64_t HeldBytes() const;
    uint64_t SpilledBytes() const;

private:
    struct TSpilled {
        uint64_t Offset = 0;
        uint64_t Size = 0;
        TTileFormat Format = TTileFormat::JPEG;
    };

    void Spill(int index, TEncodedTile& tile, std::unique_lock<std::mutex>& lock);

    const uint64_t FBudget;
    const std::vector<std::string> FFolders;
    mutable std::mutex FMutex;
    std::condition_variable FArrived;      // the writer waits here for FWaitingFor
    int FWaitingFor = -1;                  // -1: no one waits
    std::map<int, TEncodedTile> FHeld;     // in memory, failures included
    std::map<int, TSpilled> FSpilled;      // in the scratch file
    uint64_t FHeldBytes = 0;
    uint64_t FFileEnd = 0;                 // space given out in the file
    std::exception_ptr FFailure;
    const std::exception_ptr FOutOfMemory;  // made beforehand: reporting must not need memory
    TFileHandle FFile;                     // made at the first spill
};

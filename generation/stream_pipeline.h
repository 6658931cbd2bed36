#pragma once
// Cuts and encodes the tiles of a picture that is read only in order, top to
// bottom (PNG, JPEG and TIFF through their libraries), on worker threads, and
// hands them to the writer in tile order.
//
// The picture is decoded in bands of one tile row across its whole width,
// band after band by one worker at a time, into one of two band buffers; the
// workers cut a decoded band's tiles in units of a range of columns and
// encode them. Decoding goes first whenever a buffer is free: it cannot be
// shared between threads, so it sets the pace. The store takes tiles column
// by column, so nearly every tile waits for the last band; the encoded tiles
// wait in a TTileSpool, in memory up to the budget and beyond it in a scratch
// file. Memory: two bands of pixels, the budget, a tile per worker and what
// the reader holds.
//
// A worker thread that cannot be started means fewer workers; with none at
// all, the writer decodes and encodes itself until the tile it waits for is
// there. Every failure, running out of memory included, reaches the writer
// as the failure of a tile, in store order.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "generation/observer.h"
#include "generation/settings.h"
#include "generation/tile_pipeline.h"
#include "generation/tile_spool.h"
#include "pictures/picture_reader.h"
#include "platform/bitmap.h"

class TStreamPipeline {
public:
    static constexpr int kBandBuffers = 2;
    // Rows decoded between two looks at a stop request.
    static constexpr int kDecodeRows = 16;

    // `spillFolders`: where the scratch file for tiles beyond `budget` may go.
    TStreamPipeline(TPictureReader& reader, const GenerationSettings& settings, int nw, int nh, int threads,
                    TRunObserver& observer, uint64_t budget, std::vector<std::string> spillFolders);
    ~TStreamPipeline();  // stops the reader and the workers; tiles not taken are dropped
    TStreamPipeline(const TStreamPipeline&) = delete;
    TStreamPipeline& operator=(const TStreamPipeline&) = delete;

    // Waits for tile `index` (taken in order, from 0) and rethrows its
    // failure. Gives nothing when the observer asks to stop while it waits.
    std::optional<TEncodedTile> Take(int index);

    // Bytes of encoded tiles that went to the scratch file.
    uint64_t SpilledBytes() const { return FSpool.SpilledBytes(); }

private:
    struct TBand {
        int Index = -1;         // -1: the buffer is free
        bool Decoded = false;
        int NextColumn = 0;     // the first column not yet handed out
        int ColumnsLeft = 0;    // columns not yet encoded
        bool Sizing = false;    // being made ready by a worker with nothing else to do
        TBitmap Pixels;
    };
    struct TUnit {
        int Buffer = 0;
        int First = 0;
        int Columns = 0;
    };
    // What encoding needs, one for each thread that encodes.
    struct TTools {
        TBitmap Tile;
        std::optional<TTileEncoder> Encoder;
        // The encoder writes here, grown once; the waiting tile gets a copy
        // of its exact size, so that it holds no spare room.
        TMemoryStream Encoded;
    };

    void Work();
    // One piece of work, with the lock held on entry and exit: decodes the
    // next band when a buffer is free, else encodes a unit of a decoded
    // band, else sizes a free buffer for a later band. False when there is
    // none to do now.
    bool Step(std::unique_lock<std::mutex>& lock, TTools& tools);
    // Decodes band `band` into `pixels`; the failure, if any.
    std::exception_ptr Decode(int band, TBitmap& pixels);
    void Encode(const TUnit& unit, TTools& tools);
    int FreeBuffer() const;
    // A free buffer not yet of a band's size, while a later band is to come.
    int BufferToSize() const;
    // The decoded band with columns still to hand out that comes first.
    int ReadyBuffer() const;
    // "Out of memory while " + what(), or the one made beforehand when even
    // that cannot be made.
    template <class F>
    std::exception_ptr OutOfMemory(F what) const noexcept;

    TPictureReader& FReader;
    const GenerationSettings& FSettings;
    const int FNW, FNH;
    const int FUnitColumns;
    TRunObserver& FObserver;
    TTileSpool FSpool;
    std::mutex FMutex;
    std::condition_variable FWake;  // workers wait here
    TBand FBands[kBandBuffers];
    int FNextBand = 0;
    int FBandsToRead;               // lowered to the failing band
    bool FDecoding = false;
    std::atomic<bool> FStop = false;
    // Made before any worker starts: reporting that memory ran out must not
    // need memory.
    const std::exception_ptr FOutOfMemory;
    TTools FHere;  // the writer's, when no worker started
    std::vector<std::thread> FWorkers;  // last: started when the rest is ready
};

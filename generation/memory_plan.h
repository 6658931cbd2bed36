#pragma once
// The memory a run will hold, worked out from the picture's header before
// anything is taken or written, and weighed against what the run may have:
// a picture that needs more is refused with a message that says what it
// needs, what is there and what to do, instead of the run being killed or
// ending midway.
//
// Counted: the band buffers (two full-width bands for a picture read in
// order, a strip a worker for a BMP), what the reader and its library hold
// (rows, or the whole picture for an interlaced PNG or a progressive JPEG,
// a band of TIFF tiles), a tile, an encoder and its buffers per worker, a
// cropped picture's row, the store's index; for a map as the source, a tile
// decoding per worker and its cache of decoded tiles, which takes half of
// what is left. The encoded tiles that wait for the writer take what is
// left, up to their own budget; beyond it they go to the scratch file.
#include <cstdint>
#include <string>

#include "generation/settings.h"
#include "platform/error.h"
#include "platform/memory.h"
#include "generation/picture_source.h"
#include "pictures/picture_reader.h"

class TMemoryPlan {
public:
    // The budget: `settings.MemoryLimit`, else what the process can get less
    // a margin (platform/memory.h).
    explicit TMemoryPlan(const GenerationSettings& settings, int threads);

    uint64_t Budget() const { return FBudget; }

    // The gate for the picture's reader: refuses with EMemoryNeeded when the
    // run with that reader would need more than the budget; else gives the
    // reader's library its share. A gate for a picture read in order.
    TMemoryGate Gate();

    // After opening: weighs a BMP source (read at random, nothing held
    // whole), or a reader that did not ask the gate, as the gate would.
    void CheckSource(const TPictureSource& source);

    // What the encoded tiles waiting for the writer may hold: `wanted`, or
    // less when the rest of the run leaves less.
    uint64_t WaitingBudget(uint64_t wanted) const;

private:
    // The bytes besides the reader's; `width` and `height` the picture's.
    uint64_t StreamedBytes(int width, int height) const;
    // The same for a source read at random: a strip and rows a worker.
    uint64_t RandomBytes(int width, int height) const;
    uint64_t WorkerBytes() const;
    // Keeps `need` as the run's, or throws EMemoryNeeded saying what it is
    // for and what would take less.
    void Check(uint64_t need, const TReaderMemory& reader);

    const GenerationSettings& FSettings;
    int FThreads;
    uint64_t FBudget = UINT64_MAX;
    std::string FBudgetSource;
    uint64_t FFixed = 0;  // weighed so far, the waiting tiles aside
    bool FWeighed = false;
};

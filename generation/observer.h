#pragma once
// What a run reports to whoever started it, and what it asks of them.
#include <string>

class TRunObserver {
public:
    virtual ~TRunObserver() = default;
    // The grid is known: `total` tiles will be cut.
    virtual void RunStarted(int total) { (void)total; }
    // After each stored tile, before TileStored: how often each format has won
    // so far (both 0 unless the compression is adaptive).
    virtual void FormatsCounted(int png, int jpeg)
    {
        (void)png;
        (void)jpeg;
    }
    // After each stored tile: the count of tiles stored and the progress text.
    virtual void TileStored(int count, const std::string& progressText)
    {
        (void)count;
        (void)progressText;
    }
    // Each time a tile has been encoded, from the encoding thread that did it
    // (so at once, in any order): tiles arrive at the store column by column,
    // but a picture read in order is encoded band by band, so this is the
    // count that moves steadily for every source.
    virtual void TileEncoded() {}
    // The JPEG quality (0..100), asked for at the moment each tile is encoded,
    // from an encoding thread.
    virtual int Quality() { return 70; }
    // Asked before each tile is stored; true stops the run after the tiles in
    // flight are dropped, and the store is completed with the tiles stored.
    virtual bool CancelRequested() { return false; }
};

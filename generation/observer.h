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
    // The JPEG quality (0..100), asked for at the moment each tile is encoded,
    // from an encoding thread.
    virtual int Quality() { return 70; }
    // Asked before each tile is stored; true stops the run after the tiles in
    // flight are dropped, and the store is completed with the tiles stored.
    virtual bool CancelRequested() { return false; }
};

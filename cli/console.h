#pragma once
// The terminal side of a run: the progress line, and the signals that stop a
// run after the tiles in flight.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "generation/progress.h"
#include "generation/observer.h"
#include "platform/console.h"

// Shows the progress line on stderr when `live` (a terminal): redrawn in place
// ten times a second by a thread of its own, so the time moves on while the
// tiles come slowly, never wider than the terminal; drawn once more with the
// stored tiles at the end.
class TConsoleObserver final : public TRunObserver {
public:
    TConsoleObserver(bool live, TCompression compression, int quality);
    ~TConsoleObserver() override;
    TConsoleObserver(const TConsoleObserver&) = delete;
    TConsoleObserver& operator=(const TConsoleObserver&) = delete;

    void RunStarted(int total) override;
    void FormatsCounted(int png, int jpeg) override;
    void TileStored(int count, const std::string& text) override;
    int Quality() override;
    bool CancelRequested() override { return StopSignal() != 0; }

    // Draws the line a last time and ends it, if one is on show.
    void EndLine();
    // The counts so far; Seconds since the observer was made.
    TRunProgress Progress() const;
    // Whether the note on adaptive compression was shown during the run.
    bool NoteShown() const;

private:
    using TClock = std::chrono::steady_clock;
    void Tick();
    // Under FLock. `final`: the stored tiles, not those begun.
    void Draw(bool final);
    void StopTicker();

    const bool FLive;
    const int FQuality;
    const TClock::time_point FMade = TClock::now();
    // Tiles whose encoding has begun. The line counts these: tiles are stored
    // in bursts, a strip's columns only when its last band is encoded.
    std::atomic<int> FEncoding{0};

    mutable std::mutex FLock;
    std::condition_variable FWake;
    TRunProgress FProgress;  // Done counts stored tiles
    TClock::time_point FStarted = FMade;
    TClock::time_point FDrawn{};
    bool FDirty = false;  // a line is on show
    bool FNoteShown = false;
    bool FStopping = false;
    std::thread FTicker;
};

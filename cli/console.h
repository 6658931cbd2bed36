#pragma once
// The terminal side of a run: the progress line, and the signals that stop a
// run after the tiles in flight.
#include <string>

#include "generation/observer.h"

// Ctrl-C, a closed terminal and a plain kill stop the run; a second signal
// ends the program at once.
void InstallStopHandlers();
// The signal that asked the run to stop, or 0.
int StopSignal();

class TConsoleObserver final : public TRunObserver {
public:
    TConsoleObserver(bool show, int quality) : FShow(show), FQuality(quality) {}

    void RunStarted(int total) override { FTotal = total; }
    void TileStored(int count, const std::string& text) override;
    int Quality() override { return FQuality; }
    bool CancelRequested() override { return StopSignal() != 0; }

    // Ends the progress line, if one is on show.
    void EndLine();

private:
    bool FShow;
    int FQuality;
    int FTotal = 0;
    bool FDirty = false;
};

/*
 * Keeps the counts of one run and draws them as a line on stderr that is rewritten in place. The
 * run's calls update the counts under FLock, and a ticker thread redraws them until EndLine or the
 * destructor stops it. Only the count of begun tiles is kept outside the lock, as an atomic. An
 * observer serves a single run, since FStopping is never reset.
 */
#include "cli/console.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>

namespace {

double SecondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

TConsoleObserver::TConsoleObserver(bool live, TCompression compression, int quality)
    : FLive(live), FQuality(quality)
{
    FProgress.Compression = compression;
}

TConsoleObserver::~TConsoleObserver()
{
    StopTicker();
}

void TConsoleObserver::RunStarted(int total)
{
    std::lock_guard<std::mutex> lock(FLock);
    FProgress.Total = total;
    FStarted = TClock::now();
    if (!FLive)
        return;
    Draw(false);
    try {
        // The new thread first waits for FLock, which is held here until this method returns.
        FTicker = std::thread([this] { Tick(); });
    } catch (const std::system_error&) {
        // No thread to spare: the line is drawn as tiles are stored instead.
    }
}

void TConsoleObserver::FormatsCounted(int png, int jpeg)
{
    std::lock_guard<std::mutex> lock(FLock);
    FProgress.Png = png;
    FProgress.Jpeg = jpeg;
}

int TConsoleObserver::Quality()
{
    // Asked once for every tile, as its encoding begins.
    FEncoding.fetch_add(1, std::memory_order_relaxed);
    return FQuality;
}

void TConsoleObserver::TileStored(int count, const std::string&)
{
    std::lock_guard<std::mutex> lock(FLock);
    FProgress.Done = count;
    if (!FLive)
        return;
    if (!FNoteShown && AdaptiveIsWasted(FProgress)) {
        // Once, above the progress line, while there is still time to stop.
        FNoteShown = true;
        // Clears the progress line and writes the note in its place; the redraw then puts the line
        // below it.
        std::fprintf(stderr, "\r\033[K%s\n", AdaptiveNote(FProgress, false).c_str());
        Draw(false);
    } else if (!FTicker.joinable() && TClock::now() - FDrawn >= std::chrono::milliseconds(100)) {
        Draw(false);
    }
}

void TConsoleObserver::Tick()
{
    std::unique_lock<std::mutex> lock(FLock);
    while (!FWake.wait_for(lock, std::chrono::milliseconds(100), [this] { return FStopping; }))
        Draw(false);
}

void TConsoleObserver::StopTicker()
{
    {
        // Set under the lock so that Tick cannot miss the wake-up between its test and its wait.
        // The lock is released before the join, because Tick needs it to finish.
        std::lock_guard<std::mutex> lock(FLock);
        FStopping = true;
    }
    FWake.notify_all();
    if (FTicker.joinable())
        FTicker.join();
}

void TConsoleObserver::Draw(bool final)
{
    if (!FLive)
        return;
    FDrawn = TClock::now();
    TRunProgress shown = FProgress;
    shown.Ended = final;
    // With 12 tiles stored, 20 begun and 100 in all it shows 20, and 12 in the final line. The
    // bounds keep it between the stored tiles and the total.
    if (!final)
        shown.Done = std::max(shown.Done, std::min(FEncoding.load(std::memory_order_relaxed), shown.Total));
    shown.Seconds = SecondsBetween(FStarted, FDrawn);
    // Asked at every redraw, so a resized terminal is followed.
    const std::string line = ProgressLine(shown, TerminalWidth(STDERR_FILENO));
    // Erases to the end of the line, so nothing is left of a longer line before it.
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    FDirty = true;
}

void TConsoleObserver::EndLine()
{
    // Before FLock is taken: joining the ticker while holding it would deadlock.
    StopTicker();
    std::lock_guard<std::mutex> lock(FLock);
    if (!FDirty)
        return;
    Draw(true);
    std::fputc('\n', stderr);
    FDirty = false;
}

TRunProgress TConsoleObserver::Progress() const
{
    std::lock_guard<std::mutex> lock(FLock);
    TRunProgress p = FProgress;
    // Counted from the making of the observer, not from RunStarted as in the live line, so the
    // preparation is included.
    p.Seconds = SecondsBetween(FMade, TClock::now());
    return p;
}

bool TConsoleObserver::NoteShown() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FNoteShown;
}

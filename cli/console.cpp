#include "cli/console.h"

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

std::atomic<int> gStopSignal{0};

void OnStopSignal(int signal)
{
    gStopSignal = signal;
    std::signal(signal, SIG_DFL);  // a second press ends the program at once
}

}  // namespace

void InstallStopHandlers()
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, OnStopSignal);
}

int StopSignal()
{
    return gStopSignal;
}

void TConsoleObserver::TileStored(int count, const std::string& text)
{
    if (!FShow)
        return;
    constexpr int kBar = 30;
    const int filled = FTotal > 0 ? static_cast<int>(static_cast<long long>(count) * kBar / FTotal) : kBar;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kBar, '.');
    std::fprintf(stderr, "\r[%s] %s of %d\033[K", bar.c_str(), text.c_str(), FTotal);
    FDirty = true;
}

void TConsoleObserver::EndLine()
{
    if (FDirty)
        std::fputc('\n', stderr);
    FDirty = false;
}

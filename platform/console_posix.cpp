#include "platform/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace {

std::atomic<int> gStopSignal{0};

void OnStopSignal(int signal)
{
    gStopSignal = signal;  // SA_RESETHAND: a second press ends the program at once
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void SetUpConsole()
{
    std::signal(SIGPIPE, SIG_IGN);
}

void InstallStopHandlers()
{
    // Without SA_RESTART a call blocked in the kernel (an open, a read) returns
    // EINTR, so the signal is seen at once instead of when the call ends.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

int StopSignal()
{
    return gStopSignal;
}

int TerminalWidth(int fd)
{
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

long CurrentProcessId()
{
    return static_cast<long>(::getpid());
}

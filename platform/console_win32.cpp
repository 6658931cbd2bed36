/*
 * Turns console events into a signal number that the run reads through StopSignal, and asks
 * Windows for the arguments, output modes and width. The system calls OnConsoleEvent on a thread
 * of its own, so the two sides share just the atomic gStopSignal. Until InstallStopHandlers has
 * run, StopSignal stays 0.
 */
#include "platform/console.h"

#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <csignal>

#include "platform/system_win32.h"

namespace {

std::atomic<int> gStopSignal{0};

// Signal numbers as Linux has them, for the exit status 128 + n.
constexpr int kHangUp = 1;
constexpr int kTerminate = 15;

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    if (gStopSignal != 0)
        return FALSE;  // the second request: the system ends the program
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        gStopSignal = SIGINT;
        return TRUE;
    case CTRL_CLOSE_EVENT:
        gStopSignal = kHangUp;
        return TRUE;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        gStopSignal = kTerminate;
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i)
        args.push_back(Utf8(wide[i]));
    // The array and its texts are one block, so a single call frees them once they are copied.
    LocalFree(wide);
    return args;
}

void SetUpConsole()
{
    // Windows has no SIGPIPE: a write to a closed pipe fails already.
    SetConsoleOutputCP(CP_UTF8);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails when stderr goes to a file or pipe, and no mode is set then.
    if (err != INVALID_HANDLE_VALUE && GetConsoleMode(err, &mode))
        SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

void InstallStopHandlers()
{
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int StopSignal()
{
    return gStopSignal;
}

int TerminalWidth(int fd)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(h, &info))
        return 0;
    // Right is inclusive: a window over columns 0 to 119 gives 119 - 0 + 1 = 120.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

long CurrentProcessId()
{
    return static_cast<long>(GetCurrentProcessId());
}

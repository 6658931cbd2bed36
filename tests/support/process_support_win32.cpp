#include "support/process_support.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <csignal>
#include <stdexcept>

#include "platform/system_win32.h"

namespace {

// One argument as CommandLineToArgvW (and the C runtime) splits it back:
// quoted, with the backslashes before a quote doubled.
std::wstring QuotedArgument(const std::wstring& argument)
{
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// The test's environment with `added` ("NAME=value") in place of NAME's
// value, as CreateProcessW takes it.
std::wstring EnvironmentBlock(const std::vector<std::string>& added)
{
    std::vector<std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* e = block; *e; e += wcslen(e) + 1)
            entries.emplace_back(e);
        FreeEnvironmentStringsW(block);
    }
    for (const std::string& a : added) {
        const std::wstring entry = Wide(a);
        const std::wstring name = entry.substr(0, entry.find(L'=', 1) + 1);
        std::erase_if(entries, [&](const std::wstring& e) { return _wcsnicmp(e.c_str(), name.c_str(), name.size()) == 0; });
        entries.push_back(entry);
    }
    std::wstring block;
    for (const std::wstring& e : entries)
        block += e + L'\0';
    return block + L'\0';
}

struct Handle {
    HANDLE H = nullptr;
    ~Handle()
    {
        if (H)
            CloseHandle(H);
    }
};

}  // namespace

// A command line for a POSIX shell (quoted by Quote) has no Windows
// equivalent; the tests that run one are left out on Windows.
CommandResult RunCommand(const std::string& commandLine)
{
    throw std::runtime_error("RunCommand runs a POSIX shell, Linux only: " + commandLine);
}

CommandResult RunCli(const std::string& arguments)
{
    return RunCommand(Quote(TESSELLOR_CLI) + " " + arguments);
}

CliProcess::CliProcess(const std::vector<std::string>& args, const CliLimits& limits)
{
    // Limits and another user rest on Linux's process control; the tests
    // that need them are not built for Windows.
    if (limits.FileSize || limits.Processes || limits.AddressSpace || limits.AsNobody)
        throw std::runtime_error("CliProcess: limits are Linux only");
    std::wstring commandLine = QuotedArgument(WidePath(TESSELLOR_CLI));
    for (const std::string& a : args)
        commandLine += L" " + QuotedArgument(Wide(a));
    std::vector<std::string> added = limits.Environment;
    if (!limits.StopAt.empty())
        added.push_back("TESSELLOR_TEST_STOP_AT=" + limits.StopAt);
    std::wstring environment = EnvironmentBlock(added);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    Handle read, write;
    if (!CreatePipe(&read.H, &write.H, &inherit, 0) || !SetHandleInformation(read.H, HANDLE_FLAG_INHERIT, 0))
        throw std::runtime_error("CreatePipe failed");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write.H;
    startup.hStdError = write.H;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), nullptr, &startup, &process))
        throw std::runtime_error("Cannot start " + std::string(TESSELLOR_CLI) + ": error " +
                                 std::to_string(GetLastError()));
    CloseHandle(process.hThread);
    FProcess = process.hProcess;
    FPid = static_cast<pid_t>(process.dwProcessId);
    // The child holds the only write end: its end is the pipe's end.
    FOutput = _open_osfhandle(reinterpret_cast<intptr_t>(read.H), _O_RDONLY | _O_BINARY);
    if (FOutput >= 0)
        read.H = nullptr;
}

CliProcess::~CliProcess()
{
    if (FProcess) {
        TerminateProcess(FProcess, 128 + SIGKILL);
        Finish();
    }
}

bool CliProcess::WaitStopped()
{
    // The test hook ends the run at its stop point as abort() does (exit
    // status 3), with no more done than a kill there would let it do: it
    // stands for a run killed there (SIGKILL is all that may follow).
    char buffer[4096];
    int n = 0;
    while (FOutput >= 0 && (n = _read(FOutput, buffer, sizeof buffer)) > 0)
        FText.append(buffer, static_cast<std::size_t>(n));
    WaitForSingleObject(FProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(FProcess, &code);
    FEnded = true;
    FStatus = code == 3 ? 128 + SIGKILL : static_cast<int>(code);
    return code == 3;
}

void CliProcess::Signal(int signal) const
{
    if (signal != SIGKILL)
        throw std::runtime_error("CliProcess::Signal: only SIGKILL on Windows");
    if (!FEnded)
        TerminateProcess(FProcess, 128 + SIGKILL);
}

CommandResult CliProcess::Finish()
{
    CommandResult result;
    char buffer[4096];
    int n = 0;
    while (FOutput >= 0 && (n = _read(FOutput, buffer, sizeof buffer)) > 0)
        FText.append(buffer, static_cast<std::size_t>(n));
    if (FOutput >= 0)
        _close(FOutput);
    FOutput = -1;
    if (!FEnded) {
        WaitForSingleObject(FProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(FProcess, &code);
        FStatus = static_cast<int>(code);
        FEnded = true;
    }
    CloseHandle(FProcess);
    FProcess = nullptr;
    result.ExitCode = FStatus;
    // Text mode writes "\r\n"; the tests compare with Linux's line ends.
    std::string& text = FText;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n')
            text[kept++] = text[i];
    text.resize(kept);
    result.Output = std::move(FText);
    return result;
}

CommandResult RunCliWith(const std::vector<std::string>& args, const CliLimits& limits)
{
    if (!limits.StopAt.empty())
        throw std::runtime_error("RunCliWith: a stop point needs a CliProcess");
    CliProcess run(args, limits);
    return run.Finish();
}

#pragma once
// tessellor-cli in a child process the test controls: limits set for the
// child alone, the test hook's stop points (TESSELLOR_TEST_STOP_AT, see
// generation/test_hook.h), signals, and its output read through a pipe (a
// pipe, unlike a file, is not bound by the file-size limit of the child).
// On Windows only RunCliWith is there, without limits or stop points.
#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

#ifdef _WIN32
// Linux's numbers of the signals the tests name; CliProcess::Signal takes
// SIGKILL alone on Windows.
#ifndef SIGKILL
#define SIGKILL 9
#endif
#ifndef SIGCONT
#define SIGCONT 18
#endif
#endif

// tessellor-cli and `args` as the words of an exec call: `words` keeps the
// texts the returned pointers (ended by a null pointer) point into.
std::vector<char*> CliArgv(const std::vector<std::string>& args, std::vector<std::string>& words);

struct CliLimits {
    // > 0: RLIMIT_FSIZE at that many bytes and SIGXFSZ ignored, so that a
    // write past it fails with EFBIG, as on a full disk.
    uint64_t FileSize = 0;
    uint64_t Processes = 0;     // > 0: RLIMIT_NPROC (threads count as processes)
    uint64_t AddressSpace = 0;  // > 0: RLIMIT_AS
    bool AsNobody = false;      // run as user "nobody" (65534) when started as root
    std::string StopAt;         // a stop point of the test hook
    std::vector<std::string> Environment;  // "NAME=value", each replacing NAME's value
};

class CliProcess {
public:
    CliProcess(const std::vector<std::string>& args, const CliLimits& limits = {});
    ~CliProcess();  // kills the child if it still runs
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    pid_t Pid() const { return FPid; }
    // Waits until the child has stopped itself at its stop point; false when
    // it ended instead (Finish then gives its output).
    bool WaitStopped();
    void Signal(int signal) const;
    // Waits for the end; the exit code, or 128 + the signal that ended it.
    CommandResult Finish();

private:
    pid_t FPid = -1;
    int FOutput = -1;
    int FStatus = 0;
    bool FEnded = false;
#ifdef _WIN32
    void* FProcess = nullptr;
    std::string FText;  // the output read while waiting
#endif
};

// Runs the program to its end.
CommandResult RunCliWith(const std::vector<std::string>& args, const CliLimits& limits = {});

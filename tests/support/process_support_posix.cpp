/*
 * Runs programs as children and turns each end into an exit code and the collected output.
 * RunCommand goes through a shell; CliProcess prepares arguments and environment, forks, sets the
 * limits in the child and then execs. WaitStopped may find that the child has ended, and leaves
 * the status in FStatus and FEnded for Finish. Finish drains the pipe, reaps the child if that is
 * still to be done and clears FPid, which leaves the destructor nothing to do.
 */
#include "support/process_support.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

CommandResult RunCommand(const std::string& commandLine)
{
    CommandResult result;
    FILE* pipe = ::popen((commandLine + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.Output.append(buffer, n);
    const int status = ::pclose(pipe);
    // A signal is told apart from a normal exit as shells do it: SIGKILL (9) gives 137.
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

CommandResult RunCli(const std::string& arguments)
{
    return RunCommand(Quote(TESSELLOR_CLI) + " " + arguments);
}

std::vector<char*> CliArgv(const std::vector<std::string>& args, std::vector<std::string>& words)
{
    words = {TESSELLOR_CLI};
    words.insert(words.end(), args.begin(), args.end());
    // Pointers are taken only once `words` is complete, since adding a word could reallocate it
    // and move the texts.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    return argv;
}

CliProcess::CliProcess(const std::vector<std::string>& args, const CliLimits& limits)
{
    // Everything that allocates is done before the fork: in the child, malloc could wait forever
    // for a lock that another thread held at that moment.
    std::vector<std::string> all;
    std::vector<char*> argv = CliArgv(args, all);
    std::vector<std::string> added = limits.Environment;
    if (!limits.StopAt.empty())
        added.push_back("TESSELLOR_TEST_STOP_AT=" + limits.StopAt);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The name keeps its '=', so an added "PATHS=x" does not replace "PATH=/bin".
        const std::string name = entry.substr(0, entry.find('=') + 1);
        // An inherited stop point is dropped even when StopAt is empty.
        bool replaced = name == "TESSELLOR_TEST_STOP_AT=";
        for (const std::string& a : added)
            replaced = replaced || a.rfind(name, 0) == 0;
        if (!replaced)
            environment.push_back(entry);
    }
    environment.insert(environment.end(), added.begin(), added.end());
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    FPid = ::fork();
    if (FPid < 0)
        throw std::runtime_error("fork failed");
    if (FPid == 0) {  // only async-signal-safe calls from here to exec
        ::dup2(fds[1], STDOUT_FILENO);
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGHUP, SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        // The group goes first, because after setuid the process may no longer change it.
        if (limits.AsNobody && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(126);
        if (limits.FileSize > 0) {
            ::signal(SIGXFSZ, SIG_IGN);  // kept across exec
            const struct rlimit limit{limits.FileSize, limits.FileSize};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (limits.Processes > 0) {
            const struct rlimit limit{limits.Processes, limits.Processes};
            ::setrlimit(RLIMIT_NPROC, &limit);
        }
        if (limits.AddressSpace > 0) {
            const struct rlimit limit{limits.AddressSpace, limits.AddressSpace};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    FOutput = fds[0];
}

CliProcess::~CliProcess()
{
    if (FPid > 0) {
        ::kill(FPid, SIGKILL);
        ::kill(FPid, SIGCONT);
        Finish();
    }
}

// A stop leaves FEnded false, so Finish waits again. An end is reaped here, and its status must be
// kept because a second waitpid could not get it.
bool CliProcess::WaitStopped()
{
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(FPid, &status, WUNTRACED)) < 0 && errno == EINTR) {
    }
    if (r == FPid && WIFSTOPPED(status))
        return true;
    FEnded = r == FPid;
    FStatus = status;
    return false;
}

void CliProcess::Signal(int signal) const
{
    ::kill(FPid, signal);
}

CommandResult CliProcess::Finish()
{
    CommandResult result;
    char buffer[4096];
    ssize_t n;
    // Reading comes before waiting so that a child with much output cannot block on a full pipe. A
    // stopped child keeps the pipe open, so it has to be continued or killed before this loop can
    // end.
    while ((n = ::read(FOutput, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        result.Output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(FOutput);
    int status = FStatus;
    if (!FEnded)
        while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
        }
    FPid = -1;
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

CommandResult RunCliWith(const std::vector<std::string>& args, const CliLimits& limits)
{
    return CliProcess(args, limits).Finish();
}

/*
 * Forks a child, limits its address space, runs the work there and brings back the text it made.
 * The text comes over a pipe and success as the exit status, so memory the work allocates goes
 * with the child. Under AddressSanitizer the limit is left off, and MemoryCapEnforced reports
 * that.
 */
#include "support/memory_limit.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <new>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCapWorks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kCapWorks = false;
#else
constexpr bool kCapWorks = true;
#endif
#else
constexpr bool kCapWorks = true;
#endif

// The first number of statm is the mapped size in pages: 50,000 pages of 4096 bytes give
// 204,800,000.
uint64_t AddressSpaceBytes()
{
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long long pages = 0;
    if (f) {
        if (std::fscanf(f, "%llu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

void WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

bool MemoryCapEnforced()
{
    return kCapWorks;
}

ChildOutcome RunWithMemoryCap(const std::function<std::string()>& work, uint64_t growth)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {false, "pipe failed"};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return {false, "fork failed"};
    if (pid == 0) {
        ::close(fds[0]);
        if (kCapWorks) {
            // Measured in the child and added to `growth`, so memory already mapped is not charged
            // to the work: 200 MB mapped and 50 MB of growth make a limit of 250 MB.
            const rlimit cap{AddressSpaceBytes() + growth, AddressSpaceBytes() + growth};
            if (::setrlimit(RLIMIT_AS, &cap) != 0)
                ::_exit(3);
        }
        int code = 0;
        std::string text;
        try {
            text = work();
        } catch (const std::bad_alloc&) {
            text = "out of memory", code = 1;
        } catch (const std::exception& e) {
            text = e.what(), code = 1;
        }
        WriteAll(fds[1], text);
        ::_exit(code);
    }
    ::close(fds[1]);
    // Read to the end before waiting: a child whose text overfills the pipe would block in write
    // and never exit.
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
        return {false, text + " (killed by signal " + std::to_string(WTERMSIG(status)) + ")"};
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, text};
}

/*
 * Finds the tightest memory limit on the process by offering the cgroup limit, the address-space
 * limit and the system's available memory to one lambda, which keeps the smallest and its name.
 */
#include "platform/memory.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The value of "Key:   123 kB" in a /proc file, in bytes; UINT64_MAX if absent.
uint64_t ProcKilobytes(const char* file, const std::string& key)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) {
            std::istringstream fields(line.substr(key.size() + 1));
            uint64_t kb = 0;
            if (fields >> kb)
                return kb * 1024;
        }
    return UINT64_MAX;
}

}  // namespace

TMemoryAvailable AvailableMemory()
{
    TMemoryAvailable available;
    auto consider = [&available](uint64_t bytes, const char* source) {
        // Strictly less: UINT64_MAX, meaning unknown, is never taken, and on a tie the first
        // source stays.
        if (bytes < available.Bytes) {
            available.Bytes = bytes;
            available.Source = source;
        }
    };
    consider(CgroupMemoryLimit("/proc/self/cgroup", "/sys/fs/cgroup"), "the memory cgroup's limit");
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const uint64_t mapped = ProcKilobytes("/proc/self/status", "VmSize");
        const uint64_t cap = limit.rlim_cur;
        // The inner minimum keeps the difference from wrapping: a 4 GiB limit with 1 GiB mapped
        // leaves 3 GiB, with 5 GiB mapped 0.
        consider(mapped == UINT64_MAX ? cap : cap - std::min(cap, mapped), "the address-space limit (ulimit -v)");
    }
    consider(ProcKilobytes("/proc/meminfo", "MemAvailable"), "the system's available memory");
    return available;
}

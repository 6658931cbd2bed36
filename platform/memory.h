#pragma once
// How much memory the process can really get, and sizes as people write
// and read them. A run weighs what it will hold against this before it
// takes anything, so that it ends with a message instead of being killed.
#include <cstdint>
#include <string>

#include "platform/error.h"

// A run or an export refused for the memory it would need (exit 1, like any
// failure).
class EMemoryNeeded : public Exception {
public:
    using Exception::Exception;
};

struct TMemoryAvailable {
    uint64_t Bytes = UINT64_MAX;  // UINT64_MAX: no limit known
    std::string Source;           // which limit it is: "the memory cgroup's limit", ...
};

// The smallest of: the memory cgroup's limit (v2 memory.max, v1
// memory.limit_in_bytes, of the process's own cgroup and those above it),
// the address-space limit (RLIMIT_AS) less what the process has mapped
// already, and the system's available memory (MemAvailable).
TMemoryAvailable AvailableMemory();

// What a run may plan to hold: the available memory less a safety margin
// for what no plan counts (the libraries' small allocations, stacks,
// fragmentation).
uint64_t MemoryBudget(const TMemoryAvailable& available);

// What a run or an export may hold, and which limit that is for its
// messages: `limit` when one is set (--memory), else MemoryBudget of what
// the process can get.
TMemoryAvailable RunMemoryBudget(uint64_t limit);

// Sums and products of sizes that stop at UINT64_MAX instead of wrapping:
// a size that large is refused like any other too large.
uint64_t AddBytes(uint64_t a, uint64_t b);
uint64_t TimesBytes(uint64_t a, uint64_t b);

// "512 KiB", "18.0 MiB", "4.47 GiB": two or three figures.
std::string MemoryText(uint64_t bytes);

// A size as "1073741824", "512K", "300M", "2G", "1T" (powers of 1024, "KiB",
// "MiB", "GiB" and "B" accepted as well, any case); false when it is none
// or is 0.
bool ParseMemorySize(const std::string& text, uint64_t& bytes);

// The memory cgroup limit of the process whose /proc/PID/cgroup is
// `cgroupFile`, with the cgroup file systems mounted under `root` (v2 at
// root, v1 at root/memory): the smallest limit of its cgroup and those
// above it; UINT64_MAX when there is none.
uint64_t CgroupMemoryLimit(const std::string& cgroupFile, const std::string& root);

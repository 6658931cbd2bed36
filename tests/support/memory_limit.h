#pragma once
// Memory caps checked the way the system enforces them: the work runs in a
// forked child whose address space may grow only so far (RLIMIT_AS), so an
// allocation beyond the cap fails there instead of passing unnoticed.
#include <cstdint>
#include <functional>
#include <string>

struct ChildOutcome {
    bool Returned = false;  // the work returned; false: it threw or the child died
    std::string Text;       // what the work returned, or what went wrong
};

// Runs `work` in a forked child that may take at most `growth` bytes of
// address space beyond what it had when forked. Under AddressSanitizer, whose
// shadow memory rules out RLIMIT_AS, the work runs in the child uncapped, so
// the test still checks its result; on Windows, which has no fork, it runs
// uncapped in the test's own process.
ChildOutcome RunWithMemoryCap(const std::function<std::string()>& work, uint64_t growth);

// Whether RunWithMemoryCap can enforce its cap in this build.
bool MemoryCapEnforced();

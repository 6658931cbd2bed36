#include "support/memory_limit.h"

#include <exception>
#include <new>

// Without fork there is no child to cap: the work runs here, uncapped, so the
// test still checks its result.
bool MemoryCapEnforced()
{
    return false;
}

ChildOutcome RunWithMemoryCap(const std::function<std::string()>& work, uint64_t)
{
    try {
        return {true, work()};
    } catch (const std::bad_alloc&) {
        return {false, "out of memory"};
    } catch (const std::exception& e) {
        return {false, e.what()};
    }
}

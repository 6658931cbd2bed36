/*
 * Replaces the program's global operator new and delete so that one chosen allocation can fail.
 * Each form of new goes through one allocator, which first asks a shared counter whether this
 * request is the one to refuse. Arming resets that counter and disarming reads it back; the state
 * is atomic because several threads may allocate at once.
 */
#include "failing_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> gArmed{false};
std::atomic<long> gCount{0};
std::atomic<long> gNth{0};
std::atomic<std::size_t> gMinBytes{0};

bool ShouldFail(std::size_t size)
{
    // Requests made while disarmed or below the size leave the count untouched.
    if (!gArmed.load(std::memory_order_relaxed) || size < gMinBytes.load(std::memory_order_relaxed))
        return false;
    // fetch_add gives the old value, so with gNth 3 the request that finds 2 fails and the next,
    // finding 3, passes.
    return gCount.fetch_add(1) + 1 == gNth.load();
}

void* Allocate(std::size_t size, std::size_t alignment, bool nothrow)
{
    if (ShouldFail(size)) {
        if (nothrow)
            return nullptr;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would look like a failure here.
    if (size == 0)
        size = 1;
    // aligned_alloc gets a multiple of the alignment: 100 bytes at 64 become 128.
    void* p = alignment > alignof(std::max_align_t) ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                                                     : std::malloc(size);
    if (!p && !nothrow)
        throw std::bad_alloc();
    return p;
}

}  // namespace

void FailNthAllocation(long nth, std::size_t minBytes)
{
    gCount = 0;
    gNth = nth;
    gMinBytes = minBytes;
    gArmed = true;
}

long DisarmAllocationFailure()
{
    gArmed = false;
    // The refused request is counted too, so a result below nth means none was refused.
    return gCount.load();
}

void* operator new(std::size_t size) { return Allocate(size, 0, false); }
void* operator new[](std::size_t size) { return Allocate(size, 0, false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0, true); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0, true); }
void* operator new(std::size_t size, std::align_val_t a) { return Allocate(size, static_cast<std::size_t>(a), false); }
void* operator new[](std::size_t size, std::align_val_t a) { return Allocate(size, static_cast<std::size_t>(a), false); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return Allocate(size, static_cast<std::size_t>(a), true);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return Allocate(size, static_cast<std::size_t>(a), true);
}
// free takes memory from both malloc and aligned_alloc, so every form can ignore size and
// alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

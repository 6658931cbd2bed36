#pragma once
// This test program's operator new, which can be told to fail: the Nth
// allocation of at least a given size, counted from when it is armed, throws
// std::bad_alloc (the nothrow forms give null), as a system out of memory
// would. Only C++ allocations are counted; the C libraries' malloc is not.
#include <cstddef>

// Arms: the `nth` allocation (from 1) of `minBytes` or more fails, every
// later one passes.
void FailNthAllocation(long nth, std::size_t minBytes);
// Disarms; gives how many allocations of the size were made while armed.
long DisarmAllocationFailure();

#pragma once
// Starting the encoding threads of a pipeline.
#include <exception>
#include <functional>
#include <thread>
#include <vector>

// Starts up to `count` threads running `work`, as many as the system gives:
// fewer threads do the same work, only slower. Returns the failure of the
// first thread that could not start, or null when all did.
inline std::exception_ptr StartWorkers(std::vector<std::thread>& workers, int count, const std::function<void()>& work)
{
    workers.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        try {
            workers.emplace_back(work);
        } catch (...) {  // no thread to be had (std::system_error), or no memory for one
            return std::current_exception();
        }
    }
    return nullptr;
}

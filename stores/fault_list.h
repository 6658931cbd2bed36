#pragma once
// Faults found while checking a map: every one counted, only the first few
// kept, so a map with millions of broken tiles costs no more memory than one
// with ten.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TFaultList {
public:
    explicit TFaultList(std::size_t keep) : FKeep(keep) {}

    void Add(std::string fault)
    {
        if (FKept.size() < FKeep)
            FKept.push_back(std::move(fault));
        ++FCount;
    }
    // Builds the message only when it is kept: `message()` gives the text.
    template <class F>
    void AddLazily(F&& message)
    {
        if (FKept.size() < FKeep)
            FKept.push_back(message());
        ++FCount;
    }

    // Faults counted without a message: those past the kept ones.
    void CountMore(uint64_t faults) { FCount += faults; }
    bool Keeping() const { return FKept.size() < FKeep; }

    uint64_t Count() const { return FCount; }
    const std::vector<std::string>& Kept() const { return FKept; }

private:
    std::size_t FKeep;
    uint64_t FCount = 0;
    std::vector<std::string> FKept;
};

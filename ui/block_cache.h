#pragma once
// The blocks of a picture the picker has shown lately, as they are drawn,
// the least recently used dropped first so that the bytes held stay within
// the capacity.
#include <QImage>

#include <cstddef>
#include <functional>
#include <list>
#include <unordered_map>

struct TBlockKey {
    int Level;  // the zoom 1 : 2^Level
    int Column;
    int Row;
    bool operator==(const TBlockKey&) const = default;
};

class TBlockCache {
public:
    explicit TBlockCache(std::size_t capacityBytes) : FCapacity(capacityBytes) {}

    // The block for `key`, made by `make` when it is not held. The reference
    // holds until the next call.
    const QImage& Get(const TBlockKey& key, const std::function<QImage()>& make);
    void Clear();
    std::size_t Bytes() const { return FBytes; }
    std::size_t Count() const { return FBlocks.size(); }

private:
    struct THash {
        std::size_t operator()(const TBlockKey& k) const
        {
            return std::hash<long long>()((static_cast<long long>(k.Level) << 56) ^
                                          (static_cast<long long>(k.Column) << 28) ^ k.Row);
        }
    };
    using TEntry = std::pair<TBlockKey, QImage>;

    std::size_t FCapacity;
    std::size_t FBytes = 0;
    std::list<TEntry> FBlocks;  // most recently used first
    std::unordered_map<TBlockKey, std::list<TEntry>::iterator, THash> FIndex;
};

/*
 * Keeps drawn images in a list ordered by last use, with a hash index of list iterators for
 * lookup; Get, Clear and eviction must change list, index and byte count together.
 */
#include "ui/block_cache.h"

namespace {

std::size_t BytesOf(const QImage& image)
{
    return static_cast<std::size_t>(image.sizeInBytes());
}

}  // namespace

const QImage& TBlockCache::Get(const TBlockKey& key, const std::function<QImage()>& make)
{
    if (const auto found = FIndex.find(key); found != FIndex.end()) {
        // Splicing relinks the node without copying it, so the iterator in FIndex stays valid.
        FBlocks.splice(FBlocks.begin(), FBlocks, found->second);
        return found->second->second;
    }
    // Made before anything is evicted: if make throws, the cache is unchanged.
    QImage block = make();
    const std::size_t bytes = BytesOf(block);
    // Room first, so the bytes held never pass the capacity (one block always
    // fits, whatever its size).
    while (!FBlocks.empty() && FBytes + bytes > FCapacity) {
        FBytes -= BytesOf(FBlocks.back().second);
        FIndex.erase(FBlocks.back().first);
        FBlocks.pop_back();
    }
    FBlocks.emplace_front(key, std::move(block));
    FIndex.emplace(key, FBlocks.begin());
    FBytes += bytes;
    return FBlocks.front().second;
}

void TBlockCache::Clear()
{
    FBlocks.clear();
    FIndex.clear();
    FBytes = 0;
}

/*
 * Answers from the tables in the header, so a tile size added there is accepted and named here
 * without another edit.
 */
#include "maps/map_format.h"

#include <cstring>
#include <iterator>

bool IsOfferedTileSize(int size)
{
    for (int s : kTileSizes)
        if (s == size)
            return true;
    return false;
}

std::string TileSizeNames()
{
    std::string list;
    const std::size_t n = std::size(kTileSizes);
    for (std::size_t i = 0; i < n; ++i)
        list += (i == 0 ? "" : i + 1 == n ? " or " : ", ") + std::to_string(kTileSizes[i]);
    return list;
}

bool LooksLikeMapDescriptor(const uint8_t* data, std::size_t size)
{
    // With "caption" this is nine bytes, key, TAB and "="; shorter data never matches.
    const std::string first = std::string(kDescriptorKeys[kCaption]) + kDescriptorSeparator;
    return size >= first.size() && std::memcmp(data, first.data(), first.size()) == 0;
}

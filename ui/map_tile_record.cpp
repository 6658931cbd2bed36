/*
 * Keeps what is known of a map's tiles: the format of each and which are damaged. Formats of the
 * first tiles sit in an array; others are asked of the map and cached. Damaged tiles are held as
 * runs, first tile to one past the last, which never overlap or touch. The mutex guards only the
 * damage, so calls that use the formats must not overlap a Reset or SetKind.
 */
#include "ui/map_tile_record.h"

#include <algorithm>

#include "maps/map_reader.h"

void TMapTileRecord::Reset(int tiles)
{
    FKinds.assign(static_cast<std::size_t>(std::clamp(tiles, 0, kKeptTiles)), TMapTileSummary::Unreadable);
    FLooked.clear();
    const std::lock_guard<std::mutex> lock(FDamageMutex);
    FDamage.clear();
    FOverflow = false;
}

void TMapTileRecord::SetKind(int tile, uint8_t kind)
{
    if (tile >= 0 && static_cast<std::size_t>(tile) < FKinds.size())
        FKinds[static_cast<std::size_t>(tile)] = kind;
}

uint8_t TMapTileRecord::Kind(const TMapReader& map, int tile) const
{
    if (tile >= 0 && static_cast<std::size_t>(tile) < FKinds.size())
        return FKinds[static_cast<std::size_t>(tile)];
    const auto found = FLooked.find(tile);
    if (found != FLooked.end())
        return found->second;
    // A full cache is emptied whole, which bounds its memory; dropped tiles are simply looked up
    // again.
    if (FLooked.size() >= kLookedTiles)
        FLooked.clear();
    const TMapTileInfo info = map.TileInfo(tile);
    const uint8_t kind = !info.Found ? TMapTileSummary::Unreadable
                         : info.Format == TTileFormat::PNG ? TMapTileSummary::Png
                                                           : TMapTileSummary::Jpeg;
    FLooked.emplace(tile, kind);
    return kind;
}

void TMapTileRecord::AddDamaged(int tile)
{
    const std::lock_guard<std::mutex> lock(FDamageMutex);
    // Only the run before `next` can hold the tile or end at it.
    auto next = FDamage.upper_bound(tile);
    if (next != FDamage.begin()) {
        const auto before = std::prev(next);
        if (before->second > tile)
            return;  // known
        if (before->second == tile) {
            // With runs 3-5 and 6-9, adding 5 makes 3-6, which meets 6-9 and becomes 3-9.
            before->second = tile + 1;
            if (next != FDamage.end() && next->first == tile + 1) {
                before->second = next->second;
                FDamage.erase(next);
            }
            return;
        }
    }
    if (next != FDamage.end() && next->first == tile + 1) {
        // The start is the key, so the run is replaced; its end must be read before the erase.
        const int end = next->second;
        FDamage.erase(next);
        FDamage.emplace(tile, end);
        return;
    }
    // At the limit, tiles that touch a run are still recorded; others only set the overflow flag.
    if (FDamage.size() >= kDamageRuns) {
        FOverflow = true;
        return;
    }
    FDamage.emplace(tile, tile + 1);
}

bool TMapTileRecord::IsDamaged(int tile) const
{
    const std::lock_guard<std::mutex> lock(FDamageMutex);
    const auto next = FDamage.upper_bound(tile);
    return next != FDamage.begin() && std::prev(next)->second > tile;
}

bool TMapTileRecord::DamageOverflow() const
{
    const std::lock_guard<std::mutex> lock(FDamageMutex);
    return FOverflow;
}

std::size_t TMapTileRecord::HeldBytes() const
{
    // A map node or a hash node holds its pair and about three pointers.
    constexpr std::size_t kNode = 4 * sizeof(void*);
    const std::lock_guard<std::mutex> lock(FDamageMutex);
    return FKinds.capacity() + FLooked.size() * (kNode + sizeof(std::pair<int, uint8_t>)) +
           FLooked.bucket_count() * sizeof(void*) + FDamage.size() * (kNode + sizeof(std::pair<int, int>));
}

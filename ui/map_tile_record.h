#pragma once
// What the map viewer knows of a map's tiles: their formats summed, and of
// single tiles the formats and the damaged ones, in bounded memory.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

class TMapReader;

// The tiles' formats from the store's index, summed.
struct TMapTileSummary {
    enum TKind : uint8_t { Unreadable = 0, Jpeg = 1, Png = 2 };
    uint64_t JpegTiles = 0;
    uint64_t PngTiles = 0;
    uint64_t UnreadableTiles = 0;
    uint64_t Bytes = 0;
};

// What the viewer knows of single tiles, in memory bounded for any number of
// tiles (a descriptor may claim two billion): the formats of the first tiles
// from the opening pass and of later ones as they are looked at, and every
// damaged tile read, as runs of tile numbers.
class TMapTileRecord {
public:
    // Formats kept from the opening pass: a byte a tile, 4 MB.
    static constexpr int kKeptTiles = 1 << 22;
    // Formats of later tiles looked at, forgotten together when full.
    static constexpr std::size_t kLookedTiles = std::size_t{1} << 16;
    // Runs of damaged tiles; past them damage is counted, not framed.
    static constexpr std::size_t kDamageRuns = std::size_t{1} << 18;

    void Reset(int tiles);
    // From the opening pass, in order of tile number.
    void SetKind(int tile, uint8_t kind);
    // The tile's format; a later tile's is looked up in `map`'s index.
    uint8_t Kind(const TMapReader& map, int tile) const;
    // Any thread.
    void AddDamaged(int tile);
    bool IsDamaged(int tile) const;
    // Calls `each(first, end)` for the runs of damaged tiles that meet the
    // tile numbers first .. last.
    template <typename F>
    void ForDamaged(int first, int last, F each) const;
    // Damaged tiles left out of the runs.
    bool DamageOverflow() const;
    // What the tables hold, for tests.
    std::size_t HeldBytes() const;

private:
    std::vector<uint8_t> FKinds;
    mutable std::unordered_map<int, uint8_t> FLooked;
    mutable std::mutex FDamageMutex;
    std::map<int, int> FDamage;  // first tile -> one past the last
    bool FOverflow = false;
};

template <typename F>
void TMapTileRecord::ForDamaged(int first, int last, F each) const
{
    const std::lock_guard<std::mutex> lock(FDamageMutex);
    auto run = FDamage.upper_bound(first);
    if (run != FDamage.begin() && std::prev(run)->second > first)
        --run;
    for (; run != FDamage.end() && run->first <= last; ++run)
        each(run->first, run->second);
}

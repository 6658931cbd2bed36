#pragma once
// Reads a store's index back and checks that it is whole: every record within
// its data file, tiles following one another without gaps, files ending with
// their last tile.
#include <cstdint>
#include <string>
#include <vector>

#include "stores/storage.h"

struct TStoredTile {
    std::string File;  // the file holding the tile
    uint64_t Offset = 0;
    uint64_t Size = 0;
};

struct TStoreIndex {
    std::vector<TStoredTile> Tiles;   // the tiles found, in tile order
    std::vector<std::string> Faults;  // what is wrong, first fault first
};

// `folder` ends with '/'. Reads the index of a store that should hold `expected`
// tiles. Never throws for a broken store: every problem becomes a fault.
TStoreIndex ReadStoreIndex(TStoreKind kind, const std::string& folder, int expected);

// Checks a block file's or solid index's records against the data length.
// `first` is the offset the first tile must have (512 or 0). Appends faults.
void CheckTileEntries(const std::vector<TileEntry>& entries, uint64_t first, uint64_t dataLength,
                      const std::string& what, std::vector<std::string>& faults);

std::vector<TileEntry> DecodeTileEntries(const uint8_t* data, std::size_t count);

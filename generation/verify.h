#pragma once
// Checks a finished map: its descriptor, its store's index and every tile.
#include <cstdint>
#include <string>
#include <vector>

struct TVerifyReport {
    int Tiles = 0;       // tiles checked and found sound
    int JpegTiles = 0;
    int PngTiles = 0;
    uint64_t Bytes = 0;  // encoded bytes of the sound tiles
    std::vector<std::string> Faults;  // the first faults found; empty when the map is sound
    bool Ok() const { return Faults.empty(); }
};

// `descriptorPath` is OUT/maps/NAME.map. Stops collecting after `maxFaults`.
TVerifyReport VerifyMap(const std::string& descriptorPath, std::size_t maxFaults = 10);

// The one-line summary of a sound map.
std::string VerifySummary(const TVerifyReport& report);

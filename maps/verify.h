#pragma once
// Checks a finished map: its descriptor, its store's index and every tile,
// reading them piecewise so that memory stays small whatever the map's size.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/codepage.h"

struct TVerifyReport {
    int Tiles = 0;       // tiles checked and found sound
    int JpegTiles = 0;
    int PngTiles = 0;
    uint64_t Bytes = 0;  // encoded bytes of the sound tiles
    uint64_t FaultCount = 0;          // every fault found
    std::vector<std::string> Faults;  // the first of them; empty when the map is sound
    std::string StoreFolder;          // as found on disk, ending with '/'
    uint64_t UnusedFiles = 0;         // files in the store folder that the map does not use
    std::vector<std::string> UnusedNames;  // the first of them in name order
    bool Ok() const { return FaultCount == 0; }
};

// `descriptorPath` is OUT/maps/NAME.map, whose text is in `codePage` (the
// store's folder on disk is named in UTF-8). Keeps the first `maxFaults`
// faults and counts the rest. Never throws for a broken map; throws
// ESettingError for an unknown code page, and Exception "Out of memory while
// checking tile ..." when memory runs out (no fault of the map's).
TVerifyReport VerifyMap(const std::string& descriptorPath, const std::string& codePage = kDefaultCodePage,
                        std::size_t maxFaults = 10);

// The one-line summary of a sound map.
std::string VerifySummary(const TVerifyReport& report);

// "41 faults, the first 10:" or "1 fault:".
std::string VerifyFaultHeading(const TVerifyReport& report);

// "note: 3 files in out/data/m/ are not part of this map: 17.png, 18.png,
// x.txt", or "" when every file belongs to the map.
std::string VerifyUnusedNote(const TVerifyReport& report);

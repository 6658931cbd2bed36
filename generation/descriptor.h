#pragma once
// The map descriptor: maps/<name>.map, lines "key<TAB>=value" in the code page.
#include <cstdint>
#include <string>
#include <vector>

#include "generation/settings.h"
#include "platform/files.h"

class TStorage;

// The descriptor's lines in order, as UTF-8 text (the writer converts them).
std::vector<std::string> MapDescriptorLines(const GenerationSettings& settings, int nw, int nh,
                                            const std::string& storeTypeName);

// Writes every line of the descriptor to the open file; leaves it open.
// Throws ESettingError when a value cannot be written in the code page.
void WriteMapDescriptor(TTextFileWriter& file, const GenerationSettings& settings, int nw, int nh,
                        const TStorage& store);

// What a reader needs of a descriptor.
struct TMapDescriptor {
    std::string Caption;  // as the file holds it (code-page bytes)
    int TileW = 0, TileH = 0, NW = 0, NH = 0;
    std::string StoreKind;  // "dir", "block64", "solid"
    std::string StorePath;  // e.g. "..\data\city", as written
    std::string MapName;    // "city": the store path's last part, code-page bytes
    int Quality = -1;       // -1 when there is no "Quality" line
};

// A descriptor is a dozen short lines; anything longer is no descriptor.
inline constexpr uint64_t kMaxDescriptorBytes = 1024 * 1024;

// Parses a descriptor's bytes and checks everything the format promises:
// exactly its lines in their order, each once, every one ended by CR LF;
// tile sizes among the offered ones; NW and NH decimal numbers; the store
// kind known and the store and list paths "..\data\NAME",
// "..\marks\NAME.txt" and "..\points\NAME.txt" of one name; Quality 0 or
// 1. Throws Exception naming `path` and the line at the first fault.
TMapDescriptor ParseMapDescriptor(const std::string& bytes, const std::string& path);

#pragma once
// The map descriptor: maps/<name>.map, lines "key<TAB>=value" in the code page.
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
    int Quality = -1;       // -1 when there is no "Quality" line
};

// Parses a descriptor's bytes; throws Exception naming `path` and the line.
TMapDescriptor ParseMapDescriptor(const std::string& bytes, const std::string& path);

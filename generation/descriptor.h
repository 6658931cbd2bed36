#pragma once
// The map descriptor: maps/<name>.map, lines "key<TAB>=value" in the code page,
// written here and read back by maps/descriptor.h.
#include <cstdint>
#include <string>
#include <vector>

#include "generation/settings.h"
#include "maps/descriptor.h"
#include "platform/files.h"

class TStorage;

// The descriptor's lines in order, as UTF-8 text (the writer converts them).
std::vector<std::string> MapDescriptorLines(const GenerationSettings& settings, int nw, int nh,
                                            const std::string& storeTypeName);

// Writes every line of the descriptor to the open file; leaves it open.
// Throws ESettingError when a value cannot be written in the code page.
void WriteMapDescriptor(TTextFileWriter& file, const GenerationSettings& settings, int nw, int nh,
                        const TStorage& store);

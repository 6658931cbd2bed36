#pragma once
// A written map's settings read back from its descriptor and its lists, so
// that the map can be made again from its picture.
#include <string>

#include "generation/settings.h"
#include "maps/descriptor.h"

// The depth hint a descriptor's "Quality" line says (none: <auto>).
TDepthHint DepthHintOf(const TMapDescriptor& map);

struct TMapSettingsRead {
    // OutputRoot (the folder above the descriptor's, ending with '/'),
    // MapName, MapCaption, TileWidth, TileHeight, StoreKind, DepthHint and
    // CodePage as the map has them, the lists as their files hold them; the
    // rest is the default. A map does not keep its source, crop or compression.
    GenerationSettings Settings;
    // The lists as list text (UTF-8, '\n' breaks); a missing file is empty.
    std::string Waymarks;
    std::string Points;
};

// Reads the map at `descriptorPath` in `codePage` as TMapReader does, and
// throws what it throws (a descriptor that is no map's, a missing store, a
// list that cannot be read), naming the file.
TMapSettingsRead ReadMapSettings(const std::string& descriptorPath, const std::string& codePage);

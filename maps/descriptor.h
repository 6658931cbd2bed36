#pragma once
// Reads a map descriptor back: the mirror of the writer in
// generation/descriptor.h, the same lines, keys and code page.
#include <cstdint>
#include <string>

#include "maps/map_format.h"
#include "platform/streams.h"

// What a reader needs of a descriptor.
struct TMapDescriptor {
    std::string Caption;  // as the file holds it (code-page bytes)
    int TileW = 0, TileH = 0, NW = 0, NH = 0;
    std::string StoreKind;  // "dir", "block64", "solid"
    std::string StorePath;  // e.g. "..\data\city", as written
    std::string MapName;    // "city": the store path's last part, code-page bytes
    std::string WaymarksPath;  // "..\marks\city.txt", as written
    std::string PointsPath;    // "..\points\city.txt", as written
    int Quality = -1;       // -1 when there is no "Quality" line
};

// Parses a descriptor's bytes and checks everything the format promises:
// exactly its lines in their order, each once, every one ended by CR LF;
// tile sizes among the offered ones; NW and NH decimal numbers; the store
// kind known and the store and list paths "..\data\NAME",
// "..\marks\NAME.txt" and "..\points\NAME.txt" of one name; Quality 0 or
// 1. Throws Exception naming `path` and the line at the first fault.
TMapDescriptor ParseMapDescriptor(const std::string& bytes, const std::string& path);

// Reads the file at `path` (a regular file of at most kMaxDescriptorBytes)
// and parses it. Throws EStreamError when it cannot be read, Exception for
// anything else, each naming the path.
TMapDescriptor ReadMapDescriptor(const std::string& path);
// The same from a file already open (OpenRegularFile), whose path names it.
TMapDescriptor ReadMapDescriptor(const TFileReader& file);

#pragma once
// What a written map is made of, shared by the run that writes it and the
// readers that read it back: the offered tile sizes, the descriptor's keys in
// their order, the folders its paths name and the lists' extensions.
#include <cstdint>
#include <string>

// The offered tile sizes, in pixels, for width and height alike.
inline constexpr int kTileSizes[] = {64, 96, 128, 192, 256, 384, 512};

bool IsOfferedTileSize(int size);
// "64, 96, 128, 192, 256, 384 or 512".
std::string TileSizeNames();

// File name extensions of point lists, by list format: only "txt" is used.
inline constexpr const char* PointListExt[2] = {"txt", "dat"};

// The descriptor's lines in their order; "Quality" only for the depth hints
// 8 and 16 bit.
enum TDescriptorKey { kCaption, kTileW, kTileH, kNW, kNH, kGenerator, kStorage, kWaymarks, kPoints, kQuality,
                      kGeo1, kGeo2, kGeo3, kKeyCount };
inline constexpr const char* kDescriptorKeys[kKeyCount] = {
    "caption", "TileW", "TileH", "NW", "NH", "Generator", "Storage", "Waymarks", "Points", "Quality",
    "Geo1",    "Geo2",  "Geo3"};

// Every line is key, TAB, "=", value.
inline constexpr const char* kDescriptorSeparator = "\t=";

// The folders of the store and the lists, relative to maps/, as the viewer
// reads them (backslashes).
inline constexpr const char* kDataFolder = "..\\data\\";
inline constexpr const char* kMarksFolder = "..\\marks\\";
inline constexpr const char* kPointsFolder = "..\\points\\";

// A descriptor is a dozen short lines; anything longer is no descriptor.
inline constexpr uint64_t kMaxDescriptorBytes = 1024 * 1024;

// Whether the first bytes of a file are those of a map descriptor (its first
// line's key and separator), as a picture's format is told by its first bytes.
bool LooksLikeMapDescriptor(const uint8_t* data, std::size_t size);

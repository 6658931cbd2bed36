#pragma once
// A run that puts a new map in place over an earlier one first writes a
// journal beside the descriptor, maps/.NAME.journal, naming the new files
// (all complete and on disk by then); it removes it when the new descriptor is
// in place. A journal left by a killed run means that the map is being
// replaced: its descriptor may be missing until the next run of the map
// finishes the replacement (generation/map_replace.h). No map name starts
// with ".", so no map can take this name.
#include <string>

// ".NAME.journal"
std::string MapJournalName(const std::string& mapName);

// For a descriptor path ".../maps/NAME.map" whose replacement was interrupted
// (its journal is there): what the user can do about it. Empty otherwise.
std::string InterruptedReplacementText(const std::string& descriptorPath);

#pragma once
// Many sources in one call: one map each, named after its file, with the same
// options, made one after the other (each on every core). A failed map does
// not stop the others; the end lists every map with its result.
#include <functional>
#include <string>

#include "cli/options.h"
#include "generation/run.h"

// Refuses, before any file is touched, what the arguments alone show: settings
// a map cannot take (ESettingError, naming the source when there are several)
// and two sources whose maps would share a name in the output folder
// (UsageError), names compared as that folder's file system compares them.
void CheckMapSet(const TGenerateOptions& options);

// Runs one map and reports its progress; throws when the map fails.
using TRunMap = std::function<TRunResult(const TGenerateOptions& map)>;

// Makes the map of every source with `run`, then prints the summary (with
// --quiet only the failures, as they happen). Returns the exit status: 0 when
// every map was made, 1 when any failed, 128 + the signal when a stop signal
// ended the set (the map in hand is completed as far as it got, the later
// sources are not started).
int GenerateSet(const TGenerateOptions& options, const TRunMap& run);

// True when the file system holding `folder` (or, while it does not exist,
// its nearest existing parent) ignores the case of names: FAT, exFAT, SMB
// shares, HFS+, and folders marked case-insensitive on ext4 and f2fs.
bool FileSystemIgnoresCase(const std::string& folder);

// Whether two map names name the same files. Ignoring case, letters are
// compared without case (ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic;
// anything else byte for byte), and trailing dots and blanks do not count, as
// FAT and Windows drop them.
bool SameMapName(const std::string& a, const std::string& b, bool ignoreCase);

#pragma once
// What a run left under an output folder: the maps' files, and the hidden
// ones (temporary names, the lock) that only a run in progress or a killed
// run leaves.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using FileSet = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// Every file under `root` with its bytes (relative paths, sorted), leaving out
// whatever lies under a hidden name.
FileSet VisibleFiles(const std::string& root);

// The hidden entries of the folders data/, maps/, marks/ and points/ under
// `root` ("data/.m.123.tmp", ...), sorted.
std::vector<std::string> HiddenEntries(const std::string& root);

// A compact account of how two sets of files differ, for failure messages.
std::string FileSetDifference(const FileSet& expected, const FileSet& actual);

#pragma once
// The commands; each returns the program's exit status.
#include <string>
#include <vector>

// Throws UsageError for arguments it cannot take, ESettingError for values
// the map cannot take, anything else for a failed run.
int Generate(const std::vector<std::string>& args);
int Verify(const std::vector<std::string>& args);
int Export(const std::vector<std::string>& args);

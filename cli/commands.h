#pragma once
// The commands; each returns the program's exit status.
#include <string>
#include <vector>

#include "cli/options.h"
#include "generation/plan.h"

// The maps `generate` makes of the parsed arguments (the list files read);
// throws as Generate does before any map is begun.
TMapPlan GeneratePlan(const TGenerateOptions& options);

// Throws UsageError for arguments it cannot take, ESettingError for values
// the map cannot take, anything else for a failed run.
int Generate(const std::vector<std::string>& args);
int Verify(const std::vector<std::string>& args);
int Export(const std::vector<std::string>& args);

#pragma once
// The command line's words: what `generate` is asked to do, parsed from its
// arguments, and the usage text. Choices come from the tables of the layers
// that own them.
#include <string>
#include <vector>

#include "generation/settings.h"

// Arguments the program cannot take: exit 2 with the usage text.
struct UsageError {
    std::string Message;
};

struct TGenerateOptions {
    std::vector<std::string> Sources;  // one map each; the first is Settings.SourcePath
    GenerationSettings Settings;  // the lists are still empty: see the paths
    std::string WaymarksFile;     // empty when not given
    std::string PointsFile;
    int Quality = 70;
    int Threads = 1;
    bool Quiet = false;
};

// Throws UsageError.
TGenerateOptions ParseGenerateOptions(const std::vector<std::string>& args);

// Name less its last 4 characters, as picking the source in the window does.
std::string DefaultMapName(const std::string& source);

std::string UsageText();

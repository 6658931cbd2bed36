#pragma once
// The command line's words: what `generate` is asked to do, parsed from its
// arguments, and the usage text. Choices come from the tables of the layers
// that own them.
#include <cstdint>
#include <string>
#include <vector>

#include "generation/plan.h"
#include "generation/settings.h"

// Arguments the program cannot take: exit 2 with the usage text.
struct UsageError {
    std::string Message;
};

// Defaults the command line sets itself; the rest are a default-constructed
// GenerationSettings'.
inline constexpr const char* kDefaultOutputRoot = "map/";
inline constexpr int kMaxQuality = 100;  // JPEG quality runs from 0
inline constexpr int kMaxThreads = 256;

struct TGenerateOptions {
    std::vector<std::string> Sources;  // one map each; the first is Settings.SourcePath
    GenerationSettings Settings;  // the lists are still empty: see the paths
    std::string WaymarksFile;     // empty when not given
    std::string PointsFile;
    // Given on the command line; a map read as the source keeps its own else.
    bool NameGiven = false;
    bool CaptionGiven = false;
    bool DepthGiven = false;
    int Quality = 70;  // the window's slider starts there
    int Threads = 1;
    bool Quiet = false;
    bool DryRun = false;  // tell what the run would do and write nothing
};

// Throws UsageError.
TGenerateOptions ParseGenerateOptions(const std::vector<std::string>& args);

// The number `text` gives for --`option`: digits only, no blanks, no sign,
// nothing after them, from lo to hi. Throws UsageError.
int ParseInt(const std::string& option, const std::string& text, int lo, int hi);

// The size --memory gives, for every command that takes it. Throws
// UsageError.
uint64_t ParseMemoryOption(const std::string& text);

// One encoding thread per core.
int DefaultThreads();

// The synopsis of both commands, shown with a usage error.
std::string UsageText();

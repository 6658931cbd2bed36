#include "cli/commands.h"

#include <unistd.h>

#include <cstdio>

#include "cli/batch.h"
#include "cli/console.h"
#include "cli/options.h"
#include "generation/crop.h"
#include "generation/run.h"
#include "generation/verify.h"
#include "platform/files.h"
#include "platform/streams.h"

namespace {

// A list file's content as the list text: lone CR or LF become CR LF.
std::string ReadListFile(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    return NormalizeLineBreaks(std::string(bytes.begin(), bytes.end()));
}

// The list for the map: with a crop, its places moved into the rectangle and
// a line saying how many were left out (with --quiet only when some were).
std::string ListForMap(const TGenerateOptions& o, const std::string& path, const char* what)
{
    const std::string text = ReadListFile(path);
    if (!o.Settings.Crop)
        return text;
    const std::string name = std::string(what) + " \"" + path + "\"";
    const TCroppedList list = CropList(text, *o.Settings.Crop, name);
    if (!o.Quiet || list.LeftOut > 0)
        std::fprintf(stderr, "The %s: %d of %d places lie outside the crop %s and are left out\n", name.c_str(),
                     list.LeftOut, list.Places, CropText(*o.Settings.Crop).c_str());
    return list.Bytes;
}

TRunResult RunWithProgress(const TGenerateOptions& o)
{
    TConsoleObserver observer(!o.Quiet && ::isatty(STDERR_FILENO), o.Quality);
    InstallStopHandlers();
    try {
        const TRunResult result = RunGeneration(o.Settings, observer, o.Threads);
        observer.EndLine();
        return result;
    } catch (...) {
        observer.EndLine();
        throw;
    }
}

int Report(const TGenerateOptions& o, const TRunResult& result)
{
    if (result.Cancelled) {
        std::fprintf(stderr, "Interrupted: the store holds the first %d of %d tiles and is complete for them.\n",
                     result.TilesStored, result.TilesTotal);
        return 128 + StopSignal();  // the shell's code for a run ended by that signal
    }
    if (!o.Quiet)
        std::fprintf(stderr, "Done! %d tiles; the map is %s\n", result.TilesStored,
                     (NormalizedOutputRoot(o.Settings.OutputRoot) + "maps/" + o.Settings.MapName + ".map").c_str());
    return 0;
}

}  // namespace

int Generate(const std::vector<std::string>& args)
{
    TGenerateOptions o = ParseGenerateOptions(args);
    CheckMapSet(o);
    // From here on a failure is the run's, not the arguments'.
    if (!o.WaymarksFile.empty())
        o.Settings.WaymarkLines = ListForMap(o, o.WaymarksFile, "waymarks");
    if (!o.PointsFile.empty())
        o.Settings.PointLines = ListForMap(o, o.PointsFile, "points");
    if (o.Sources.size() > 1)
        return GenerateSet(o, RunWithProgress);
    const TRunResult result = RunWithProgress(o);
    return Report(o, result);
}

int Verify(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        throw UsageError{"verify takes one descriptor path"};
    const TVerifyReport report = VerifyMap(args[0]);
    if (report.Ok()) {
        std::printf("%s\n", VerifySummary(report).c_str());
        return 0;
    }
    std::printf("FAULTY: %s\n", args[0].c_str());
    for (const std::string& f : report.Faults)
        std::printf("  %s\n", f.c_str());
    return 1;
}

#include "cli/commands.h"

#include <unistd.h>

#include <cstdio>
#include <new>

#include "cli/console.h"
#include "cli/options.h"
#include "generation/run.h"
#include "generation/verify.h"
#include "platform/error.h"
#include "platform/files.h"
#include "points/pointlist.h"

namespace {

// A list file's content as the list text: lone CR or LF become CR LF.
std::string ReadListFile(const std::string& path)
{
    try {
        return NormalizeLineBreaks(ReadListFileBytes(path));
    } catch (const std::bad_alloc&) {
        throw Exception("Out of memory while reading the list file \"" + path + "\"");
    }
}

std::string MapPath(const TGenerateOptions& o)
{
    return NormalizedOutputRoot(o.Settings.OutputRoot) + "maps/" + o.Settings.MapName + ".map";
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
        std::fprintf(stderr, "%s\n", StoppedRunText(result).c_str());
        return 128 + StopSignal();  // the shell's code for a run ended by that signal
    }
    if (StopSignal() != 0) {  // it came after the last tile: the map is complete, the signal still counts
        std::fprintf(stderr, "Interrupted after the last tile: the map %s is complete.\n", MapPath(o).c_str());
        return 128 + StopSignal();
    }
    if (!o.Quiet)
        std::fprintf(stderr, "Done! %d tiles; the map is %s\n", result.TilesStored, MapPath(o).c_str());
    return 0;
}

}  // namespace

int Generate(const std::vector<std::string>& args)
{
    TGenerateOptions o = ParseGenerateOptions(args);
    // From here on a failure is the run's, not the arguments'.
    if (!o.WaymarksFile.empty())
        o.Settings.WaymarkLines = ReadListFile(o.WaymarksFile);
    if (!o.PointsFile.empty())
        o.Settings.PointLines = ReadListFile(o.PointsFile);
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

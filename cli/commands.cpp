#include "cli/commands.h"

#include <unistd.h>

#include <cstdio>

#include "cli/console.h"
#include "cli/options.h"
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
    std::string path;
    std::string codePage = kDefaultCodePage;
    bool havePath = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--codepage" && i + 1 < args.size()) {
            codePage = args[++i];
        } else if (a.rfind("--codepage=", 0) == 0) {
            codePage = a.substr(11);
        } else if (a.rfind("--", 0) == 0 && a.size() > 2) {
            throw UsageError{"verify takes --codepage NAME and one descriptor path, not \"" + a + "\""};
        } else if (havePath) {
            throw UsageError{"verify takes one descriptor path"};
        } else {
            path = a;
            havePath = true;
        }
    }
    if (!havePath)
        throw UsageError{"verify takes one descriptor path"};
    const TVerifyReport report = VerifyMap(path, codePage);
    const std::string note = VerifyUnusedNote(report);
    if (report.Ok()) {
        std::printf("%s\n", VerifySummary(report).c_str());
    } else {
        std::printf("FAULTY: %s\n%s\n", path.c_str(), VerifyFaultHeading(report).c_str());
        for (const std::string& f : report.Faults)
            std::printf("  %s\n", f.c_str());
    }
    if (!note.empty())
        std::printf("%s\n", note.c_str());
    return report.Ok() ? 0 : 1;
}

/*
 * Carries out generating and verifying from the command line. For generating, the arguments become
 * a request and the request a plan; the plan then goes to the dry run's estimates, to a single run
 * under a progress line, or to GenerateSet when it holds several maps. Errors of the plan or of a
 * single run leave as exceptions, while the dry run and the set catch them map by map. Notes and
 * progress go to stderr, estimates and the findings of a check to stdout.
 */
#include "cli/commands.h"

#include <unistd.h>

#include <cstdio>
#include <new>

#include "cli/batch.h"
#include "cli/console.h"
#include "cli/options.h"
#include "generation/crop.h"
#include "generation/estimate.h"
#include "generation/plan.h"
#include "generation/run.h"
#include "maps/map_reader.h"
#include "maps/verify.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "points/pointlist.h"

namespace {

// The code page's name is known. What the maps' texts must fit is the plan's
// to check; its refusals say here how to choose another code page.
void CheckCodePageName(const std::string& codePage)
{
    // The converted text is dropped: the call is made for the exception it throws, which gets its
    // own hint here.
    try {
        ToCodePage("", codePage, "");
    } catch (const ESettingError& e) {
        throw ESettingError(std::string(e.what()) + "; iconv -l lists the names --codepage takes");
    }
}

// Returns what f returns and adds the hint to an ESettingError that speaks of a code page. The
// message text is the only test, so rewording "code page" in those errors would lose the hint.
template <class F>
auto WithCodePageHint(F f)
{
    try {
        return f();
    } catch (const ESettingError& e) {
        const std::string what = e.what();
        // Unrelated errors, and those that already name the option, go on unchanged and with their
        // own type, so the hint is not given twice.
        if (what.find("code page") == std::string::npos || what.find("--codepage") != std::string::npos)
            throw;
        throw ESettingError(what + " (--codepage NAME chooses another code page)");
    }
}

// A list file, in UTF-8 or the code page, as text.
TGivenList ReadListFile(const std::string& path, const std::string& codepage)
{
    try {
        return {LoadListFile(path, codepage), path};
    } catch (const std::bad_alloc&) {
        // The text of bad_alloc names no file, so an error that does takes its place.
        throw Exception("Out of memory while reading the list file \"" + path + "\"");
    }
}

// What the arguments ask for; the list files are read here.
TMapRequest RequestOf(const TGenerateOptions& o)
{
    TMapRequest r;
    r.Sources = o.Sources;
    r.Settings = o.Settings;
    // The Given flags decide, not the values: a name, caption or depth the user did not give is
    // not set as a wish of its own, though the copied Settings still hold it.
    if (o.NameGiven)
        r.Name = o.Settings.MapName;
    if (o.CaptionGiven)
        r.Caption = o.Settings.MapCaption;
    if (o.DepthGiven)
        r.DepthHint = o.Settings.DepthHint;
    if (!o.WaymarksFile.empty())
        r.Waymarks = ReadListFile(o.WaymarksFile, o.Settings.CodePage);
    if (!o.PointsFile.empty())
        r.Points = ReadListFile(o.PointsFile, o.Settings.CodePage);
    return r;
}

// With --quiet only the notes of places left out.
void PrintCropNotes(const std::vector<TCropNote>& notes, bool quiet)
{
    for (const TCropNote& n : notes)
        if (!quiet || n.LeftOut > 0)
            std::fprintf(stderr, "%s\n", CropNoteText(n).c_str());
}

// Even with --quiet: what the map leaves out of the user's lists. What the
// picture's shape is worth a word: without --quiet only.
void PrintPictureNotes(const TPlannedMap& map, bool quiet)
{
    for (const std::string& note : map.PictureNotes)
        std::fprintf(stderr, "%s\n", note.c_str());
    if (!quiet)
        for (const std::string& note : map.ShapeNotes)
            std::fprintf(stderr, "note: %s\n", note.c_str());
}

// What a run of each map would do, on standard output; nothing is written.
int DryRun(const TMapPlan& plan, const TGenerateOptions& o)
{
    // A failed map is reported and counted and the next one is still estimated; a single failure
    // makes the status 1.
    int failed = 0;
    for (const TPlannedMap& planned : plan.Maps) {
        const std::string& source = planned.Settings.SourcePath;
        try {
            // A copy, since the plan is const. It is completed and fitted before its notes and
            // settings are read, so the estimate is of the fitted map.
            TPlannedMap m = CompleteMap(planned);
            FitMapToPicture(m);
            PrintCropNotes(m.CropNotes, o.Quiet);
            PrintPictureNotes(m, o.Quiet);
            const TTileSample sample = SampleTiles(m.Settings);
            std::printf("%s -> %s\n  %s\n", source.c_str(), m.Descriptor.c_str(),
                        ShapeText(sample.Shape, m.Settings).c_str());
            // Every compression is estimated from the same sample, so the tiles are sampled once
            // for each map and the figures can be compared.
            for (const TChoice<TCompression>& c : kCompressions) {
                const TCompressionEstimate e =
                    EstimateCompression(sample, c.Value, o.Quality, m.Settings.JpegTables, o.Threads);
                std::printf("  %s %s\n", c.Value == m.Settings.Compression ? "*" : " ", EstimateText(e).c_str());
            }
            std::printf("  (estimates %s on %d %s; * the chosen compression)\n", SampleText(sample).c_str(),
                        o.Threads, o.Threads == 1 ? "thread" : "threads");
        } catch (const std::bad_alloc&) {
            // Caught ahead of std::exception, its base class, which would otherwise take it and
            // print only its bare text.
            ++failed;
            std::fprintf(stderr, "\"%s\": out of memory while estimating the run\n", source.c_str());
        } catch (const std::exception& e) {
            ++failed;
            std::fprintf(stderr, "\"%s\": %s\n", source.c_str(), e.what());
        }
    }
    std::fflush(stdout);
    return failed == 0 ? 0 : 1;
}

// Runs one map and closes the progress line whether the run returns or throws. The observer must
// be new for each run, because EndLine stops its ticker for good.
TRunResult RunWithProgress(const TPlannedMap& map, bool quiet, TConsoleObserver& observer, int threads)
{
    InstallStopHandlers();
    try {
        const TRunResult result = RunPlannedMap(map, observer, threads, [quiet](const TPlannedMap& m) {
            PrintCropNotes(m.CropNotes, quiet);
            PrintPictureNotes(m, quiet);
        });
        // Before any text below: it joins the ticker, which could otherwise redraw the progress
        // line among the notes.
        observer.EndLine();
        if (!result.Carried.empty())  // even with --quiet: files the user did not expect to move
            std::fprintf(stderr, "%s\n", CarriedText(result).c_str());
        for (const std::string& note : result.Notes)  // likewise: pixels the picture did not hold
            std::fprintf(stderr, "note: %s\n", note.c_str());
        return result;
    } catch (...) {
        // Likewise on failure, so that the caller's error message starts on a line of its own.
        observer.EndLine();
        throw;
    }
}

// Turns a finished single run into its closing text and exit status. The cancelled case is tested
// first, because the signal that cancelled the run is still set and would pass the second test
// too, which calls the map complete. A signal numbered 15 gives 143 in both cases.
int Report(const TGenerateOptions& o, const std::string& mapPath, const TRunResult& result,
           const TConsoleObserver& observer)
{
    if (result.Cancelled) {
        std::fprintf(stderr, "%s\n", StoppedRunText(result).c_str());
        return 128 + StopSignal();  // the shell's code for a run ended by that signal
    }
    if (StopSignal() != 0) {  // it came after the last tile: the map is complete, the signal still counts
        std::fprintf(stderr, "Interrupted after the last tile: the map %s is complete.\n", mapPath.c_str());
        return 128 + StopSignal();
    }
    if (o.Quiet)
        return 0;
    // The time and the compression come from the observer; the counts are replaced by those of the
    // result.
    TRunProgress p = observer.Progress();
    p.Done = result.TilesStored;
    p.Total = result.TilesTotal;
    p.Png = result.PngTiles;
    p.Jpeg = result.JpegTiles;
    std::fprintf(stderr, "%s\n", SummaryLine(p, result.BytesStored, mapPath).c_str());
    // Without a live line the observer never shows this note during the run, so it comes here at
    // the latest, and only once.
    if (!observer.NoteShown() && AdaptiveIsWasted(p))
        std::fprintf(stderr, "%s\n", AdaptiveNote(p, true).c_str());
    return 0;
}

}  // namespace

TMapPlan GeneratePlan(const TGenerateOptions& o)
{
    // Checked ahead of the plan, so that an unknown name gets the hint on iconv and not the one on
    // choosing another code page.
    CheckCodePageName(o.Settings.CodePage);
    try {
        return WithCodePageHint([&o] { return PlanMaps(RequestOf(o)); });
    } catch (const ENameConflict& e) {  // the arguments alone show it: where the help is
        throw UsageError{e.what()};
    }
}

int Generate(const std::vector<std::string>& args)
{
    const TGenerateOptions o = ParseGenerateOptions(args);
    const TMapPlan plan = GeneratePlan(o);
    PrintCropNotes(plan.CropNotes, o.Quiet);
    if (o.DryRun)
        return DryRun(plan, o);
    // The live line uses carriage returns and an erase sequence, which would clutter a redirected
    // stderr.
    const bool terminal = !o.Quiet && ::isatty(STDERR_FILENO);
    if (plan.Maps.size() > 1)
        return GenerateSet(plan, o.Quiet, [&o, terminal](const TPlannedMap& map) {
            // One observer for each map, so counts, time and the note start afresh. Report is not
            // used here; the summary of GenerateSet takes its place.
            TConsoleObserver observer(terminal, map.Settings.Compression, o.Quality);
            return RunWithProgress(map, o.Quiet, observer, o.Threads);
        });
    // The wall time the summary gives starts here.
    TConsoleObserver observer(terminal, o.Settings.Compression, o.Quality);
    const TRunResult result = WithCodePageHint(
        [&] { return RunWithProgress(plan.Maps.front(), o.Quiet, observer, o.Threads); });
    return Report(o, plan.Maps.front().Descriptor, result, observer);
}

// Takes the options and the path in any order; the last --codepage counts, and a second path is
// refused. Returns 0 for a map without faults and 1 for a faulty one.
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
            // "--codepage=" is 11 characters long, so "--codepage=CP437" leaves "CP437".
            codePage = a.substr(11);
        } else if (a.rfind("--", 0) == 0 && a.size() > 2) {
            // Also reached by a --codepage that is the last argument, with no name after it.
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
    // Printed for sound and faulty maps alike; it does not change the exit status.
    if (!note.empty())
        std::printf("%s\n", note.c_str());
    return report.Ok() ? 0 : 1;
}

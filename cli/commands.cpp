#include "cli/commands.h"

#include <unistd.h>

#include <cstdio>
#include <new>

#include "cli/batch.h"
#include "cli/console.h"
#include "cli/options.h"
#include "generation/crop.h"
#include "generation/map_replace.h"
#include "generation/run.h"
#include "maps/map_reader.h"
#include "maps/verify.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "points/pointlist.h"

namespace {

// A conversion to the code page; when it refuses, the message says how to
// choose another code page.
template <class F>
std::string InCodePage(F convert)
{
    try {
        return convert();
    } catch (const ESettingError& e) {
        throw ESettingError(std::string(e.what()) + " (--codepage NAME chooses another code page)");
    }
}

std::string MapPath(const TGenerateOptions& o)
{
    return NormalizedOutputRoot(o.Settings.OutputRoot) + "maps/" + o.Settings.MapName + ".map";
}

// The code page is known, and the caption and the name fit it.
void CheckCodePage(const GenerationSettings& s)
{
    try {
        ToCodePage("", s.CodePage, "");
    } catch (const ESettingError& e) {
        throw ESettingError(std::string(e.what()) + "; iconv -l lists the names --codepage takes");
    }
    ::CheckCodePage(s.CodePage);
    InCodePage([&s] { return ToCodePage(s.MapCaption, s.CodePage, "caption"); });
    InCodePage([&s] { return ToCodePage(s.MapName, s.CodePage, "map name"); });
}

// A list file, in UTF-8 or the code page, as the bytes of the map's list: the
// code page with CR LF breaks.
std::string ReadListFile(const std::string& path, const std::string& codepage, const char* what)
{
    try {
        const std::string text = LoadListFile(path, codepage);
        return InCodePage([&] { return ListTextToFileBytes(text, codepage, what + (" \"" + path + "\"")); });
    } catch (const std::bad_alloc&) {
        throw Exception("Out of memory while reading the list file \"" + path + "\"");
    }
}


// The list for the map: with a crop, its places moved into the rectangle and
// a line saying how many were left out (with --quiet only when some were).
std::string ListForMap(const TGenerateOptions& o, const std::string& path, const char* what, const char* shortName)
{
    const std::string text = ReadListFile(path, o.Settings.CodePage, what);
    if (!o.Settings.Crop)
        return text;
    const std::string name = std::string(shortName) + " \"" + path + "\"";
    const TCroppedList list = CropList(text, *o.Settings.Crop, name);
    if (!o.Quiet || list.LeftOut > 0)
        std::fprintf(stderr, "The %s: %d of %d places lie outside the crop %s and are left out\n", name.c_str(),
                     list.LeftOut, list.Places, CropText(*o.Settings.Crop).c_str());
    return list.Bytes;
}

// A map read as the source brings its own lists, unless others are given;
// with a crop they move like given ones.
TGenerateOptions WithSourceMapLists(TGenerateOptions o)
{
    // A source map whose replacement a killed run left half done is
    // completed first: its descriptor, and so its lists, are found only then.
    FinishInterruptedReplacement(o.Settings.SourcePath);
    if (!IsMapDescriptorFile(o.Settings.SourcePath) || (!o.WaymarksFile.empty() && !o.PointsFile.empty()))
        return o;
    const TMapReader map(o.Settings.SourcePath, o.Settings.CodePage);
    auto carry = [&](const TMapList& list, const std::string& path, const char* shortName) {
        if (!o.Settings.Crop)
            return list.FileBytes;
        const std::string name = std::string(shortName) + " \"" + path + "\"";
        const TCroppedList cropped = CropList(list.FileBytes, *o.Settings.Crop, name);
        if (!o.Quiet || cropped.LeftOut > 0)
            std::fprintf(stderr, "The %s: %d of %d places lie outside the crop %s and are left out\n", name.c_str(),
                         cropped.LeftOut, cropped.Places, CropText(*o.Settings.Crop).c_str());
        return cropped.Bytes;
    };
    if (o.WaymarksFile.empty())
        o.Settings.WaymarkLines = carry(map.Waymarks(), map.WaymarksPath(), "waymarks");
    if (o.PointsFile.empty())
        o.Settings.PointLines = carry(map.Points(), map.PointsPath(), "points");
    return o;
}

TRunResult RunWithProgress(const TGenerateOptions& given, TConsoleObserver& observer)
{
    InstallStopHandlers();
    try {
        const TGenerateOptions o = WithSourceMapLists(given);
        const TRunResult result = RunGeneration(o.Settings, observer, o.Threads);
        observer.EndLine();
        if (!result.Carried.empty())  // even with --quiet: files the user did not expect to move
            std::fprintf(stderr, "%s\n", CarriedText(result).c_str());
        for (const std::string& note : result.Notes)  // likewise: pixels the picture did not hold
            std::fprintf(stderr, "note: %s\n", note.c_str());
        return result;
    } catch (...) {
        observer.EndLine();
        throw;
    }
}

int Report(const TGenerateOptions& o, const TRunResult& result, const TConsoleObserver& observer)
{
    if (result.Cancelled) {
        std::fprintf(stderr, "%s\n", StoppedRunText(result).c_str());
        return 128 + StopSignal();  // the shell's code for a run ended by that signal
    }
    if (StopSignal() != 0) {  // it came after the last tile: the map is complete, the signal still counts
        std::fprintf(stderr, "Interrupted after the last tile: the map %s is complete.\n", MapPath(o).c_str());
        return 128 + StopSignal();
    }
    if (o.Quiet)
        return 0;
    TRunProgress p = observer.Progress();
    p.Done = result.TilesStored;
    p.Total = result.TilesTotal;
    p.Png = result.PngTiles;
    p.Jpeg = result.JpegTiles;
    std::fprintf(stderr, "%s\n", SummaryLine(p, result.BytesStored, MapPath(o)).c_str());
    if (!observer.NoteShown() && AdaptiveIsWasted(p))
        std::fprintf(stderr, "%s\n", AdaptiveNote(p, true).c_str());
    return 0;
}

}  // namespace

int Generate(const std::vector<std::string>& args)
{
    TGenerateOptions o = ParseGenerateOptions(args);
    CheckCodePage(o.Settings);
    CheckMapSet(o);
    // From here on a failure is the run's, not the arguments', but for a list
    // the code page cannot hold.
    if (!o.WaymarksFile.empty())
        o.Settings.WaymarkLines = ListForMap(o, o.WaymarksFile, "waymark list", "waymarks");
    if (!o.PointsFile.empty())
        o.Settings.PointLines = ListForMap(o, o.PointsFile, "point list", "points");
    const bool terminal = !o.Quiet && ::isatty(STDERR_FILENO);
    if (o.Sources.size() > 1)
        return GenerateSet(o, [terminal](const TGenerateOptions& one) {
            TConsoleObserver observer(terminal, one.Settings.Compression, one.Quality);
            return RunWithProgress(one, observer);
        });
    // The wall time the summary gives starts here.
    TConsoleObserver observer(terminal, o.Settings.Compression, o.Quality);
    const TRunResult result = RunWithProgress(o, observer);
    return Report(o, result, observer);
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

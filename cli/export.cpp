// `tessellor-cli export`: a map's picture to a file, with the progress line,
// signals and exit codes of `generate`.
#include <unistd.h>

#include <cstdio>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/options.h"
#include "maps/export.h"
#include "platform/error.h"
#include "platform/plural.h"

namespace {

// The console's progress line counts the map's tiles as they are written.
class TExportConsole final : public TExportObserver {
public:
    explicit TExportConsole(TConsoleObserver& console) : FConsole(console) {}
    void Started(int tiles) override { FConsole.RunStarted(tiles); }
    void Progress(int tiles) override { FConsole.TileStored(tiles, ""); }
    // Export reads the same signal number again and turns it into the exit status.
    bool StopRequested() override { return StopSignal() != 0; }

private:
    // Held by reference: the console must outlive this adapter, as it does in Export, where it is
    // declared first.
    TConsoleObserver& FConsole;
};

// Damaged tiles shown.
constexpr std::size_t kNamedDamage = 10;

}  // namespace

int Export(const std::vector<std::string>& args)
{
    TExportSettings s;
    s.Threads = DefaultThreads();
    bool quiet = false;
    bool haveMap = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the word after the option and moves i onto it, so the loop does not read that word
        // a second time. The word is taken as it stands: in "--out --quiet" the path is "--quiet".
        auto value = [&](const char* option) {
            if (i + 1 >= args.size())
                throw UsageError{std::string("--") + option + " needs a value"};
            return args[++i];
        };
        if (a == "--out")
            s.OutPath = value("out");
        else if (a == "--width")
            s.Width = ParseInt("width", value("width"), 1, 0x7FFFFFFF);
        else if (a == "--codepage")
            s.CodePage = value("codepage");
        else if (a == "--threads")
            s.Threads = ParseInt("threads", value("threads"), 1, kMaxThreads);
        else if (a == "--memory")
            s.MemoryLimit = ParseMemoryOption(value("memory"));
        else if (a == "--quiet")
            quiet = true;
        else if (a.rfind("-", 0) == 0 && a.size() > 1)
            throw UsageError{"export takes --out, --width, --codepage, --threads, --memory and --quiet, not \"" + a +
                             "\""};
        else if (haveMap)
            throw UsageError{"export takes one map descriptor"};
        else {
            // A lone "-" also lands here, since the option test above wants more than one
            // character.
            s.MapPath = a;
            haveMap = true;
        }
    }
    if (!haveMap)
        throw UsageError{"export takes one map descriptor, OUT/maps/NAME.map"};
    if (s.OutPath.empty())
        throw UsageError{"export needs --out PICTURE, a .png, .tif, .tiff or .bmp file"};
    TPictureFileFormat format;
    // Checked before ExportMap runs, so a wrong extension is a usage error with status 2.
    if (!PictureFileFormatOf(s.OutPath, format))
        throw UsageError{"--out \"" + s.OutPath + "\" has no extension export writes: .png, .tif, .tiff or .bmp"};

    InstallStopHandlers();
    TConsoleObserver console(!quiet && ::isatty(STDERR_FILENO), TCompression::JPEG, 0);
    TExportConsole observer(console);
    TExportResult result;
    // EndLine runs on both ways out, so that the messages below, or main's for a rethrown
    // exception, do not run on from the progress line.
    try {
        result = ExportMap(s, observer);
        console.EndLine();
    } catch (...) {
        console.EndLine();
        throw;
    }
    // Tested before the damage, so a stopped export lists no damaged tiles. Signal 2 gives the
    // status 128 + 2 = 130.
    if (result.Stopped) {
        std::fprintf(stderr, "Interrupted: nothing was written; \"%s\" is as it was.\n", s.OutPath.c_str());
        return 128 + StopSignal();
    }
    const TMapDamageReport& damage = result.Damage;
    // Shown under --quiet too. The count is the full one while the list is cut: with 25 damaged
    // tiles the heading says 25 and at most ten lines follow. The heading's "10" is typed out, so
    // it has to change together with kNamedDamage.
    if (damage.Count > 0) {
        std::fprintf(stderr, "%s, written as grey tiles with a red cross%s:\n",
                     CountText(damage.Count, "damaged tile").c_str(),
                     damage.Count > kNamedDamage ? ", the first 10" : "");
        for (std::size_t i = 0; i < damage.First.size() && i < kNamedDamage; ++i)
            std::fprintf(stderr, "  tile %d: %s\n", damage.First[i].Tile, damage.First[i].Reason.c_str());
    }
    if (!quiet) {
        const TRunProgress p = console.Progress();
        std::fprintf(stderr, "Exported %s in %s; the picture is %s (%d x %d pixels%s)\n",
                     CountText(result.Tiles, "tile").c_str(),
                     FormatSeconds(p.Seconds).c_str(), s.OutPath.c_str(), result.Width, result.Height,
                     result.BigTiff ? ", BigTIFF" : "");
    }
    if (StopSignal() != 0) {  // after the last row: the picture is whole, the signal still counts
        std::fprintf(stderr, "Interrupted after the last row: the picture %s is complete.\n", s.OutPath.c_str());
        return 128 + StopSignal();
    }
    // Damage gives 1 even though the picture was written; a signal caught above takes precedence
    // over it.
    return damage.Count > 0 ? 1 : 0;
}

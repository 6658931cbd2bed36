// tessellor-cli: generate a tiled map from a BMP picture, or check one.
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <initializer_list>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "generation/run.h"
#include "generation/verify.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/streams.h"

namespace {

const char* const kUsage =
    "usage:\n"
    "  tessellor-cli generate SOURCE [--name NAME] [--caption TEXT] [--out DIR]\n"
    "      [--tile-width N] [--tile-height N] [--store dir|block64|solid]\n"
    "      [--compression adaptive|png|jpeg] [--quality 0-100] [--depth auto|8|16]\n"
    "      [--waymarks FILE] [--points FILE] [--codepage NAME] [--threads N] [--quiet]\n"
    "  tessellor-cli verify OUT/maps/NAME.map\n";

struct UsageError {
    std::string Message;
};

// The signal that asked the run to stop (0: none). Ctrl-C, a closed terminal
// and a plain kill all stop after the tiles in flight, so the store is left
// complete for the tiles written.
std::atomic<int> gStopSignal{0};

void OnStopSignal(int signal)
{
    gStopSignal = signal;
    std::signal(signal, SIG_DFL);  // a second press ends the program at once
}

int ParseInt(const std::string& option, const std::string& text, int lo, int hi)
{
    std::size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used);
    } catch (...) {
        used = 0;
    }
    if (used == 0 || used != text.size() || value < lo || value > hi)
        throw UsageError{"--" + option + " takes a number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                         ", not \"" + text + "\""};
    return value;
}

// The index of `value` among the option's choices.
int ParseChoice(const std::string& option, const std::string& value, std::initializer_list<const char*> choices)
{
    int index = 0;
    std::string list;
    for (const char* c : choices) {
        if (value == c)
            return index;
        list += (index == 0 ? "" : index + 1 == static_cast<int>(choices.size()) ? " or " : ", ") + std::string(c);
        ++index;
    }
    throw UsageError{"--" + option + " is " + list + ", not \"" + value + "\""};
}

// Name less its last 4 characters, as picking the source in the window does.
std::string DefaultMapName(const std::string& source)
{
    const std::size_t slash = source.find_last_of("/\\");
    const std::string file = slash == std::string::npos ? source : source.substr(slash + 1);
    return file.size() > 3 ? file.substr(0, file.size() - 4) : file;
}

// A list file's content as the list text: lone CR or LF become CR LF.
std::string ReadListFile(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    return NormalizeLineBreaks(std::string(bytes.begin(), bytes.end()));
}

class TConsoleObserver final : public TRunObserver {
public:
    TConsoleObserver(bool show, int quality) : FShow(show), FQuality(quality) {}

    void RunStarted(int total) override { FTotal = total; }

    void TileStored(int count, const std::string& text) override
    {
        if (!FShow)
            return;
        constexpr int kBar = 30;
        const int filled = FTotal > 0 ? static_cast<int>(static_cast<long long>(count) * kBar / FTotal) : kBar;
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.resize(kBar, '.');
        std::fprintf(stderr, "\r[%s] %s of %d\033[K", bar.c_str(), text.c_str(), FTotal);
        FDirty = true;
    }

    int Quality() override { return FQuality; }
    bool CancelRequested() override { return gStopSignal != 0; }

    void EndLine()
    {
        if (FDirty)
            std::fputc('\n', stderr);
        FDirty = false;
    }

private:
    bool FShow;
    int FQuality;
    int FTotal = 0;
    bool FDirty = false;
};

int Generate(const std::vector<std::string>& args)
{
    GenerationSettings s;
    std::string source;
    std::map<std::string, std::string> options;
    bool quiet = false;
    int quality = 70;
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    static const char* const kValued[] = {"name",  "caption",  "out",    "tile-width", "tile-height", "store",
                                          "compression", "quality", "depth", "waymarks", "points", "codepage",
                                          "threads"};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--quiet") {
            quiet = true;
            continue;
        }
        if (a.rfind("--", 0) == 0) {
            std::string key = a.substr(2);
            std::string value;
            const std::size_t eq = key.find('=');
            bool known = false;
            if (eq != std::string::npos) {
                value = key.substr(eq + 1);
                key = key.substr(0, eq);
            }
            for (const char* k : kValued)
                known = known || key == k;
            if (!known)
                throw UsageError{"unknown option \"" + a + "\""};
            if (eq == std::string::npos) {
                if (i + 1 >= args.size())
                    throw UsageError{"--" + key + " needs a value"};
                value = args[++i];
            }
            options[key] = value;
            continue;
        }
        if (!source.empty())
            throw UsageError{"more than one SOURCE: \"" + source + "\" and \"" + a + "\""};
        source = a;
    }
    if (source.empty())
        throw UsageError{"generate needs a SOURCE picture"};

    s.SourcePath = source;
    s.MapName = options.count("name") ? options["name"] : DefaultMapName(source);
    s.MapCaption = options.count("caption") ? options["caption"] : "ы";
    s.OutputRoot = options.count("out") ? options["out"] : "map/";
    if (options.count("tile-width"))
        s.TileWidth = ParseInt("tile-width", options["tile-width"], 1, 100000);
    if (options.count("tile-height"))
        s.TileHeight = ParseInt("tile-height", options["tile-height"], 1, 100000);
    if (!IsOfferedTileSize(s.TileWidth) || !IsOfferedTileSize(s.TileHeight))
        throw UsageError{"tile sizes are 64, 96, 128, 192, 256, 384 or 512"};
    if (options.count("store") && !ParseStoreKind(options["store"], s.StoreKind))
        throw UsageError{"--store is dir, block64 or solid, not \"" + options["store"] + "\""};
    if (options.count("compression"))  // in the order of the enumeration
        s.Compression =
            static_cast<TCompression>(ParseChoice("compression", options["compression"], {"adaptive", "png", "jpeg"}));
    if (options.count("quality"))
        quality = ParseInt("quality", options["quality"], 0, 100);
    if (options.count("depth"))
        s.DepthHint = static_cast<TDepthHint>(ParseChoice("depth", options["depth"], {"auto", "8", "16"}));
    if (options.count("codepage"))
        s.CodePage = options["codepage"];
    if (options.count("threads"))
        threads = ParseInt("threads", options["threads"], 1, 256);

    // From here on a failure is the run's, not the arguments'.
    if (options.count("waymarks"))
        s.WaymarkLines = ReadListFile(options["waymarks"]);
    if (options.count("points"))
        s.PointLines = ReadListFile(options["points"]);

    const bool show = !quiet && ::isatty(STDERR_FILENO);
    TConsoleObserver observer(show, quality);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, OnStopSignal);
    TRunResult result;
    try {
        result = RunGeneration(s, observer, threads);
    } catch (...) {
        observer.EndLine();
        throw;
    }
    observer.EndLine();
    if (result.Cancelled) {
        std::fprintf(stderr, "Interrupted: the store holds the first %d of %d tiles and is complete for them.\n",
                     result.TilesStored, result.TilesTotal);
        return 128 + gStopSignal;  // the shell's code for a run ended by that signal
    }
    if (!quiet)
        std::fprintf(stderr, "Done! %d tiles; the map is %s\n", result.TilesStored,
                     (NormalizedOutputRoot(s.OutputRoot) + "maps/" + s.MapName + ".map").c_str());
    return 0;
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

}  // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    try {
        if (command == "generate")
            return Generate(args);
        if (command == "verify")
            return Verify(args);
        throw UsageError{"unknown command \"" + command + "\""};
    } catch (const UsageError& e) {
        std::fprintf(stderr, "tessellor-cli: %s\n%s", e.Message.c_str(), kUsage);
        return 2;
    } catch (const ESettingError& e) {  // a value the map cannot take: refused before anything is written
        std::fprintf(stderr, "tessellor-cli: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessellor-cli: %s\n", e.what());
        return 1;
    }
}

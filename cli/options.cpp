#include "cli/options.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string_view>
#include <thread>

namespace {

const char* const kValuedOptions[] = {"name",    "caption", "out",   "tile-width", "tile-height",
                                      "store",   "compression", "quality", "depth", "waymarks",
                                      "points",  "codepage", "threads"};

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

template <class T, std::size_t N>
T ParseChoice(const std::string& option, const std::string& value, const TChoice<T> (&table)[N])
{
    if (const TChoice<T>* c = FindChoice(table, value))
        return c->Value;
    throw UsageError{"--" + option + " is " + ChoiceNames(table) + ", not \"" + value + "\""};
}

// "--key value" and "--key=value" into a map; the one word that is no option
// is the source.
void SplitArguments(const std::vector<std::string>& args, std::map<std::string, std::string>& options,
                    std::string& source, bool& quiet)
{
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
            if (eq != std::string::npos) {
                value = key.substr(eq + 1);
                key = key.substr(0, eq);
            }
            bool known = false;
            for (const char* k : kValuedOptions)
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
}

}  // namespace

std::string DefaultMapName(const std::string& source)
{
    const std::size_t slash = source.find_last_of("/\\");
    const std::string file = slash == std::string::npos ? source : source.substr(slash + 1);
    for (const char* ext : kFiveCharacterExtensions) {
        const std::string_view e(ext);
        if (file.size() >= e.size() &&
            std::equal(e.begin(), e.end(), file.end() - static_cast<std::ptrdiff_t>(e.size()),
                       [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
            return file.substr(0, file.size() - e.size());
    }
    return file.size() > 3 ? file.substr(0, file.size() - 4) : file;
}

TGenerateOptions ParseGenerateOptions(const std::vector<std::string>& args)
{
    std::map<std::string, std::string> options;
    TGenerateOptions o;
    GenerationSettings& s = o.Settings;
    SplitArguments(args, options, s.SourcePath, o.Quiet);
    auto given = [&options](const char* key) { return options.count(key) != 0; };

    s.MapName = given("name") ? options["name"] : DefaultMapName(s.SourcePath);
    s.MapCaption = given("caption") ? options["caption"] : "ы";
    s.OutputRoot = given("out") ? options["out"] : "map/";
    if (given("tile-width"))
        s.TileWidth = ParseInt("tile-width", options["tile-width"], 1, 100000);
    if (given("tile-height"))
        s.TileHeight = ParseInt("tile-height", options["tile-height"], 1, 100000);
    if (!IsOfferedTileSize(s.TileWidth) || !IsOfferedTileSize(s.TileHeight))
        throw UsageError{"tile sizes are " + TileSizeNames()};
    if (given("store"))
        s.StoreKind = ParseChoice("store", options["store"], kStoreKinds);
    if (given("compression"))
        s.Compression = ParseChoice("compression", options["compression"], kCompressions);
    if (given("quality"))
        o.Quality = ParseInt("quality", options["quality"], 0, 100);
    if (given("depth"))
        s.DepthHint = ParseChoice("depth", options["depth"], kDepthHints);
    if (given("codepage"))
        s.CodePage = options["codepage"];
    o.Threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (given("threads"))
        o.Threads = ParseInt("threads", options["threads"], 1, 256);
    o.WaymarksFile = given("waymarks") ? options["waymarks"] : "";
    o.PointsFile = given("points") ? options["points"] : "";
    return o;
}

std::string UsageText()
{
    return "usage:\n"
           "  tessellor-cli generate SOURCE [--name NAME] [--caption TEXT] [--out DIR]\n"
           "      [--tile-width N] [--tile-height N] [--store " +
           ChoiceNames(kStoreKinds, "|", "|") + "]\n      [--compression " + ChoiceNames(kCompressions, "|", "|") +
           "] [--quality 0-100] [--depth " + ChoiceNames(kDepthHints, "|", "|") +
           "]\n"
           "      [--waymarks FILE] [--points FILE] [--codepage NAME] [--threads N] [--quiet]\n"
           "  tessellor-cli verify OUT/maps/NAME.map\n";
}

#include "cli/options.h"

#include <map>
#include <thread>

#include "generation/crop.h"
#include "platform/error.h"

namespace {

const char* const kValuedOptions[] = {"name",    "caption", "out",   "tile-width", "tile-height",
                                      "store",   "compression", "quality", "depth", "waymarks",
                                      "points",  "codepage", "threads", "crop", "jpeg-tables"};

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

// "--key value" and "--key=value" into a map; the words that are no option
// are the sources.
void SplitArguments(const std::vector<std::string>& args, std::map<std::string, std::string>& options,
                    std::vector<std::string>& sources, bool& quiet)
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
        // A mistyped option must not become one more source of a set.
        if (a.size() > 1 && a[0] == '-')
            throw UsageError{"unknown option \"" + a + "\" (a source whose name starts with \"-\" is given as ./" +
                             a + ")"};
        sources.push_back(a);
    }
    if (sources.empty())
        throw UsageError{"generate needs a SOURCE picture"};
}

}  // namespace

std::string DefaultMapName(const std::string& source)
{
    const std::size_t slash = source.find_last_of("/\\");
    const std::string file = slash == std::string::npos ? source : source.substr(slash + 1);
    return file.size() > 3 ? file.substr(0, file.size() - 4) : file;
}

TGenerateOptions ParseGenerateOptions(const std::vector<std::string>& args)
{
    std::map<std::string, std::string> options;
    TGenerateOptions o;
    GenerationSettings& s = o.Settings;
    SplitArguments(args, options, o.Sources, o.Quiet);
    auto given = [&options](const char* key) { return options.count(key) != 0; };

    s.SourcePath = o.Sources.front();
    if (given("name") && o.Sources.size() > 1)
        throw UsageError{"--name names one map; each of the " + std::to_string(o.Sources.size()) +
                         " sources gives a map named after its file"};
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
    if (given("jpeg-tables"))
        s.JpegTables = ParseChoice("jpeg-tables", options["jpeg-tables"], kJpegTables);
    if (given("crop")) {
        try {
            s.Crop = ParseCrop(options["crop"]);
        } catch (const ESettingError& e) {
            throw UsageError{std::string("--crop: ") + e.what()};
        }
    }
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
           "  tessellor-cli generate SOURCE... [--name NAME] [--caption TEXT] [--out DIR]\n"
           "      [--tile-width N] [--tile-height N] [--store " +
           ChoiceNames(kStoreKinds, "|", "|") + "]\n      [--compression " + ChoiceNames(kCompressions, "|", "|") +
           "] [--quality 0-100] [--depth " + ChoiceNames(kDepthHints, "|", "|") +
           "]\n"
           "      [--waymarks FILE] [--points FILE] [--codepage NAME] [--threads N] [--quiet]\n"
           "      [--crop X,Y,W,H] [--jpeg-tables " +
           ChoiceNames(kJpegTables, "|", "|") +
           "]\n"
           "  tessellor-cli verify OUT/maps/NAME.map\n"
           "\n"
           "Several SOURCEs make one map each, named after its file, with the same options;\n"
           "a failed source does not stop the others, and the end lists every map.\n"
           "--crop makes the map of that rectangle of each source (left, top, width, height\n"
           "in pixels); the places of the lists move with it, those outside are left out.\n"
           "--jpeg-tables optimized fits each JPEG tile's Huffman tables: the same pixels in\n"
           "fewer bytes, a little slower.\n";
}

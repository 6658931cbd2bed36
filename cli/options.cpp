/*
 * Turns the words after `generate` into a TGenerateOptions, and supplies the number, memory and
 * thread helpers that export uses as well. Parsing takes two passes: the first sorts the words
 * into raw option values, sources and flags without judging any value, and the second converts the
 * values that were given and leaves the struct's defaults or sets its own for the others. Input
 * that is refused here is thrown as UsageError, which main prints before it exits with 2.
 */
#include "cli/options.h"

#include <algorithm>
#include <map>
#include <thread>

#include "generation/crop.h"
#include "platform/error.h"
#include "platform/memory.h"

namespace {

// An option that takes a value needs its name here and a reader in ParseGenerateOptions; with the
// name alone it would be accepted and have no effect. The flags --quiet and --dry-run are matched
// separately, as they take no value.
const char* const kValuedOptions[] = {"name",    "caption", "out",   "tile-width", "tile-height",
                                      "store",   "compression", "quality", "depth", "waymarks",
                                      "points",  "codepage", "threads", "crop", "jpeg-tables", "memory"};


// One of the offered sizes, written in plain digits.
int ParseTileSize(const std::string& option, const std::string& text)
{
    // The limit of 6 digits keeps std::stoi within int, and the test for digits keeps it from
    // throwing; && below makes sure it runs after both have passed.
    const bool digits = !text.empty() && text.size() <= 6 && text.find_first_not_of("0123456789") == std::string::npos;
    if (digits && IsOfferedTileSize(std::stoi(text)))
        return std::stoi(text);
    throw UsageError{"--" + option + " takes one of " + TileSizeNames() + ", not \"" + text + "\""};
}

template <class T, std::size_t N>
T ParseChoice(const std::string& option, const std::string& value, const TChoice<T> (&table)[N])
{
    // A null pointer means that no entry has this name; the message then lists the names of the
    // same table.
    if (const TChoice<T>* c = FindChoice(table, value))
        return c->Value;
    throw UsageError{"--" + option + " takes " + ChoiceNames(table) + ", not \"" + value + "\""};
}

// "--key value" and "--key=value" into a map; the words that are no option
// are the sources. After "--" every word is a source, so a file named "-x.bmp"
// can still be given.
void SplitArguments(const std::vector<std::string>& args, std::map<std::string, std::string>& options,
                    std::vector<std::string>& sources, bool& quiet, bool& dryRun)
{
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" is too short to be an option and becomes a source, as does every word once
        // "--" has been seen.
        const bool option = !optionsEnded && a.size() > 1 && a[0] == '-';
        // Has to come before the test for the prefix "--", which would take this word for an
        // option with an empty name and refuse it.
        if (option && a == "--") {
            optionsEnded = true;
        } else if (option && a == "--quiet") {
            quiet = true;
        } else if (option && a == "--dry-run") {
            dryRun = true;
        } else if (option && a.rfind("--", 0) == 0) {
            // "--quiet=1" ends up here too, since the flags are matched as whole words, and is
            // refused as unknown.
            std::string key = a.substr(2);
            std::string value;
            // The first "=" parts name and value, so "--caption=a=b" gives the value "a=b". With
            // "--caption=" the value is empty but counts as given.
            const std::size_t eq = key.find('=');
            if (eq != std::string::npos) {
                value = key.substr(eq + 1);
                key = key.substr(0, eq);
            }
            bool known = false;
            for (const char* k : kValuedOptions)
                known = known || key == k;
            if (!known)
                throw UsageError{"unknown option \"--" + key + "\""};
            if (eq == std::string::npos) {
                if (i + 1 >= args.size())
                    throw UsageError{"--" + key + " needs a value"};
                // The next word is taken whatever it looks like, even with a leading "-", and i
                // moves on so that it is not read as a source.
                value = args[++i];
            }
            // An option given twice keeps its last value.
            options[key] = value;
        } else if (option) {
            // A short option such as "-o": none exists, and taking it for a
            // source would hide the mistake (and make one more map of a set).
            throw UsageError{"unknown option \"" + a + "\"; options are long, such as --out DIR (a source whose "
                             "name starts with \"-\" is given after \"--\")"};
        } else {
            sources.push_back(a);
        }
    }
    if (sources.empty())
        throw UsageError{"generate needs a SOURCE picture"};
}

}  // namespace

int ParseInt(const std::string& option, const std::string& text, int lo, int hi)
{
    long long value = 0;
    bool valid = !text.empty();
    for (const char c : text) {
        // The test against hi comes before the next digit is added, so value cannot pass hi * 10 +
        // 9, which fits a long long for any int. With hi = 100, "70000" goes 7, 70, 700 and is
        // stopped at the fourth digit; "1000" reaches 1000 and is refused by the range test after
        // the loop.
        if (c < '0' || c > '9' || value > hi) {
            valid = false;
            break;
        }
        value = value * 10 + (c - '0');
    }
    if (!valid || value < lo || value > hi)
        throw UsageError{"--" + option + " takes a number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                         ", not \"" + text + "\""};
    return static_cast<int>(value);
}

TGenerateOptions ParseGenerateOptions(const std::vector<std::string>& args)
{
    std::map<std::string, std::string> options;
    TGenerateOptions o;
    GenerationSettings& s = o.Settings;
    SplitArguments(args, options, o.Sources, o.Quiet, o.DryRun);
    // Uses count because operator[] would insert the missing key, and because an empty value still
    // counts as given.
    auto given = [&options](const char* key) { return options.count(key) != 0; };

    // front() is valid here: SplitArguments has thrown if there was no source.
    s.SourcePath = o.Sources.front();
    if (given("name") && o.Sources.size() > 1)
        throw UsageError{"--name names one map; each of the " + std::to_string(o.Sources.size()) +
                         " sources gives a map named after its file"};
    // Kept as flags because the lines below fill in defaults, after which a given value can no
    // longer be told from a default.
    o.NameGiven = given("name");
    o.CaptionGiven = given("caption");
    o.DepthGiven = given("depth");
    s.MapName = given("name") ? options["name"] : DefaultMapName(s.SourcePath);
    s.MapCaption = given("caption") ? options["caption"] : kDefaultCaption;
    s.OutputRoot = given("out") ? options["out"] : kDefaultOutputRoot;
    if (given("tile-width"))
        s.TileWidth = ParseTileSize("tile-width", options["tile-width"]);
    if (given("tile-height"))
        s.TileHeight = ParseTileSize("tile-height", options["tile-height"]);
    if (given("store"))
        s.StoreKind = ParseChoice("store", options["store"], kStoreKinds);
    if (given("compression"))
        s.Compression = ParseChoice("compression", options["compression"], kCompressions);
    if (given("quality"))
        o.Quality = ParseInt("quality", options["quality"], 0, kMaxQuality);
    if (given("depth"))
        s.DepthHint = ParseChoice("depth", options["depth"], kDepthHints);
    if (given("codepage"))
        s.CodePage = options["codepage"];
    if (given("jpeg-tables"))
        s.JpegTables = ParseChoice("jpeg-tables", options["jpeg-tables"], kJpegTables);
    if (given("crop")) {
        // Rethrown as UsageError so that the message names the option and main adds where to find
        // the help; the exit status would be 2 either way.
        try {
            s.Crop = ParseCrop(options["crop"]);
        } catch (const ESettingError& e) {
            throw UsageError{std::string("--crop: ") + e.what()};
        }
    }
    if (given("memory"))
        s.MemoryLimit = ParseMemoryOption(options["memory"]);
    o.Threads = DefaultThreads();
    if (given("threads"))
        o.Threads = ParseInt("threads", options["threads"], 1, kMaxThreads);
    // An empty path stands for no list, so "--waymarks=" has the same effect as leaving the option
    // out.
    o.WaymarksFile = given("waymarks") ? options["waymarks"] : "";
    o.PointsFile = given("points") ? options["points"] : "";
    return o;
}

uint64_t ParseMemoryOption(const std::string& text)
{
    uint64_t bytes = 0;
    if (!ParseMemorySize(text, bytes))
        throw UsageError{"--memory takes a size in bytes, or with K, M or G (such as 512M or 2G), not \"" + text +
                         "\""};
    return bytes;
}

int DefaultThreads()
{
    // hardware_concurrency may return 0 when the number of cores is unknown; one thread is then
    // used.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::string UsageText()
{
    // main prints this when it is started without arguments. The choices are joined with "|" from
    // the parser's tables, but the option names are typed out and must be kept in step with
    // kValuedOptions and Export.
    return "usage:\n"
           "  tessellor-cli generate SOURCE... [--name NAME] [--caption TEXT] [--out DIR]\n"
           "      [--tile-width N] [--tile-height N] [--store " +
           ChoiceNames(kStoreKinds, "|", "|") + "]\n      [--compression " + ChoiceNames(kCompressions, "|", "|") +
           "] [--quality 0-" + std::to_string(kMaxQuality) + "] [--depth " + ChoiceNames(kDepthHints, "|", "|") +
           "]\n"
           "      [--waymarks FILE] [--points FILE] [--codepage NAME] [--threads N]\n"
           "      [--crop X,Y,W,H] [--jpeg-tables " +
           ChoiceNames(kJpegTables, "|", "|") +
           "] [--memory SIZE]\n"
           "      [--quiet] [--dry-run]\n"
           "  tessellor-cli verify OUT/maps/NAME.map [--codepage NAME]\n"
           "  tessellor-cli export OUT/maps/NAME.map --out PICTURE [--width N]\n"
           "      [--codepage NAME] [--threads N] [--memory SIZE] [--quiet]\n"
           "  tessellor-cli --help | generate --help | verify --help | export --help\n"
           "  tessellor-cli --version\n";
}

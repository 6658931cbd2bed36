// The command line's help, version and messages, as a user meets them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "cli/help.h"
#include "cli/options.h"
#include "generation/settings.h"
#include "generation/version.h"
#include "support/map_support.h"
#include "support/test_support.h"

namespace {

// Checks the command line's texts in two ways. The help and usage functions are called in this
// process and their text is compared with the option tables, the default settings and the parser,
// so the help cannot drift from them. The built program is also run through a shell in a fresh
// temporary folder, where its exit status, output and written files are checked. Lines feeds
// ListedOptions and the width test; the refusal cases are a parameter table run by one test body.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The options a help text lists: the first word of each "  --..." row.
std::vector<std::string> ListedOptions(const std::string& help)
{
    std::vector<std::string> options;
    // A row "  --quiet  ..." has its first space after the name at 9, so substr(2, 7) gives
    // "--quiet". A row that ends with the option finds no space, and the huge count then takes the
    // rest of the line.
    for (const std::string& line : Lines(help))
        if (line.rfind("  --", 0) == 0)
            options.push_back(line.substr(2, line.find(' ', 2) - 2));
    return options;
}

// Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx). E6 BC A2 counts
// as 1: only E6 passes the mask test. Each character is taken as one column wide.
std::size_t Columns(const std::string& utf8)
{
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Text is the whole expected stdout, compared for equality, so its line breaks count too.
struct HelpCase {
    const char* Arguments;
    std::string Text;
};

// Runs in a folder holding a usable a.bmp, so a generate call that went on past the help would
// have a picture to make a map from.
TEST(CliHelp, EachCommandsHelpOnStdoutWithExitZeroAndNothingWritten)
{
    const HelpCase cases[] = {
        {"--help", ProgramHelp()},
        {"-h", ProgramHelp()},
        {"generate --help", GenerateHelp()},
        {"generate a.bmp --name x --store zip -h", GenerateHelp()},  // help wins over a bad value
        {"verify --help", VerifyHelp()},
        {"verify a.map --help", VerifyHelp()},
        {"--version", VersionText() + "\n"},
    };
    for (const HelpCase& c : cases) {
        TempDir dir;
        WriteBmp24(FlatBitmap(8, 8, 1, 2, 3), dir / "a.bmp");
        // stdout alone: help goes there, messages to stderr.
        const CommandResult r = RunCommand("cd " + Quote(dir.Path()) + " && (" + Quote(TESSELLOR_CLI) + " " +
                                           c.Arguments + " 2>/dev/null)");
        EXPECT_EQ(r.ExitCode, 0) << c.Arguments;
        EXPECT_EQ(r.Output, c.Text) << c.Arguments;
        // "map" is where generate writes when no --out is given, as
        // CliArguments.SourceAfterDoubleDash shows.
        EXPECT_FALSE(PathExists(dir / "map")) << c.Arguments;
    }
    EXPECT_EQ(VersionText(), std::string("tessellor-cli ") + kVersion);
    // The program's help holds both commands' help word for word, so a change to either shows up
    // in both places.
    EXPECT_NE(ProgramHelp().find(GenerateHelp()), std::string::npos);
    EXPECT_NE(ProgramHelp().find(VerifyHelp()), std::string::npos);
}

// Every choice and default comes from the tables and the default settings
// the parser uses.
TEST(CliHelp, GenerateHelpGivesEveryAllowedValueAndDefault)
{
    const std::string help = GenerateHelp();
    const GenerationSettings defaults;
    std::vector<std::string> wanted;
    for (const int size : kTileSizes)
        wanted.push_back(std::to_string(size));
    wanted.push_back(TileSizeNames());
    // The two spaces before and the one after tie the name to a table row; a bare "dir" could also
    // be found inside another word.
    for (const auto& c : kStoreKinds)
        wanted.push_back(std::string("  ") + c.Name + " ");
    for (const auto& c : kCompressions)
        wanted.push_back(std::string("  ") + c.Name + " ");
    wanted.push_back(ChoiceNames(kDepthHints));
    // Defaults are looked for in square brackets, which tells a default from the same value in a
    // list of choices.
    wanted.push_back("[" + std::to_string(defaults.TileWidth) + "]");
    wanted.push_back(std::string("[") + ChoiceOf(kStoreKinds, defaults.StoreKind).Name + "]");
    wanted.push_back(std::string("[") + ChoiceOf(kCompressions, defaults.Compression).Name + "]");
    wanted.push_back(std::string("[") + ChoiceOf(kDepthHints, defaults.DepthHint).Name + "]");
    wanted.push_back("[" + defaults.CodePage + "]");
    wanted.push_back("[" + std::to_string(TGenerateOptions{}.Quality) + "]");
    wanted.push_back(std::string("[") + kDefaultOutputRoot + "]");
    wanted.push_back(std::string("[\"") + kDefaultCaption + "\"]");
    // The core count is that of the machine running the test. The help is built in the same
    // process, so both sides ask the same machine.
    wanted.push_back("[one per core: " + std::to_string(DefaultThreads()) + "]");
    for (const std::string& w : wanted)
        EXPECT_NE(help.find(w), std::string::npos) << "no \"" << w << "\" in:\n" << help;
    EXPECT_NE(VerifyHelp().find("--codepage NAME"), std::string::npos);
    EXPECT_NE(VerifyHelp().find("[" + defaults.CodePage + "]"), std::string::npos);
}

// The help and the parser agree: every option the help lists is one the
// parser knows, and every option of the usage synopsis is in the help.
TEST(CliHelp, ListsExactlyTheOptionsTheParserTakes)
{
    const std::vector<std::string> listed = ListedOptions(GenerateHelp());
    // Guards the loop below: if the row layout changed and ListedOptions found nothing, the loop
    // would pass without checking an option.
    ASSERT_GE(listed.size(), 14u);
    for (const std::string& option : listed) {
        if (option == "--help")
            continue;
        // Each option is parsed alone after a source. "64" stands in as the value, and --quiet
        // gets none because it would be taken as a second source.
        std::vector<std::string> args{"a.bmp", option};
        if (option != "--quiet")
            args.push_back("64");
        try {
            ParseGenerateOptions(args);
        } catch (const UsageError& e) {
            // "64" is no valid value for some options, such as --store, so a UsageError is allowed
            // here as long as it does not call the option unknown.
            EXPECT_EQ(e.Message.find("unknown option"), std::string::npos) << option << ": " << e.Message;
        }
    }
    // The synopsis covers more than generate, so its options are looked up in the help of three
    // commands together.
    const std::vector<std::string> commands = ListedOptions(GenerateHelp() + VerifyHelp() + ExportHelp());
    std::size_t at = 0;
    const std::string usage = UsageText();
    while ((at = usage.find("[--", at)) != std::string::npos) {
        // For "[--out DIR]" with the bracket at 0, the space is at 6 and substr(1, 5) gives
        // "--out"; "[--quiet]" ends at its bracket instead. Searching on from the end moves past
        // this option, so the loop finishes.
        const std::size_t end = usage.find_first_of(" ]", at + 1);
        const std::string option = usage.substr(at + 1, end - at - 1);
        EXPECT_NE(std::find(commands.begin(), commands.end(), option), commands.end())
            << option << " is not in the help";
        at = end;
    }
}

// ProgramHelp contains the generate and verify help, so their rows are measured here as well.
TEST(CliHelp, FitsEightyColumns)
{
    for (const std::string& line : Lines(ProgramHelp()))
        EXPECT_LE(Columns(line), 80u) << line;
    for (const std::string& line : Lines(UsageText()))
        EXPECT_LE(Columns(line), 80u) << line;
}

// Says is searched in the first line of the output only, DoesNotSay in all of it.
struct MessageCase {
    const char* Arguments;  // after "generate a.bmp --out out"
    std::vector<std::string> Says;
    std::vector<std::string> DoesNotSay;
};

// googletest finds this overload by the argument's type and prints the arguments with a failed
// case; without it the struct would be shown as raw bytes.
void PrintTo(const MessageCase& c, std::ostream* os)
{
    *os << c.Arguments;
}

class CliMessage : public testing::TestWithParam<MessageCase> {};

// A refused argument names the bad token and what would be taken instead,
// exits 2 and writes nothing.
TEST_P(CliMessage, NamesTheTokenAndTheWayOut)
{
    const MessageCase c = GetParam();
    TempDir dir;
    WriteBmp24(FlatBitmap(8, 8, 1, 2, 3), dir / "a.bmp");
    // The arguments go to the shell unquoted, so it splits them into words. Messages are written
    // to stderr but looked for in Output, so this relies on RunCommand returning both streams.
    const CommandResult r = RunCommand("cd " + Quote(dir.Path()) + " && " + Quote(TESSELLOR_CLI) +
                                       " generate a.bmp --out out " + c.Arguments);
    EXPECT_EQ(r.ExitCode, 2) << r.Output;
    // Without a line break find gives npos, and the whole output is the first line.
    const std::string first = r.Output.substr(0, r.Output.find('\n'));
    for (const std::string& s : c.Says)
        EXPECT_NE(first.find(s), std::string::npos) << "no \"" << s << "\" in: " << first;
    for (const std::string& s : c.DoesNotSay)
        EXPECT_EQ(r.Output.find(s), std::string::npos) << "\"" << s << "\" in: " << r.Output;
    EXPECT_FALSE(PathExists(dir / "out"));
}

// Written out by hand and not taken from kTileSizes, so a new tile size makes these cases fail
// until the sentence is changed here.
const std::string kSizes = "64, 96, 128, 192, 256, 384 or 512";

// "-o w" and "-q" follow a.bmp, so a parser that took them for file names would complain of a
// second source instead. A bad number is quoted as typed, even one too long for 64 bits, and
// "--frobnicate=3" is named without its value.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliMessage,
    testing::Values(MessageCase{"--tile-width abc", {"--tile-width", "\"abc\"", kSizes}, {"100000"}},
                    MessageCase{"--tile-height 100", {"--tile-height", "\"100\"", kSizes}, {}},
                    MessageCase{"--tile-width=+64", {"\"+64\"", kSizes}, {}},
                    MessageCase{"--tile-height 99999999999999999999", {"\"99999999999999999999\"", kSizes}, {}},
                    MessageCase{"-o w", {"unknown option \"-o\""}, {"more than one SOURCE"}},
                    MessageCase{"-q", {"unknown option \"-q\""}, {"more than one SOURCE"}},
                    MessageCase{"--frobnicate=3", {"unknown option \"--frobnicate\""}, {}},
                    MessageCase{"--store zip", {"--store", "\"zip\"", "dir, block64 or solid"}, {}},
                    MessageCase{"--compression gif", {"\"gif\"", "adaptive, png or jpeg"}, {}},
                    MessageCase{"--depth 24", {"\"24\"", "auto, 8 or 16"}, {}},
                    MessageCase{"--quality 7x", {"\"7x\"", "0 to 100"}, {}},
                    MessageCase{"--caption \xE6\xBC\xA2", {"caption", "U+6F22", "WINDOWS-1251", "--codepage"}, {}},
                    MessageCase{"--name \xE6\xBC\xA2", {"map name", "U+6F22", "--codepage"}, {}},
                    MessageCase{"--codepage NOPE-42", {"\"NOPE-42\"", "iconv -l", "--codepage"}, {}},
                    // Known, but not one byte a character: why, and no list of names.
                    MessageCase{"--codepage ISO-2022-JP", {"Code page ISO-2022-JP cannot be used", "several bytes"},
                                {"iconv -l"}},
                    MessageCase{"--codepage WINDOWS-1251//TRANSLIT",
                                {"Code page WINDOWS-1251//TRANSLIT cannot be used", "replaces or drops"},
                                {"iconv -l"}}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores and must differ, hence the
        // index in front: case 1 becomes "1__tile_height_100". The cast matters because isalnum is
        // undefined for negative values, which UTF-8 bytes can be as char.
        std::string name = std::to_string(info.index);
        for (const char ch : std::string(info.param.Arguments))
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// A file whose name starts with "-" can follow "--".
TEST(CliArguments, SourceAfterDoubleDash)
{
    TempDir dir;
    WriteBmp24(FlatBitmap(8, 8, 1, 2, 3), dir / "-a.bmp");
    const CommandResult r = RunCommand("cd " + Quote(dir.Path()) + " && " + Quote(TESSELLOR_CLI) +
                                       " generate --compression jpeg --quiet -- -a.bmp");
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    // The map takes the file's name without its extension, leading dash included.
    EXPECT_TRUE(PathExists(dir / "map/maps/-a.map"));
}

}  // namespace

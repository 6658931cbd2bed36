// tessellor-cli: generate a tiled map from a picture, check one, or export its picture.
#include <clocale>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/help.h"
#include "cli/options.h"
#include "platform/console.h"
#include "platform/error.h"

namespace {

bool IsHelp(const std::string& word)
{
    return word == "--help" || word == "-h";
}

// "--help" among a command's options, before any "--".
bool AsksForHelp(const std::vector<std::string>& args)
{
    for (const std::string& a : args) {
        if (a == "--")
            return false;
        if (IsHelp(a))
            return true;
    }
    return false;
}

int Print(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    SetUpConsole();
    std::vector<std::string> args = ProgramArguments(argc, argv);
    if (args.empty()) {
        std::fputs(UsageText().c_str(), stderr);
        return 2;
    }
    if (IsHelp(args[0]))
        return Print(ProgramHelp());
    if (args[0] == "--version")
        return Print(VersionText() + "\n");
    const std::string command = args[0];
    args.erase(args.begin());
    try {
        if (command == "generate")
            return AsksForHelp(args) ? Print(GenerateHelp()) : Generate(args);
        if (command == "verify")
            return AsksForHelp(args) ? Print(VerifyHelp()) : Verify(args);
        if (command == "export")
            return AsksForHelp(args) ? Print(ExportHelp()) : Export(args);
        throw UsageError{(command.rfind('-', 0) == 0 ? "unknown option \"" : "unknown command \"") + command + "\""};
    } catch (const UsageError& e) {  // the message and where to look, not pages of usage
        const bool known = command == "generate" || command == "verify" || command == "export";
        std::fprintf(stderr, "tessellor-cli: %s; see tessellor-cli %s--help\n", e.Message.c_str(),
                     known ? (command + " ").c_str() : "");
        return 2;
    } catch (const ESettingError& e) {  // a value the map cannot take: refused before anything is written
        std::fprintf(stderr, "tessellor-cli: %s\n", e.what());
        return 2;
    } catch (const std::bad_alloc&) {  // what the steps do not name themselves
        std::fprintf(stderr, "tessellor-cli: Out of memory while running \"%s\"\n", command.c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessellor-cli: %s\n", e.what());
        return 1;
    }
}

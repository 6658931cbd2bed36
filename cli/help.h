#pragma once
// The help texts: every option with its allowed values and its default, taken
// from the tables and defaults the parser uses.
#include <string>

// The program, its exit statuses, then both commands' help.
std::string ProgramHelp();
std::string GenerateHelp();
std::string VerifyHelp();
std::string ExportHelp();
// "tessellor-cli 0.31".
std::string VersionText();

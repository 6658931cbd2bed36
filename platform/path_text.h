#pragma once
// std::filesystem paths made from and read back as this program's UTF-8
// text. A path made from a plain std::string goes through the system's ANSI
// code page on Windows (a name outside it is lost) and comes back with '\';
// these keep the text as it was and '/' as the separator on every system.
#include <filesystem>
#include <string>

std::filesystem::path PathOf(const std::string& utf8);
std::string TextOf(const std::filesystem::path& path);

// "a/./b/../c" -> "a/c", by the text alone (no link is looked at).
std::string NormalPath(const std::string& utf8);

// The folder part of a path as written, up to and with its last separator
// ('/', and '\' on Windows); "" for a bare name.
std::string FolderOf(const std::string& utf8);

/*
 * Converts between UTF-8 strings and filesystem paths by way of std::u8string, and works on paths
 * as text alone.
 */
#include "platform/path_text.h"

std::filesystem::path PathOf(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string TextOf(const std::filesystem::path& path)
{
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

std::string NormalPath(const std::string& utf8)
{
    return TextOf(PathOf(utf8).lexically_normal());
}

std::string FolderOf(const std::string& utf8)
{
    // Where the preferred separator is '/' too, it just stands here twice.
    const char separators[] = {'/', static_cast<char>(std::filesystem::path::preferred_separator), '\0'};
    const std::size_t last = utf8.find_last_of(separators);
    return last == std::string::npos ? std::string() : utf8.substr(0, last + 1);
}

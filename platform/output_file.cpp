#include "platform/output_file.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
// Process ids have at most 7 digits on Linux (pid_max is at most 2^22);
// longer ones are still found again (up to 10 digits).
constexpr std::size_t kPidDigits = 7;
const char* const kTempSuffix = kOutputTemporarySuffix;
}  // namespace

std::string OutputTemporaryStem(const std::string& name, long limit)
{
    const std::size_t room = limit > 0 ? static_cast<std::size_t>(limit) : 255;
    const std::size_t fixed = 2 + kPidDigits + std::char_traits<char>::length(kTempSuffix);  // "." "." PID ".tmp"
    if (name.size() + fixed <= room)
        return std::string(".").append(name).append(".");
    // FNV-1a: the same name gives the same stem, so a killed run's file is
    // found again; different names that share their beginning differ.
    uint32_t hash = 2166136261u;
    for (unsigned char c : name)
        hash = (hash ^ c) * 16777619u;
    char tag[16];
    std::snprintf(tag, sizeof tag, "~%08x", static_cast<unsigned>(hash));
    std::size_t keep = room > fixed + 9 ? room - fixed - 9 : 0;
    keep = std::min(keep, name.size());
    // Whole UTF-8 characters: never cut before a continuation byte.
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    std::string stem = ".";
    stem.append(name, 0, keep).append(tag).append(".");
    return stem;
}

long OutputTemporaryPid(const std::string& entry, const std::string& stem)
{
    const std::size_t suffix = std::char_traits<char>::length(kTempSuffix);
    if (entry.size() <= stem.size() + suffix || entry.compare(0, stem.size(), stem) != 0 ||
        entry.compare(entry.size() - suffix, suffix, kTempSuffix) != 0)
        return 0;
    const std::string digits = entry.substr(stem.size(), entry.size() - suffix - stem.size());
    if (digits.size() > kPidDigits + 3 || digits[0] == '0')
        return 0;
    for (char c : digits)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return 0;
    return std::strtol(digits.c_str(), nullptr, 10);
}

void WriteOutputFile(const std::string& path, const void* data, std::size_t count)
{
    TOutputFile output(path);
    output.Create();
    output.File().WriteAt(0, data, count, "Cannot write file");
    output.PutInPlace();
}

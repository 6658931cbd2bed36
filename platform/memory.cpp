/*
 * Works out how much memory a run may plan for and converts sizes to and from text.
 * CgroupMemoryLimit reads the cgroup list and takes the smallest limit on the way up from each
 * matching cgroup; RunMemoryBudget uses a set limit as it is, or else cuts a margin from what
 * AvailableMemory reports. UINT64_MAX stands for no limit in the results, so taking a minimum
 * needs no special case.
 */
#include "platform/memory.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// v1 writes "no limit" as a page-rounded LLONG_MAX.
constexpr uint64_t kNoLimit = uint64_t{1} << 60;

// The number a file holds ("max" and anything unreadable: none).
uint64_t LimitIn(const std::string& path)
{
    std::ifstream in(path);
    std::string word;
    // The digit test also keeps out a minus sign, which stoull would accept and wrap to a huge
    // value.
    if (!(in >> word) || word.empty() || !std::isdigit(static_cast<unsigned char>(word[0])))
        return UINT64_MAX;
    try {
        const uint64_t value = std::stoull(word);
        return value >= kNoLimit ? UINT64_MAX : value;
    } catch (...) {
        return UINT64_MAX;
    }
}

// The smallest limit in `file` of the cgroup at `path` under `mount` and of
// those above it, down to the mount itself (inside a container the
// process's path may not exist below the mount: the mount is its cgroup).
uint64_t SmallestUpwards(const std::string& mount, std::string path, const std::string& file)
{
    uint64_t smallest = LimitIn(mount + "/" + file);
    // For "/a/b" this reads /a/b, then /a, and stops at the empty path; the mount was read before
    // the loop.
    while (!path.empty() && path != "/") {
        smallest = std::min(smallest, LimitIn(mount + path + "/" + file));
        const std::size_t slash = path.find_last_of('/');
        path = slash == std::string::npos ? "" : path.substr(0, slash);
    }
    return smallest;
}

}  // namespace

uint64_t CgroupMemoryLimit(const std::string& cgroupFile, const std::string& root)
{
    std::ifstream in(cgroupFile);
    std::string line;
    uint64_t smallest = UINT64_MAX;
    while (std::getline(in, line)) {
        // "ID:CONTROLLERS:PATH"; v2 is "0::PATH".
        const std::size_t first = line.find(':');
        // A missing first colon passes npos on, so one test below drops both kinds of malformed
        // line.
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (controllers.empty()) {
            smallest = std::min(smallest, SmallestUpwards(root, path, "memory.max"));
            continue;
        }
        std::istringstream names(controllers);
        // v1 may join several controllers in one field, as in "cpu,memory"; only the whole name
        // counts.
        for (std::string name; std::getline(names, name, ',');)
            if (name == "memory")
                smallest = std::min(smallest, SmallestUpwards(root + "/memory", path, "memory.limit_in_bytes"));
    }
    return smallest;
}

uint64_t MemoryBudget(const TMemoryAvailable& available)
{
    if (available.Bytes == UINT64_MAX)
        return UINT64_MAX;
    // An eighth, at most 256 MiB: room for what no plan counts.
    const uint64_t margin = std::min<uint64_t>(available.Bytes / 8, uint64_t{256} << 20);
    // 1 GiB available leaves 896 MiB; from 2 GiB up the margin stays at 256 MiB, so 8 GiB leaves
    // 7.75 GiB.
    return available.Bytes - margin;
}

TMemoryAvailable RunMemoryBudget(uint64_t limit)
{
    if (limit)
        return {limit, "the memory limit set for the run"};
    const TMemoryAvailable available = AvailableMemory();
    return {MemoryBudget(available), available.Source + ", less a safety margin"};
}

uint64_t AddBytes(uint64_t a, uint64_t b)
{
    uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

uint64_t TimesBytes(uint64_t a, uint64_t b)
{
    uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

std::string MemoryText(uint64_t bytes)
{
    static const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024)
        return std::to_string(bytes) + " bytes";
    double value = static_cast<double>(bytes);
    int unit = 0;
    // A 64-bit count is less than 16 EiB once divided down, so the last unit is enough and the
    // index stays in the table.
    while (value >= 1024 && unit < 6) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, value < 10 ? "%.2f %s" : value < 100 ? "%.1f %s" : "%.0f %s", value,
                  units[unit]);
    return text;
}

bool ParseMemorySize(const std::string& text, uint64_t& bytes)
{
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
        ++digits;
    // UINT64_MAX has 20 digits; the overflow checks below catch a 20-digit number above it.
    if (digits == 0 || digits > 20)
        return false;
    std::string unit = text.substr(digits);
    for (char& c : unit)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    int shift = 0;
    if (unit == "" || unit == "B")
        shift = 0;
    else if (unit == "K" || unit == "KIB")
        shift = 10;
    else if (unit == "M" || unit == "MIB")
        shift = 20;
    else if (unit == "G" || unit == "GIB")
        shift = 30;
    else if (unit == "T" || unit == "TIB")
        shift = 40;
    else
        return false;
    uint64_t value = 0;
    for (std::size_t i = 0; i < digits; ++i)
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, text[i] - '0', &value))
            return false;
    // Compared before the shift, so no bits are lost: with T the largest value is 16777215, and
    // 16777216T is refused. On refusal `bytes` keeps its old value.
    if (value == 0 || value > (UINT64_MAX >> shift))
        return false;
    bytes = value << shift;
    return true;
}

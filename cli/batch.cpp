#include "cli/batch.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <vector>

#include "cli/console.h"
#include "platform/error.h"
#include "platform/plural.h"

namespace {

// statfs f_type of the file systems that ignore case.
constexpr long kCaseInsensitiveFileSystems[] = {
    0x4d44,      // FAT (msdos, vfat)
    0x2011BAB0,  // exFAT
    0xFF534D42,  // SMB (cifs)
    0xFE534D42,  // SMB2 and 3
    0x482b,      // HFS+
};

std::string ExistingFolder(std::string folder)
{
    struct stat st;
    while (!folder.empty() && ::stat(folder.c_str(), &st) != 0) {
        while (!folder.empty() && folder.back() == '/')
            folder.pop_back();
        const std::size_t slash = folder.find_last_of('/');
        folder = slash == std::string::npos ? "" : folder.substr(0, slash + 1);
    }
    return folder.empty() ? "." : folder;
}

// Code points of UTF-8 text; false when it is not UTF-8.
bool DecodeUtf8(const std::string& text, std::vector<char32_t>& out)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        if (extra < 0 || text.size() - i <= static_cast<std::size_t>(extra))
            return false;
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3F);
        }
        out.push_back(c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// The lower-case letter of the scripts map names are written in here.
char32_t Lower(char32_t c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return c + 32;
    if (c == 0x178)
        return 0xFF;
    if (c >= 0x100 && c <= 0x17F) {  // Latin Extended-A: pairs
        const bool evenUpper = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
        if (c == 0x138 || c == 0x149 || c == 0x17F)
            return c;
        return evenUpper ? (c | 1) : ((c & 1) ? c + 1 : c);
    }
    if ((c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
        return c + 32;
    if (c == 0x3C2)  // final sigma
        return 0x3C3;
    if (c == 0x386)
        return 0x3AC;
    if (c >= 0x388 && c <= 0x38A)
        return c + 37;
    if (c == 0x38C)
        return 0x3CC;
    if (c == 0x38E || c == 0x38F)
        return c + 63;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    return c;
}

std::u32string FoldedName(const std::string& name)
{
    std::string trimmed = name;
    while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ' '))
        trimmed.pop_back();
    std::vector<char32_t> code;
    std::u32string folded;
    if (!DecodeUtf8(trimmed, code)) {
        // Not UTF-8: other bytes stay as they are, apart from any code point.
        for (const char c : trimmed) {
            const auto b = static_cast<unsigned char>(c);
            folded += b < 0x80 ? Lower(b) : 0x110000 + b;
        }
        return folded;
    }
    for (const char32_t c : code)
        folded += Lower(c);
    return folded;
}

struct TOutcome {
    std::string Source;
    std::string Descriptor;
    enum { NotStarted, Made, Failed, Stopped } State = NotStarted;
    TRunResult Result;
    std::string Failure;
    double Seconds = 0;
};

void PrintSummary(const std::vector<TOutcome>& outcomes)
{
    int made = 0, failed = 0;
    std::fprintf(stderr, "\nMaps:\n");
    for (const TOutcome& m : outcomes) {
        switch (m.State) {
        case TOutcome::Made:
            ++made;
            std::fprintf(stderr, "  made     %s: %s, %s, %.2f s; %s\n", m.Source.c_str(),
                         CountText(m.Result.TilesStored, "tile").c_str(), CountText(m.Result.BytesStored, "byte").c_str(),
                         m.Seconds, m.Descriptor.c_str());
            break;
        case TOutcome::Failed:
            ++failed;
            std::fprintf(stderr, "  FAILED   %s: %s\n", m.Source.c_str(), m.Failure.c_str());
            break;
        case TOutcome::Stopped:
            std::fprintf(stderr, "  stopped  %s: %d of %s, %s, %.2f s; the store is complete for them\n",
                         m.Source.c_str(), m.Result.TilesStored, CountText(m.Result.TilesTotal, "tile").c_str(),
                         CountText(m.Result.BytesStored, "byte").c_str(), m.Seconds);
            break;
        case TOutcome::NotStarted:
            std::fprintf(stderr, "  not made %s: stopped before it\n", m.Source.c_str());
            break;
        }
    }
    std::fprintf(stderr, "%d of %zu maps made, %d failed.\n", made, outcomes.size(), failed);
}

}  // namespace

bool FileSystemIgnoresCase(const std::string& folder)
{
    const std::string existing = ExistingFolder(folder);
    struct statfs fs;
    if (::statfs(existing.c_str(), &fs) == 0)
        for (const long type : kCaseInsensitiveFileSystems)
            if (static_cast<long>(static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul) == type)
                return true;
    const int fd = ::open(existing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    const bool casefold = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
    ::close(fd);
    return casefold;
}

bool SameMapName(const std::string& a, const std::string& b, bool ignoreCase)
{
    return ignoreCase ? FoldedName(a) == FoldedName(b) : a == b;
}

void CheckMapSet(const TGenerateOptions& o)
{
    const bool several = o.Sources.size() > 1;
    std::vector<std::string> names;
    for (const std::string& source : o.Sources) {
        GenerationSettings s = o.Settings;
        s.SourcePath = source;
        if (several)
            s.MapName = DefaultMapName(source);
        try {
            CheckSettings(s);
        } catch (const ESettingError& e) {
            if (!several)
                throw;
            throw ESettingError("\"" + source + "\": " + e.what());
        }
        names.push_back(s.MapName);
    }
    if (!several)
        return;
    const bool ignoreCase = FileSystemIgnoresCase(NormalizedOutputRoot(o.Settings.OutputRoot));
    for (std::size_t i = 0; i < names.size(); ++i)
        for (std::size_t j = i + 1; j < names.size(); ++j)
            if (SameMapName(names[i], names[j], ignoreCase))
                throw UsageError{"\"" + o.Sources[i] + "\" and \"" + o.Sources[j] + "\" give the same map name \"" +
                                 names[i] + "\"" + (names[i] != names[j] ? " (the output folder ignores case)" : "") +
                                 "; make them in two calls with --name, or rename one"};
}

int GenerateSet(const TGenerateOptions& o, const TRunMap& run)
{
    std::vector<TOutcome> outcomes(o.Sources.size());
    bool stopped = false;
    for (std::size_t i = 0; i < o.Sources.size(); ++i) {
        TOutcome& m = outcomes[i];
        m.Source = o.Sources[i];
        // A signal between two maps ends the set before the next one starts.
        if (stopped || StopSignal() != 0) {
            stopped = true;
            continue;
        }
        TGenerateOptions one = o;
        one.Sources = {m.Source};
        one.Settings.SourcePath = m.Source;
        one.Settings.MapName = DefaultMapName(m.Source);
        m.Descriptor = NormalizedOutputRoot(o.Settings.OutputRoot) + "maps/" + one.Settings.MapName + ".map";
        if (!o.Quiet)
            std::fprintf(stderr, "[%zu/%zu] %s\n", i + 1, o.Sources.size(), m.Source.c_str());
        const auto start = std::chrono::steady_clock::now();
        try {
            m.Result = run(one);
            m.State = m.Result.Cancelled ? TOutcome::Stopped : TOutcome::Made;
            stopped = m.Result.Cancelled;
        } catch (const std::exception& e) {
            m.State = TOutcome::Failed;
            m.Failure = e.what();
            std::fprintf(stderr, "tessellor-cli: %s: %s\n", m.Source.c_str(), m.Failure.c_str());
        }
        m.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (!o.Quiet || stopped)
        PrintSummary(outcomes);
    if (stopped)
        return 128 + StopSignal();  // the shell's code for a run ended by that signal
    for (const TOutcome& m : outcomes)
        if (m.State == TOutcome::Failed)
            return 1;
    return 0;
}

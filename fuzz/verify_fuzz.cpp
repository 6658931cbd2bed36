// Checking a map: the descriptor, the store's index (block headers,
// solid.idx) against the data files, and every tile's decoding, all through
// VerifyMap on real files.
//
// Input: the descriptor's bytes, then any number of store files, each
// introduced by "\n@@ NAME\n" (NAME of letters, digits, '.', '_', '-'). They
// are written to a folder of this process, the descriptor as maps/m.map and
// the files under data/m/, so a descriptor saying "Storage\t=block64:..\data\m"
// finds them.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "maps/verify.h"

namespace {

const std::string kMarker = "\n@@ ";

struct TStoreFile {
    std::string Name;
    std::string Bytes;
};

// The folder lives in memory when it can: the target writes files on every
// run. libFuzzer may end the process without running destructors, so
// ./fuzz/run gives a folder of its own in TESSELLOR_FUZZ_SCRATCH and removes it.
const char* ScratchBase()
{
    if (const char* base = std::getenv("TESSELLOR_FUZZ_SCRATCH"))
        return base;
    if (::access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    const char* tmp = std::getenv("TMPDIR");
    return tmp ? tmp : "/tmp";
}

class TScratch {
public:
    TScratch()
    {
        std::string pattern = std::string(ScratchBase()) + "/tessellor-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        Root = pattern + "/";
        if (::mkdir((Root + "maps").c_str(), 0700) != 0 || ::mkdir((Root + "data").c_str(), 0700) != 0 ||
            ::mkdir((Root + "data/m").c_str(), 0700) != 0)
            std::abort();
    }
    ~TScratch()
    {
        Clear();
        ::rmdir((Root + "data/m").c_str());
        ::rmdir((Root + "data").c_str());
        ::rmdir((Root + "maps").c_str());
        ::rmdir(Root.c_str());
    }
    void Clear()
    {
        for (const std::string& path : Written)
            ::unlink(path.c_str());
        Written.clear();
    }
    void Write(const std::string& path, const std::string& bytes)
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            std::abort();
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
            std::abort();
        std::fclose(f);
        Written.push_back(path);
    }
    std::string Root;  // ends with '/'
    std::vector<std::string> Written;
};

bool IsFileName(const std::string& name)
{
    if (name.empty() || name.size() > 32 || name == "." || name == "..")
        return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == '-'))
            return false;
    return true;
}

uint32_t Be32(const unsigned char* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// libpng refuses a chunk whose CRC is wrong long before the code worth
// testing; mutations almost never keep it right, so every chunk of every PNG
// in the data gets its CRC recomputed.
void FixPngCrcs(std::string& bytes)
{
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    auto* b = reinterpret_cast<unsigned char*>(bytes.data());
    for (std::size_t at = bytes.find(kSignature, 0, 8); at != std::string::npos;
         at = bytes.find(kSignature, at + 1, 8)) {
        std::size_t p = at + 8;
        while (bytes.size() - p >= 12) {
            const uint32_t length = Be32(b + p);
            if (length > bytes.size() - p - 12)
                break;
            const uint32_t crc = static_cast<uint32_t>(crc32(0, b + p + 4, length + 4));
            unsigned char* out = b + p + 8 + length;
            out[0] = static_cast<unsigned char>(crc >> 24);
            out[1] = static_cast<unsigned char>(crc >> 16);
            out[2] = static_cast<unsigned char>(crc >> 8);
            out[3] = static_cast<unsigned char>(crc);
            p += 12 + length;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static TScratch scratch;
    const std::string input(reinterpret_cast<const char*>(data), size);

    std::size_t cut = input.find(kMarker);
    const std::string descriptor = input.substr(0, cut);
    std::vector<TStoreFile> files;
    while (cut != std::string::npos) {
        const std::size_t nameStart = cut + kMarker.size();
        const std::size_t nameEnd = input.find('\n', nameStart);
        if (nameEnd == std::string::npos)
            break;
        cut = input.find(kMarker, nameEnd);
        TStoreFile f;
        f.Name = input.substr(nameStart, nameEnd - nameStart);
        f.Bytes = input.substr(nameEnd + 1, cut == std::string::npos ? std::string::npos : cut - nameEnd - 1);
        if (IsFileName(f.Name))
            files.push_back(std::move(f));
    }

    scratch.Clear();
    const std::string descriptorPath = scratch.Root + "maps/m.map";
    scratch.Write(descriptorPath, descriptor);
    for (TStoreFile& f : files) {
        FixPngCrcs(f.Bytes);
        scratch.Write(scratch.Root + "data/m/" + f.Name, f.Bytes);
    }
    // VerifyMap reports every problem as a fault; anything thrown is a finding.
    const TVerifyReport report = VerifyMap(descriptorPath);
    if (report.Ok())
        VerifySummary(report);
    return 0;
}

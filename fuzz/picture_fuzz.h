#pragma once
// What the picture-reader targets share: the readers take paths, so each
// input is written to a scratch file first, then opened and read to the
// bottom in calls of varying row counts. Each is opened as a run opens it,
// through the memory plan's gate, with a fixed budget (as --memory gives) so
// that the outcome does not depend on the machine. The answers a run takes
// from a reader are expected: a refusal (EInvalidGraphic), a picture that
// needs more memory than the budget (EMemoryNeeded) and running out of
// memory (std::bad_alloc, which a run reports as "Out of memory while ...").
// Anything else escaping is a finding.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "generation/memory_plan.h"
#include "generation/settings.h"
#include "pictures/picture_reader.h"
#include "platform/error.h"

namespace picture_fuzz {

// Pictures beyond this many pixels are opened but not read: reading them
// proves nothing more and only slows the run.
constexpr uint64_t kMaxPixels = uint64_t{1} << 22;

// The run's budget (--memory 256M): well below the fuzzer's RSS limit, so a
// header claiming gigapixels is refused by the gate instead of being
// allocated.
constexpr uint64_t kMemoryLimit = uint64_t{256} << 20;

// The scratch file lives in memory when it can and is removed after each
// input (libFuzzer ends without running destructors); ./fuzz/run gives a
// folder of its own in TESSELLOR_FUZZ_SCRATCH and removes it after a crash.
inline std::string ScratchPath(const char* name)
{
    const char* base = std::getenv("TESSELLOR_FUZZ_SCRATCH");
    if (!base)
        base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(base) + "/" + name + "-" + std::to_string(::getpid());
}

inline void WriteScratch(const std::string& path, const uint8_t* data, std::size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    if (std::fclose(f) != 0)
        std::abort();
}

// Reads the scratch file as a picture, then removes it.
inline void ReadWholePicture(TPictureOpener open, const std::string& path)
{
    struct TRemove {
        const std::string& Path;
        ~TRemove() { ::unlink(Path.c_str()); }
    } remove{path};
    try {
        GenerationSettings settings;
        settings.SourcePath = path;
        settings.MemoryLimit = kMemoryLimit;
        TMemoryPlan plan(settings, 1);
        const std::unique_ptr<TPictureReader> reader = open(path, {plan.Gate(), {}});
        const int w = reader->Width(), h = reader->Height();
        if (w <= 0 || h <= 0)
            __builtin_trap();  // the readers promise a picture
        if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > kMaxPixels)
            return;
        constexpr int kMostRows = 16;
        const std::size_t stride = std::size_t{3} * static_cast<std::size_t>(w);
        std::vector<uint8_t> rows(stride * kMostRows);
        static const int kCounts[] = {1, 7, 16, 3};
        for (int y = 0, i = 0; y < h; ++i) {
            const int count = std::min(kCounts[i % 4], h - y);
            reader->ReadRows(rows.data(), stride, count);
            y += count;
        }
    } catch (const EInvalidGraphic&) {
    } catch (const EMemoryNeeded&) {
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace picture_fuzz

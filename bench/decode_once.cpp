// Figures for reading maps and pictures at the decode floor, each printed as
// "name wall-seconds cpu-seconds extra", CPU time being what this process
// used (user and system, all threads), which a loaded machine inflates less
// than the wall time.
//   tessellor-decode-once rows MAP BANDBYTES THREADS [SCALE]
//       a map's picture read in order (export: a 48 MiB band; the viewer's
//       opening pass: 16 MiB, its tiles decoded at 1/SCALE), with the
//       decodes per tile
//   tessellor-decode-once picture PATH FACTOR
//       a picture decoded whole; the picker's first open as it was (a cache
//       on disk, then the reduced copy from it) and as it is (one pass, or a
//       JPEG decoded small)
// Built with -DTESSELLOR_BENCH_BEFORE it takes only `rows`, without the
// count of decodes, for timing a build of the code before these changes.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "maps/map_reader.h"
#ifndef TESSELLOR_BENCH_BEFORE
#include "generation/cached_source.h"
#include "generation/picture_source.h"
#include "pictures/reduced_reader.h"
#include "pictures/row_reducer.h"
#endif

namespace {

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void Timed(const char* name, const std::function<std::string()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpu = CpuSeconds();
    const std::string extra = work();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s %.3f %.3f %s\n", name, wall, CpuSeconds() - cpu, extra.c_str());
    std::fflush(stdout);
}

// Reads every row in bands of about 8 MB, as the views do, handing them on.
void ReadAll(TPictureReader& reader, const std::function<void(const uint8_t*, std::size_t, int)>& take)
{
    const std::size_t stride = std::size_t{3} * static_cast<std::size_t>(reader.Width());
    const int band = static_cast<int>(std::max<std::size_t>(1, (std::size_t{8} << 20) / stride));
    std::vector<uint8_t> rows(stride * static_cast<std::size_t>(band));
    for (int y = 0; y < reader.Height(); y += band) {
        const int n = std::min(band, reader.Height() - y);
        reader.ReadRows(rows.data(), stride, n);
        if (take)
            take(rows.data(), stride, n);
    }
}

int Rows(const std::string& path, uint64_t band, int threads, int scale)
{
    auto map = std::make_shared<TMapReader>(path);
    std::vector<std::atomic<int>> decodes(static_cast<std::size_t>(map->TileCount()));
#ifndef TESSELLOR_BENCH_BEFORE
    map->SetDecodeObserver([&](int tile) { ++decodes[static_cast<std::size_t>(tile)]; });
#endif
    Timed("rows", [&] {
#ifndef TESSELLOR_BENCH_BEFORE
        const std::unique_ptr<TPictureReader> rows = OpenMapRows(map, threads, band, {}, scale);
#else
        (void)scale;
        const std::unique_ptr<TPictureReader> rows = OpenMapRows(map, threads, band);
#endif
        ReadAll(*rows, {});
        int most = 0;
        long long all = 0;
        for (const auto& d : decodes) {
            most = std::max(most, d.load());
            all += d.load();
        }
        return std::to_string(map->Columns()) + "x" + std::to_string(map->Rows()) + " tiles, " +
               std::to_string(all) + " decodes, at most " + std::to_string(most) + " a tile";
    });
    return 0;
}

#ifndef TESSELLOR_BENCH_BEFORE
int Picture(const std::string& path, int factor)
{
    Timed("decode", [&] {
        ReadAll(*OpenPictureSource(path).Rows, {});
        return std::string();
    });
    auto reduce = [factor](TPictureReader& rows) {
        TRowReducer reducer(rows.Width(), rows.Height(), factor, [](int, const uint8_t*) {});
        ReadAll(rows, [&](const uint8_t* p, std::size_t stride, int n) { reducer.AddRows(p, stride, n); });
    };
    Timed("open-before", [&] {
        // The cache made first, then read back whole into the reducer.
        const std::unique_ptr<TTileSource> cache = OpenRandomAccessSource(path, {});
        TRowReducer reducer(cache->Width(), cache->Height(), factor, [](int, const uint8_t*) {});
        const std::size_t stride = std::size_t{3} * static_cast<std::size_t>(cache->Width());
        const int band = static_cast<int>(std::max<std::size_t>(1, (std::size_t{4} << 20) / stride));
        std::vector<uint8_t> rows(stride * static_cast<std::size_t>(band));
        for (int y = 0; y < cache->Height(); y += band) {
            const int n = std::min(band, cache->Height() - y);
            cache->ReadRect(0, y, cache->Width(), n, rows.data(), stride);
            reducer.AddRows(rows.data(), stride, n);
        }
        return std::string();
    });
    Timed("open-one-pass", [&] {
        const std::unique_ptr<TCachingSource> caching = OpenCachingSource(path);
        reduce(caching->Rows());
        return std::string();
    });
    Timed("open-reduced", [&] {
        const std::unique_ptr<TPictureReader> reduced = OpenReducedPicture(path, factor);
        ReadAll(*reduced, {});
        return std::to_string(reduced->Width()) + "x" + std::to_string(reduced->Height());
    });
    return 0;
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    try {
        if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "rows") == 0)
            return Rows(argv[2], std::stoull(argv[3]), std::stoi(argv[4]), argc == 6 ? std::stoi(argv[5]) : 1);
#ifndef TESSELLOR_BENCH_BEFORE
        if (argc == 4 && std::strcmp(argv[1], "picture") == 0)
            return Picture(argv[2], std::stoi(argv[3]));
#endif
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: %s rows MAP BANDBYTES THREADS [SCALE] | picture PATH FACTOR\n", argv[0]);
    return 2;
}

// Reads a run-length encoded BMP the way a run's workers do: band by band,
// each band in strips as wide as the widest unit the tile pipeline hands out
// (its band buffer of kBandBytes), one ReadRect a strip. Prints the seconds
// for opening (the check and index of the stream) and for the strips, so the
// decoding's cost shows apart from the tiles' encoding.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "generation/tile_pipeline.h"
#include "generation/tile_source.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tessellor-rle-strips SOURCE.bmp [TILE]\n");
        return 2;
    }
    const int tile = argc > 2 ? std::atoi(argv[2]) : 192;
    using TClock = std::chrono::steady_clock;
    const auto start = TClock::now();
    const auto source = OpenTileSource(argv[1]);
    const auto opened = TClock::now();
    const int columns = static_cast<int>(
        std::max<uint64_t>(1, TTilePipeline::kBandBytes / (uint64_t{3} * static_cast<uint64_t>(tile) * tile)));
    const int stripWidth = columns * tile;
    std::vector<uint8_t> band;
    long strips = 0;
    for (int top = 0; top < source->Height(); top += tile) {
        const int rows = std::min(tile, source->Height() - top);
        for (int left = 0; left < source->Width(); left += stripWidth, ++strips) {
            const int width = std::min(stripWidth, source->Width() - left);
            band.resize(std::size_t{3} * width * rows);
            source->ReadRect(left, top, width, rows, band.data(), std::size_t{3} * width);
        }
    }
    const auto done = TClock::now();
    std::printf("%d x %d: open %.3f s, %ld strips of %d columns %.3f s\n", source->Width(), source->Height(),
                std::chrono::duration<double>(opened - start).count(), strips, stripWidth,
                std::chrono::duration<double>(done - opened).count());
    return 0;
}

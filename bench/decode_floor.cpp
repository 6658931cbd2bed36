// The floor of a run from a picture read in order: the whole picture decoded
// on one core, band after band of one tile row, 16 rows a call, as a run's
// reader decodes it, and nothing cut or encoded. Prints the CPU seconds of
// the decode (the process's, so run it alone).
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "generation/picture_source.h"
#include "platform/bitmap.h"

namespace {

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tessellor-decode-floor PICTURE [TILE-HEIGHT]\n");
        return 2;
    }
    const int band = argc > 2 ? std::atoi(argv[2]) : 192;
    try {
        const double start = CpuSeconds();
        TPictureSource source = OpenPictureSource(argv[1]);
        if (!source.Rows) {
            std::fprintf(stderr, "%s is not read in order\n", argv[1]);
            return 2;
        }
        TPictureReader& reader = *source.Rows;
        TBitmap pixels;
        for (int top = 0; top < reader.Height(); top += band) {
            const int rows = std::min(band, reader.Height() - top);
            if (pixels.Height() != rows)
                pixels.SetSize(reader.Width(), rows);
            for (int y = 0; y < rows; y += 16)
                reader.ReadRows(pixels.Row(y), pixels.Stride(), std::min(16, rows - y));
        }
        std::printf("decode %.3f\n", CpuSeconds() - start);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

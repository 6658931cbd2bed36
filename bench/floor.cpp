// The floor of a run's cost: every tile of the picture cut and encoded one
// after the other on one core, with the same reused encoders the run uses.
// Prints the summed encode seconds per compression mode. With "jpeg" only
// the JPEG encoder runs, as in a JPEG run, where no PNG encoding between
// tiles cools the caches; "jpeg-optimized" does the same with Huffman tables
// fitted to each tile.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "encoding/tile_encoder.h"
#include "generation/tile_source.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: tessellor-floor SOURCE.bmp TILE [QUALITY [jpeg|jpeg-optimized]]\n");
        return 2;
    }
    const int size = std::atoi(argv[2]);
    const int quality = argc > 3 ? std::atoi(argv[3]) : 70;
    const std::string mode = argc > 4 ? argv[4] : "";
    const bool jpegOnly = mode == "jpeg" || mode == "jpeg-optimized";
    const auto source = OpenTileSource(argv[1]);
    const int nw = (source->Width() + size - 1) / size;
    const int nh = (source->Height() + size - 1) / size;
    TTileEncoder jpeg(TCompression::JPEG,
                      mode == "jpeg-optimized" ? TJpegTables::Optimized : TJpegTables::Standard);
    TTileEncoder png(TCompression::PNG);
    TBitmap tile(size, size);
    TMemoryStream out;
    double jpegSeconds = 0, pngSeconds = 0;
    using Clock = std::chrono::steady_clock;
    for (int x = 0; x < nw; ++x)
        for (int y = 0; y < nh; ++y) {
            tile.FillBlack();
            source->CopyRect(x * size, y * size, tile);
            out.Clear();
            auto t0 = Clock::now();
            jpeg.Encode(tile, quality, out);
            auto t1 = Clock::now();
            if (jpegOnly) {
                jpegSeconds += std::chrono::duration<double>(t1 - t0).count();
                continue;
            }
            out.Clear();
            png.Encode(tile, quality, out);
            auto t2 = Clock::now();
            jpegSeconds += std::chrono::duration<double>(t1 - t0).count();
            pngSeconds += std::chrono::duration<double>(t2 - t1).count();
        }
    if (jpegOnly) {
        std::printf("tiles %d jpeg %.3f\n", nw * nh, jpegSeconds);
        return 0;
    }
    std::printf("tiles %d jpeg %.3f png %.3f adaptive %.3f\n", nw * nh, jpegSeconds, pngSeconds,
                jpegSeconds + pngSeconds);
    return 0;
}

// The floor of a run's cost: every tile of the picture cut and encoded one
// after the other on one core, with the same reused encoders the run uses.
// Prints the summed encode seconds per compression mode. With "jpeg" only
// the JPEG encoder runs, as in a JPEG run, where no PNG encoding between
// tiles cools the caches; "jpeg-optimized" does the same with Huffman tables
// fitted to each tile, and "jpeg-libjpeg-optimized" with libjpeg's own
// optimize_coding in its two passes, for comparison. Times are the thread's
// CPU time, which other work on a shared machine disturbs least.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <jpeglib.h>

#include "encoding/tile_encoder.h"
#include "generation/tile_source.h"

namespace {

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// libjpeg's compressor as the run's is set up (blue, green, red rows, float
// DCT, the standard tables scaled to `quality`) with optimize_coding. A
// failure ends the program (libjpeg's default error exit).
class TLibjpegOptimized {
public:
    TLibjpegOptimized()
    {
        FInfo.err = jpeg_std_error(&FError);
        jpeg_create_compress(&FInfo);
    }
    ~TLibjpegOptimized()
    {
        jpeg_destroy_compress(&FInfo);
        std::free(FBuffer);
    }
    TLibjpegOptimized(const TLibjpegOptimized&) = delete;
    TLibjpegOptimized& operator=(const TLibjpegOptimized&) = delete;

    unsigned long Encode(const TBitmap& tile, int quality)
    {
        unsigned long size = FCapacity;
        jpeg_mem_dest(&FInfo, &FBuffer, &size);
        FInfo.image_width = static_cast<JDIMENSION>(tile.Width());
        FInfo.image_height = static_cast<JDIMENSION>(tile.Height());
        FInfo.input_components = 3;
        FInfo.in_color_space = JCS_EXT_BGR;
        jpeg_set_defaults(&FInfo);
        jpeg_set_quality(&FInfo, quality, TRUE);
        FInfo.dct_method = JDCT_FLOAT;
        FInfo.optimize_coding = TRUE;
        jpeg_start_compress(&FInfo, TRUE);
        while (FInfo.next_scanline < FInfo.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(tile.Row(static_cast<int>(FInfo.next_scanline)));
            jpeg_write_scanlines(&FInfo, &row, 1);
        }
        jpeg_finish_compress(&FInfo);
        FCapacity = std::max(FCapacity, size);
        return size;
    }

private:
    jpeg_compress_struct FInfo{};
    jpeg_error_mgr FError{};
    unsigned char* FBuffer = nullptr;
    unsigned long FCapacity = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: tessellor-floor SOURCE.bmp TILE [QUALITY [jpeg|jpeg-optimized|jpeg-libjpeg-optimized]]\n");
        return 2;
    }
    const int size = std::atoi(argv[2]);
    const int quality = argc > 3 ? std::atoi(argv[3]) : 70;
    const std::string mode = argc > 4 ? argv[4] : "";
    const bool libjpegOptimized = mode == "jpeg-libjpeg-optimized";
    const bool jpegOnly = mode == "jpeg" || mode == "jpeg-optimized" || libjpegOptimized;
    const auto source = OpenTileSource(argv[1]);
    const int nw = (source->Width() + size - 1) / size;
    const int nh = (source->Height() + size - 1) / size;
    TTileEncoder jpeg(TCompression::JPEG,
                      mode == "jpeg-optimized" ? TJpegTables::Optimized : TJpegTables::Standard);
    TTileEncoder png(TCompression::PNG);
    TBitmap tile(size, size);
    TMemoryStream out;
    TLibjpegOptimized libjpeg;
    double jpegSeconds = 0, pngSeconds = 0;
    unsigned long long bytes = 0;
    for (int x = 0; x < nw; ++x)
        for (int y = 0; y < nh; ++y) {
            tile.FillBlack();
            source->CopyRect(x * size, y * size, tile);
            out.Clear();
            const double t0 = CpuSeconds();
            if (libjpegOptimized)
                bytes += libjpeg.Encode(tile, quality);
            else
                jpeg.Encode(tile, quality, out);
            const double t1 = CpuSeconds();
            bytes += out.Size();
            if (jpegOnly) {
                jpegSeconds += t1 - t0;
                continue;
            }
            out.Clear();
            png.Encode(tile, quality, out);
            const double t2 = CpuSeconds();
            jpegSeconds += t1 - t0;
            pngSeconds += t2 - t1;
        }
    if (jpegOnly) {
        std::printf("tiles %d jpeg %.3f bytes %llu\n", nw * nh, jpegSeconds, bytes);
        return 0;
    }
    std::printf("tiles %d jpeg %.3f png %.3f adaptive %.3f\n", nw * nh, jpegSeconds, pngSeconds,
                jpegSeconds + pngSeconds);
    return 0;
}

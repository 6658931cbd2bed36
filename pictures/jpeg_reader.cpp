// JPEG pictures through libjpeg(-turbo), scanline by scanline, decoded with
// the library's defaults. libjpeg writes blue, green, red straight into the
// caller's rows (its own colour conversion, the same pixels as RGB output,
// without a second pass), many scanlines a call. A progressive or other
// multi-scan file cannot give a row before its last scan: libjpeg then reads
// the whole file into its DCT coefficient buffers at opening (2 bytes a
// coefficient: 2 bytes a pixel for grey, 3 for YCbCr 4:2:0, 6 for 4:4:4) and
// makes rows from them as they are asked for. It needs all of them before
// the first row, so they are the least any holding can take: decoded pixels
// kept instead would only come on top. CMYK and YCCK files are converted by the
// rule of pixel_convert.h, taking their samples as Adobe's inverted CMYK,
// which is what Photoshop and most others write.
#include <cstdio>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>

#include <algorithm>
#include <new>
#include <vector>

#include "pictures/jpeg_read_shim.h"
#include "pictures/jpeg_shim_support.h"
#include "pictures/picture_reader.h"
#include "pictures/pixel_convert.h"
#include "pictures/reader_support.h"
#include "platform/error.h"

namespace {

constexpr TPictureFormat kJpeg = TPictureFormat::Jpeg;

// Rows per call when converting CMYK through a buffer of our own.
constexpr int kCmykBatch = 16;

// The file is read through stdio in pieces this large: libjpeg asks for 4 KB
// at a time, and a read call for each would cost the decode, which sets a
// run's pace, more than the copy out of the buffer.
constexpr std::size_t kReadBuffer = std::size_t{256} << 10;

TSampleLayout CmykLayout()
{
    TSampleLayout layout;
    layout.Kind = TColorKind::Cmyk;
    layout.SamplesPerPixel = 4;
    return layout;
}

class TJpegReader final : public TPictureReaderBase {
public:
    TJpegReader(const std::string& path, std::unique_ptr<char[]> readBuffer, TFilePointer file, TShimPointer shim,
                const jpeg_read_shim_info& info, bool cmyk)
        : TPictureReaderBase(kJpeg, path, static_cast<int>(info.width), static_cast<int>(info.height)),
          FReadBuffer(std::move(readBuffer)), FFile(std::move(file)), FShim(std::move(shim)),
          FMultiScan(info.multi_scan != 0), FCmyk(cmyk)
    {
        if (FCmyk) {
            FConverter = std::make_unique<TPixelConverter>(CmykLayout(), Width());
            FCmykBytes = CheckedProduct(kJpeg, path, FConverter->InputRowBytes(), kCmykBatch, "CMYK rows");
        }
    }

    bool HoldsWholePicture() const override { return FMultiScan; }

protected:
    void Decode(uint8_t* out, std::size_t stride, int first, int count) override
    {
        if (!FCmyk) {
            FRowPointers.resize(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i)
                FRowPointers[static_cast<std::size_t>(i)] = out + stride * static_cast<std::size_t>(i);
            ReadScanlines(FRowPointers.data(), count, first);
            return;
        }
        FCmykRows.resize(FCmykBytes);  // made at the first read
        const std::size_t cmykBytes = FConverter->InputRowBytes();
        unsigned char* rows[kCmykBatch];
        for (int i = 0; i < kCmykBatch; ++i)
            rows[i] = FCmykRows.data() + cmykBytes * static_cast<std::size_t>(i);
        for (int done = 0; done < count;) {
            const int batch = std::min(kCmykBatch, count - done);
            unsigned got = 0;
            const bool ok = jpeg_read_shim_rows(FShim.get(), rows, static_cast<unsigned>(batch), &got) == 0;
            for (unsigned i = 0; i < got; ++i)  // the rows before a failure are delivered too
                FConverter->Convert(rows[i], out + stride * static_cast<std::size_t>(done + static_cast<int>(i)));
            if (!ok)
                Fail(first + done + static_cast<int>(got));
            done += batch;
        }
    }

private:
    void ReadScanlines(unsigned char** rows, int count, int first)
    {
        unsigned got = 0;
        if (jpeg_read_shim_rows(FShim.get(), rows, static_cast<unsigned>(count), &got) != 0)
            Fail(first + static_cast<int>(got));
    }

    [[noreturn]] void Fail(int row) const
    {
        if (jpeg_read_shim_out_of_memory(FShim.get()))
            throw std::bad_alloc();
        FailAt(row, jpeg_read_shim_message(FShim.get()));
    }

    std::unique_ptr<char[]> FReadBuffer;  // the file's stdio buffer: outlives the file
    TFilePointer FFile;
    TShimPointer FShim;
    bool FMultiScan;
    bool FCmyk;
    std::vector<unsigned char*> FRowPointers;
    std::unique_ptr<TPixelConverter> FConverter;  // CMYK only
    std::size_t FCmykBytes = 0;
    std::vector<uint8_t> FCmykRows;
};

}  // namespace

std::unique_ptr<TPictureReader> OpenJpegReader(const std::string& path, const TReaderOptions& options)
{
    auto readBuffer = std::make_unique<char[]>(kReadBuffer);  // before the file, which must close first
    TFilePointer file = OpenPictureFile(path);
    if (std::setvbuf(file.get(), readBuffer.get(), _IOFBF, kReadBuffer) != 0)
        throw std::bad_alloc();
    jpeg_read_shim_info info{};
    TShimPointer shim = ReadJpegHeader(file.get(), path, info);
    bool cmyk = false;
    switch (info.color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        cmyk = true;
        break;
    default:
        ThrowUnsupportedPicture(kJpeg, path,
                                "has " + std::to_string(info.components) +
                                    " colour components of a kind libjpeg does not know");
    }
    uint64_t libraryLimit = UINT64_MAX;
    if (options.Gate) {
        TReaderMemory m;
        m.Width = static_cast<int>(info.width);
        m.Height = static_cast<int>(info.height);
        uint64_t ours = kReadBuffer;
        if (cmyk)
            ours += CheckedProduct(kJpeg, path, uint64_t{4} * info.width, kCmykBatch, "CMYK rows");
        m.Bytes = info.coefficient_bytes + info.row_bytes + ours;
        if (info.multi_scan) {
            m.Why = "a progressive JPEG is held whole, as its DCT coefficients";
            m.Remedy = "Saved as a baseline (sequential) JPEG it is read row by row";
        }
        const uint64_t given = options.Gate(m);
        // libjpeg's share of what was granted: all but our buffers.
        libraryLimit = given > ours ? given - ours : 1;
    }
    // Only a multi-scan file is decoded whole here, for as long as it takes.
    StartJpegDecode(shim.get(), path, cmyk, libraryLimit == UINT64_MAX ? 0 : libraryLimit, info.multi_scan != 0,
                    options.Stop);
    return std::make_unique<TJpegReader>(path, std::move(readBuffer), std::move(file), std::move(shim), info, cmyk);
}

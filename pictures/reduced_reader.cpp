/*
 * Opens a picture for reading in order at a fraction of its size. A JPEG in grey, YCbCr or RGB is
 * first scaled by libjpeg, by up to 8, and what remains of the factor is averaged; other pictures
 * are read at full size and averaged throughout. Averaging is a wrapper that pulls bands of rows
 * from its source, feeds them to a TRowReducer and lets the reducer's callback write into the
 * caller's buffer. Both kinds of reader hand out rows from the top only, so callers must ask for
 * them in sequence.
 */
#include "pictures/reduced_reader.h"

#include <cstdio>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>

#include <algorithm>
#include <new>
#include <vector>

#include "pictures/jpeg_read_shim.h"
#include "pictures/jpeg_shim_support.h"
#include "pictures/picture_format.h"
#include "pictures/reader_support.h"
#include "pictures/row_reducer.h"
#include "platform/error.h"

namespace {

constexpr TPictureFormat kJpeg = TPictureFormat::Jpeg;
// Source rows handed to the reducer at once: about this many bytes.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

// A JPEG decoded at 1/Scale by libjpeg: its rows come out at the smaller
// size, blue, green, red, as the whole-size reader's do.
class TScaledJpeg final : public TPictureReaderBase {
public:
    // width and height are the scaled size, so the base class counts and checks reduced rows, not
    // those of the file.
    TScaledJpeg(const std::string& path, TFilePointer file, TShimPointer shim, unsigned width, unsigned height,
                int scale, bool multiScan)
        : TPictureReaderBase(kJpeg, path, static_cast<int>(width), static_cast<int>(height)),
          FFile(std::move(file)), FShim(std::move(shim)), FScale(scale), FMultiScan(multiScan)
    {
    }

    // A multi-scan JPEG needs the coefficients of all its scans before its rows are final, so the
    // library holds them for the whole picture.
    bool HoldsWholePicture() const override { return FMultiScan; }

protected:
    void Decode(uint8_t* out, std::size_t stride, int first, int count) override
    {
        // libjpeg takes an array of row pointers. They point into the caller's buffer and are set
        // anew for each call; only the array's storage is reused.
        FRows.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            FRows[static_cast<std::size_t>(i)] = out + stride * static_cast<std::size_t>(i);
        unsigned got = 0;
        // got tells how many rows came out before a failure. With scale 4, first 10 and got 2, the
        // row named is 12 * 4 = 48. Memory failure is tested first because ReadRows keeps it apart
        // from a damaged picture.
        if (jpeg_read_shim_rows(FShim.get(), FRows.data(), static_cast<unsigned>(count), &got) != 0) {
            if (jpeg_read_shim_out_of_memory(FShim.get()))
                throw std::bad_alloc();
            // Named as the picture's own row, which the user can find.
            FailAt((first + static_cast<int>(got)) * FScale, jpeg_read_shim_message(FShim.get()));
        }
    }

private:
    // The shim was made from this FILE. Members are destroyed in reverse order, so FFile has to
    // stay above FShim for the file to be open until the shim is gone.
    TFilePointer FFile;
    TShimPointer FShim;
    int FScale;
    bool FMultiScan;
    std::vector<unsigned char*> FRows;
};

// A JPEG at 1/scale, or null for one libjpeg does not scale to our rows
// (CMYK and YCCK, converted by our own rule from whole-size rows).
std::unique_ptr<TPictureReader> OpenScaledJpeg(const std::string& path, int scale, const TReaderOptions& options)
{
    TFilePointer file = OpenPictureFile(path);
    jpeg_read_shim_info info{};
    TShimPointer shim = ReadJpegHeader(file.get(), path, info);
    // Null is not a failure here: the file and shim are released, and OpenReducedPicture opens the
    // path again with the whole-size reader.
    if (info.color_space != JCS_GRAYSCALE && info.color_space != JCS_YCbCr && info.color_space != JCS_RGB)
        return nullptr;
    unsigned width = 0, height = 0;
    if (jpeg_read_shim_scale(shim.get(), static_cast<unsigned>(scale), &width, &height) != 0)
        RefuseJpeg(shim.get(), path);
    uint64_t libraryLimit = 0;
    if (options.Gate) {
        TReaderMemory m;
        m.Width = static_cast<int>(info.width);
        m.Height = static_cast<int>(info.height);
        m.Bytes = info.coefficient_bytes + info.row_bytes;  // the whole size's rows: an upper bound
        if (info.multi_scan) {
            m.Why = "a progressive JPEG is held whole, as its DCT coefficients";
            m.Remedy = "Saved as a baseline (sequential) JPEG it is read row by row";
        }
        // A limit of 0 is also what is passed when there is no gate. UINT64_MAX is turned into
        // that value, and a gate's answer of 0 is raised to 1 so that it is not taken for the same
        // thing.
        const uint64_t given = options.Gate(m);
        libraryLimit = given == UINT64_MAX ? 0 : std::max<uint64_t>(given, 1);
    }
    StartJpegDecode(shim.get(), path, false, libraryLimit, info.multi_scan != 0, options.Stop);
    return std::make_unique<TScaledJpeg>(path, std::move(file), std::move(shim), width, height, scale,
                                         info.multi_scan != 0);
}

// Rows of a source averaged by factor x factor squares as they are read.
class TReducedRows final : public TPictureReader {
public:
    // FReducer is built from FSource's size, so FSource must be declared before it. The callback
    // captures this, which ties the reducer to this object's address. It gets row numbers counted
    // over the whole picture: with FFirst 10, row 12 lands in the third row of the caller's
    // buffer.
    TReducedRows(std::unique_ptr<TPictureReader> source, int factor)
        : FSource(std::move(source)), FFactor(factor),
          FReducer(FSource->Width(), FSource->Height(), factor, [this](int row, const uint8_t* pixels) {
              std::copy_n(pixels, std::size_t{3} * static_cast<std::size_t>(FReducer.OutWidth()),
                          FOut + FStride * static_cast<std::size_t>(row - FFirst));
          })
    {
    }

    int Width() const override { return FReducer.OutWidth(); }
    int Height() const override { return FReducer.OutHeight(); }
    bool HoldsWholePicture() const override { return FSource->HoldsWholePicture(); }

    void ReadRows(uint8_t* out, std::size_t stride, int count) override
    {
        if (count < 0 || count > Height() - FNext || stride < std::size_t{3} * static_cast<std::size_t>(Width()))
            throw Exception("Reduced rows " + std::to_string(FNext) + " to " +
                            std::to_string(static_cast<int64_t>(FNext) + count - 1) + " asked for, of " +
                            std::to_string(Height()));
        if (count == 0)
            return;
        // The callback runs inside AddRows below and reads these three, so they must be set before
        // any row is fed.
        FOut = out;
        FStride = stride;
        FFirst = FNext;
        const std::size_t rowBytes = std::size_t{3} * static_cast<std::size_t>(FSource->Width());
        // At 4000 pixels a row takes 12000 bytes, which gives 87 rows a chunk. A row longer than
        // kChunkBytes would give 0 and the loop would not advance, hence the minimum of 1.
        const int chunkRows = static_cast<int>(std::clamp<std::size_t>(kChunkBytes / rowBytes, 1, 1 << 16));
        // The source rows under the reduced rows asked for, the last square
        // cut by the bottom edge.
        const int end = static_cast<int>(std::min<int64_t>(FSource->Height(), int64_t{FFirst + count} * FFactor));
        while (FSourceNext < end) {
            const int rows = std::min(chunkRows, end - FSourceNext);
            FChunk.resize(rowBytes * static_cast<std::size_t>(rows));
            FSource->ReadRows(FChunk.data(), rowBytes, rows);
            FReducer.AddRows(FChunk.data(), rowBytes, rows);
            FSourceNext += rows;
        }
        FNext += count;
    }

private:
    std::unique_ptr<TPictureReader> FSource;
    int FFactor;
    TRowReducer FReducer;
    std::vector<uint8_t> FChunk;
    int FSourceNext = 0;
    int FNext = 0;
    // Where the reducer's rows go during a ReadRows.
    uint8_t* FOut = nullptr;
    std::size_t FStride = 0;
    int FFirst = 0;
};

}  // namespace

// Gives 8 for 32, leaving 4 for averaging. It only clamps: the result is a power of two when
// factor is one, which OpenReducedPicture checks first.
int JpegScaleOf(int factor)
{
    return std::clamp(factor, 1, 8);
}

std::unique_ptr<TPictureReader> ReduceRows(std::unique_ptr<TPictureReader> source, int factor)
{
    // Nothing to average: the source itself is handed back, without a wrapper.
    if (factor <= 1)
        return source;
    return std::make_unique<TReducedRows>(std::move(source), factor);
}

std::unique_ptr<TPictureReader> OpenReducedPicture(const std::string& path, int factor, const TReaderOptions& options)
{
    // A power of two shares no bit with the number below it: 8 & 7 is 0, but 12 & 11 is 8. Zero
    // would pass that test, so the range is checked first.
    if (factor < 1 || factor > (1 << 24) || (factor & (factor - 1)) != 0)
        throw Exception("A picture is reduced by a power of two up to 2^24, not " + std::to_string(factor));
    switch (ReadablePictureFormat(path)) {
    case TPictureFormat::Jpeg:
        // Both numbers are powers of two, so factor / scale is exact. Rounding up twice matches
        // rounding up once: at factor 32, 1001 pixels become 126 and then 32, the same as 1001 /
        // 32 rounded up.
        if (const int scale = JpegScaleOf(factor); scale > 1)
            if (std::unique_ptr<TPictureReader> scaled = OpenScaledJpeg(path, scale, options))
                return ReduceRows(std::move(scaled), factor / scale);
        return ReduceRows(OpenJpegReader(path, options), factor);
    case TPictureFormat::Png:
        return ReduceRows(OpenPngReader(path, options), factor);
    case TPictureFormat::Tiff:
        return ReduceRows(OpenTiffReader(path, options), factor);
    case TPictureFormat::Bmp:
    case TPictureFormat::Other:  // refused by ReadablePictureFormat
        break;
    }
    throw EInvalidGraphic(PictureTitle(TPictureFormat::Bmp, path) + " is read at any place (OpenTileSource), not in order");
}

// The size given is the full one, before any reduction. It is set for a CMYK JPEG too, although
// the result is false, and left untouched for other formats. The colour test must stay the same as
// OpenScaledJpeg's.
bool ScaledJpegSize(const std::string& path, int& width, int& height)
{
    if (ReadablePictureFormat(path) != TPictureFormat::Jpeg)
        return false;
    TFilePointer file = OpenPictureFile(path);
    jpeg_read_shim_info info{};
    TShimPointer shim = ReadJpegHeader(file.get(), path, info);
    width = static_cast<int>(info.width);
    height = static_cast<int>(info.height);
    return info.color_space == JCS_GRAYSCALE || info.color_space == JCS_YCbCr || info.color_space == JCS_RGB;
}

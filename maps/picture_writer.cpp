/*
 * Writes a picture as PNG, TIFF or BMP, one row at a time. CreatePictureWriter picks the class;
 * its constructor takes over the file and writes or sets up the header, then WriteRows is called
 * from the top row down, and Finish must come last, once. Finish is where late write failures
 * surface, so a writer destroyed without it leaves a file that may be incomplete. Failures are
 * thrown as EStreamError with the path. Two helpers tell beforehand how much memory a writer needs
 * and whether a TIFF must take the 64-bit form.
 */
#include "maps/picture_writer.h"

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "maps/png_write_shim.h"
#include "platform/path_text.h"
#include "platform/error.h"
#include "platform/streams.h"

namespace {

// Only A to Z are changed, so the result does not depend on the locale and bytes of UTF-8 names
// pass through untouched.
std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool EndsWith(const std::string& text, const char* end)
{
    const std::size_t n = std::strlen(end);
    // The text must be longer than the ending, so a file named just ".png" has no format.
    return text.size() > n && text.compare(text.size() - n, n, end) == 0;
}

// The two buffers must not overlap: rgb[0] is written before bgr[0] is read.
void BgrToRgb(const uint8_t* bgr, uint8_t* rgb, std::size_t pixels)
{
    for (std::size_t i = 0; i < pixels; ++i, bgr += 3, rgb += 3) {
        rgb[0] = bgr[2];
        rgb[1] = bgr[1];
        rgb[2] = bgr[0];
    }
}

[[noreturn]] void WriteFailed(const std::string& path, const std::string& why)
{
    throw EStreamError("Stream write error \"" + path + "\". " + why);
}

struct TFileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

class TPngWriter final : public TPictureWriter {
public:
    TPngWriter(TFileHandle file, int width, int height)
        : FPath(file.Path()), FRow(static_cast<std::size_t>(width) * 3)
    {
        // After a successful fdopen the stream owns the descriptor, and the handle must release it
        // or it would be closed twice. If fdopen fails, the handle still owns it and closes it.
        FFile.reset(::fdopen(file.Descriptor(), "wb"));
        if (!FFile)
            throw EStreamError(SystemMessage("Cannot create file", FPath, errno));
        file.Release();  // the stream closes it now
        FShim = png_write_shim_create();
        if (!FShim)
            throw std::bad_alloc();
        // Level 1: a large map's export is bound by deflate; the higher levels
        // save a few percent at several times the time.
        if (png_write_shim_start(FShim, FFile.get(), static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1))
            Fail();
    }
    ~TPngWriter() override { png_write_shim_destroy(FShim); }

    void WriteRows(const uint8_t* rows, std::size_t stride, int count) override
    {
        for (int i = 0; i < count; ++i) {
            BgrToRgb(rows + static_cast<std::size_t>(i) * stride, FRow.data(), FRow.size() / 3);
            if (png_write_shim_row(FShim, FRow.data()))
                Fail();
        }
    }

    void Finish() override
    {
        if (png_write_shim_finish(FShim))
            Fail();
        // Released first, so the stream is not closed a second time by FFile. The error flag has
        // to be read before fclose, which ends the stream; fclose itself can fail when it writes
        // out the last buffered bytes.
        FILE* f = FFile.release();
        const bool bad = std::ferror(f) != 0;
        if (std::fclose(f) != 0 || bad)
            WriteFailed(FPath, std::strerror(errno ? errno : EIO));
    }

private:
    [[noreturn]] void Fail()
    {
        // libpng's write of a full disk ends in its own "Write Error".
        WriteFailed(FPath, std::ferror(FFile.get()) ? std::strerror(errno ? errno : EIO)
                                                    : std::string(png_write_shim_message(FShim)));
    }

    std::string FPath;
    std::unique_ptr<FILE, TFileCloser> FFile;
    png_write_shim* FShim = nullptr;
    std::vector<uint8_t> FRow;
};

struct TTiffErrors {
    std::string Text;
};

int RecordTiffError(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    auto* errors = static_cast<TTiffErrors*>(user);
    // The first message is kept, since later ones tend to be consequences of it. Text past 511
    // characters is cut by vsnprintf.
    if (errors->Text.empty())
        errors->Text = std::string(module ? module : "libtiff") + ": " + text;
    // A nonzero result tells libtiff that the message is dealt with, so it does not go on to the
    // global handler.
    return 1;
}

int IgnoreTiffWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

class TTiffWriter final : public TPictureWriter {
public:
    TTiffWriter(TFileHandle file, int width, int height)
        : FPath(file.Path()), FBig(NeedsBigTiff(width, height)), FRow(static_cast<std::size_t>(width) * 3)
    {
        // These two settings hold for the whole process, not just this writer. They silence
        // libtiff's default printing; the handlers in the options below serve this file alone.
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (!options)
            throw std::bad_alloc();
        // libtiff keeps the address of FErrors, so this object must stay where it is while FTiff
        // is open.
        TIFFOpenOptionsSetErrorHandlerExtR(options, RecordTiffError, &FErrors);
        TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreTiffWarning, nullptr);
        // "w8" asks for BigTIFF, "w" for the classic form with 32-bit offsets. The form is fixed
        // here, before any pixel is written, which is why it is worked out from the size in
        // advance.
        FTiff = TIFFFdOpenExt(file.Descriptor(), FPath.c_str(), FBig ? "w8" : "w", options);
        TIFFOpenOptionsFree(options);
        if (!FTiff)
            throw EStreamError("Cannot create file \"" + FPath + "\". " + FErrors.Text);
        file.Release();  // TIFFClose closes it now
        // Strips of about 1 MiB: a row of 3000 bytes gives 1048576 / 3000 = 349 rows. A row longer
        // than 1 MiB would give 0, so at least one is taken.
        const uint32_t rowsPerStrip =
            static_cast<uint32_t>(std::max<std::size_t>(1, (std::size_t{1} << 20) / FRow.size()));
        TIFFSetField(FTiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
        TIFFSetField(FTiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
        TIFFSetField(FTiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(FTiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(FTiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(FTiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(FTiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(FTiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    }
    ~TTiffWriter() override
    {
        if (FTiff)
            TIFFClose(FTiff);
    }

    bool Big() const override { return FBig; }

    void WriteRows(const uint8_t* rows, std::size_t stride, int count) override
    {
        for (int i = 0; i < count; ++i, ++FNext) {
            BgrToRgb(rows + static_cast<std::size_t>(i) * stride, FRow.data(), FRow.size() / 3);
            // FNext runs on across calls, so the caller may pass the rows in batches of any size.
            if (TIFFWriteScanline(FTiff, FRow.data(), FNext, 0) < 0)
                WriteFailed(FPath, FErrors.Text);
        }
    }

    void Finish() override
    {
        const bool flushed = TIFFFlush(FTiff) == 1;
        TIFFClose(FTiff);  // libtiff reports no failure of the close itself; the flush wrote everything
        // Keeps the destructor from closing the file again, also when the throw below is taken.
        FTiff = nullptr;
        if (!flushed)
            WriteFailed(FPath, FErrors.Text);
    }

private:
    std::string FPath;
    bool FBig;
    TTiffErrors FErrors;
    TIFF* FTiff = nullptr;
    std::vector<uint8_t> FRow;
    uint32_t FNext = 0;
};

// Bytes are set by shifting, so the file comes out little-endian on any machine: 54 becomes 36 00
// in hex.
void Le16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Le32(uint8_t* p, uint32_t v)
{
    Le16(p, v & 0xFFFF);
    Le16(p + 2, v >> 16);
}

// Bottom-up, as every reader takes it: each row is written at its place.
class TBmpWriter final : public TPictureWriter {
public:
    static constexpr uint32_t kHeader = 14 + 40;

    TBmpWriter(TFileHandle file, int width, int height)
        : FFile(std::move(file)), FHeight(height), FWidth(width),
          FRowBytes((static_cast<uint64_t>(width) * 3 + 3) / 4 * 4), FRow(static_cast<std::size_t>(FRowBytes), 0)
    {
        // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and are stored as 16.
        // The product is 64-bit, as a large picture passes 32 bits.
        const uint64_t image = FRowBytes * static_cast<uint64_t>(height);
        const uint64_t total = kHeader + image;
        uint8_t h[kHeader] = {'B', 'M'};
        // Sizes past 32 bits are written as 0, which an uncompressed BMP allows.
        Le32(h + 2, total > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(total));
        Le32(h + 10, kHeader);
        Le32(h + 14, 40);
        Le32(h + 18, static_cast<uint32_t>(width));
        // A positive height means that the bottom row is stored first. The fields not set here,
        // such as the compression, stay 0 from the initializer.
        Le32(h + 22, static_cast<uint32_t>(height));
        Le16(h + 26, 1);
        Le16(h + 28, 24);
        Le32(h + 34, image > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(image));
        Le32(h + 38, 2835);  // 72 dpi
        Le32(h + 42, 2835);
        FFile.Write(h, sizeof h);
    }

    void WriteRows(const uint8_t* rows, std::size_t stride, int count) override
    {
        for (int i = 0; i < count; ++i, ++FNext) {
            // Copies the pixels only; the padding at the end of FRow keeps the zeros it was
            // created with. BMP stores blue, green, red, so no swap is needed.
            std::memcpy(FRow.data(), rows + static_cast<std::size_t>(i) * stride, static_cast<std::size_t>(FWidth) * 3);
            // With 3 rows of 16 bytes, the first row goes to 54 + 2 * 16 = 86 and the last to 54.
            FFile.Seek(kHeader + static_cast<uint64_t>(FHeight - 1 - FNext) * FRowBytes);
            FFile.Write(FRow.data(), FRow.size());
        }
    }

    void Finish() override { FFile.Close(); }

private:
    TFileStream FFile;
    int FHeight, FWidth;
    uint64_t FRowBytes;
    std::vector<uint8_t> FRow;
    int FNext = 0;
};

}  // namespace

bool PictureFileFormatOf(const std::string& path, TPictureFileFormat& format)
{
    // The folder is cut off first, so "out/.png" is judged as ".png" and refused.
    const std::string name = Lower(path.substr(FolderOf(path).size()));
    if (EndsWith(name, ".png"))
        format = TPictureFileFormat::Png;
    else if (EndsWith(name, ".tif") || EndsWith(name, ".tiff"))
        format = TPictureFileFormat::Tiff;
    else if (EndsWith(name, ".bmp"))
        format = TPictureFileFormat::Bmp;
    else
        return false;
    return true;
}

uint64_t PictureWriterBytes(TPictureFileFormat format, int width)
{
    // The padded row plus one byte, for PNG's filter type. A width of 1000 gives 3001, so PNG
    // comes to 5 * 3001 + 524288 = 539293 bytes. A negative width counts as 0.
    const uint64_t row = (static_cast<uint64_t>(std::max(width, 0)) * 3 + 3) / 4 * 4 + 1;
    switch (format) {
    case TPictureFileFormat::Png:
        // Ours, and libpng's current, previous and two trial filter rows;
        // zlib's window, hash and pending output.
        return 5 * row + (uint64_t{512} << 10);
    case TPictureFileFormat::Tiff:
        // Ours, and libtiff's strip of about 1 MiB, one row at least.
        return row + std::max(row, uint64_t{1} << 20) + (uint64_t{64} << 10);
    case TPictureFileFormat::Bmp:
        break;
    }
    return row;
}

bool NeedsBigTiff(int width, int height)
{
    // 37000 x 37000 pixels take 4107000000 bytes and stay below the limit of 4227858431; 40000 x
    // 40000 take 4800000000 and need BigTIFF.
    const uint64_t pixels = static_cast<uint64_t>(width) * 3 * static_cast<uint64_t>(height);
    // The strip tables (two 4-byte entries a strip) and tags stay far below
    // the margin.
    return pixels > 0xFFFFFFFFull - (uint64_t{64} << 20);
}

std::unique_ptr<TPictureWriter> CreatePictureWriter(TPictureFileFormat format, TFileHandle file, int width,
                                                    int height)
{
    switch (format) {
    case TPictureFileFormat::Png:
        return std::make_unique<TPngWriter>(std::move(file), width, height);
    case TPictureFileFormat::Tiff:
        return std::make_unique<TTiffWriter>(std::move(file), width, height);
    case TPictureFileFormat::Bmp:
        break;
    }
    return std::make_unique<TBmpWriter>(std::move(file), width, height);
}

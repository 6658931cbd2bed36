// PNG pictures through libpng, row by row. An interlaced (Adam7) picture
// stores each row in seven passes, so it is decoded whole at opening and
// held at its own packed depth (a 1-bit picture takes an eighth of a byte a
// pixel, RGB 8-bit three bytes); rows are converted on the way out.
#include <png.h>
#include <sys/stat.h>

#include <cstring>
#include <new>
#include <vector>

#include "pictures/picture_reader.h"
#include "pictures/pixel_convert.h"
#include "pictures/png_read_shim.h"
#include "pictures/reader_support.h"
#include "platform/error.h"

namespace {

constexpr TPictureFormat kPng = TPictureFormat::Png;

// Rows of an interlaced pass decoded between two looks at the stop: the
// widest picture's rows take a few milliseconds each.
constexpr int kRowsBetweenStopLooks = 16;

struct TShimDeleter {
    void operator()(png_read_shim* shim) const { png_read_shim_destroy(shim); }
};
using TShimPointer = std::unique_ptr<png_read_shim, TShimDeleter>;

TSampleLayout LayoutOf(const png_shim_info& info)
{
    TSampleLayout layout;
    layout.Bits = info.bit_depth;
    layout.SamplesPerPixel = info.channels;
    layout.BigEndian = true;
    switch (info.color_type) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        layout.Kind = TColorKind::Grey;
        break;
    case PNG_COLOR_TYPE_PALETTE:
        layout.Kind = TColorKind::Palette;
        for (int i = 0; i < info.palette_size; ++i) {
            TPaletteColor c;
            c.Red = info.palette[3 * i];
            c.Green = info.palette[3 * i + 1];
            c.Blue = info.palette[3 * i + 2];
            c.Alpha = i < info.trans_count ? info.trans_alpha[i] : 255;
            layout.Palette.push_back(c);
        }
        break;
    default:
        layout.Kind = TColorKind::Rgb;
        break;
    }
    layout.HasAlpha = (info.color_type & PNG_COLOR_MASK_ALPHA) != 0;
    if (info.has_trans_color && !layout.HasAlpha && layout.Kind != TColorKind::Palette) {
        layout.HasTransparentColor = true;
        if (layout.Kind == TColorKind::Grey) {
            layout.TransparentColor[0] = info.trans_gray;
        } else {
            layout.TransparentColor[0] = info.trans_red;
            layout.TransparentColor[1] = info.trans_green;
            layout.TransparentColor[2] = info.trans_blue;
        }
    }
    return layout;
}

class TPngReader final : public TPictureReaderBase {
public:
    TPngReader(const std::string& path, TFilePointer file, TShimPointer shim, const png_shim_info& info)
        : TPictureReaderBase(kPng, path, static_cast<int>(info.width), static_cast<int>(info.height)),
          FFile(std::move(file)), FShim(std::move(shim)), FConverter(LayoutOf(info), Width()),
          FRowBytes(info.rowbytes)
    {
        if (FConverter.InputRowBytes() != FRowBytes)
            ThrowInvalidPicture(kPng, path, "libpng gives rows of " + std::to_string(FRowBytes) + " bytes, not " +
                                                std::to_string(FConverter.InputRowBytes()));
    }

    // Our row and libpng's two (the row being unfiltered and the one above
    // it), its inflate window; an interlaced picture whole besides.
    TReaderMemory Memory(bool interlaced) const
    {
        TReaderMemory m;
        m.Width = Width();
        m.Height = Height();
        m.Bytes = 3 * (static_cast<uint64_t>(FRowBytes) + 64) + (uint64_t{64} << 10);
        if (interlaced) {
            m.Bytes += static_cast<uint64_t>(FRowBytes) * static_cast<uint64_t>(Height());
            m.Why = "an interlaced PNG is held whole";
            m.Remedy = "Saved without interlacing it is read row by row";
        }
        return m;
    }

    // Decodes an interlaced picture whole (its rows come in seven passes),
    // asking `stop` between rows.
    void DecodeInterlaced(int passes, const TStopQuery& stop);

    bool HoldsWholePicture() const override { return FInterlaced; }

protected:
    void Decode(uint8_t* out, std::size_t stride, int first, int count) override
    {
        if (!FInterlaced && FRows.empty()) {  // buffers come with the first read, libpng's too
            FRows.resize(FRowBytes);
            if (png_read_shim_start(FShim.get()) != 0)
                FailAt(first, LibraryMessage());
        }
        for (int i = 0; i < count; ++i) {
            const uint8_t* stored;
            if (FInterlaced) {
                stored = FRows.data() + FRowBytes * static_cast<std::size_t>(first + i);
            } else {
                if (png_read_shim_row(FShim.get(), FRows.data()) != 0)
                    FailAt(first + i, LibraryMessage());
                stored = FRows.data();
            }
            FConverter.Convert(stored, out + stride * static_cast<std::size_t>(i));
        }
        if (FInterlaced && first + count == Height())
            std::vector<uint8_t>().swap(FRows);  // done: the memory goes back at once
    }

private:
    std::string LibraryMessage() const
    {
        // libpng says "Read Error" when stdio has no more bytes.
        if (std::feof(FFile.get()))
            return "the file ends before the picture's data does";
        if (png_read_shim_out_of_memory(FShim.get()))
            throw std::bad_alloc();
        return png_read_shim_message(FShim.get());
    }

    TFilePointer FFile;
    TShimPointer FShim;
    TPixelConverter FConverter;
    std::size_t FRowBytes;
    bool FInterlaced = false;
    std::vector<uint8_t> FRows;  // one row, or every row of an interlaced picture
};

// Our own loop asks libpng for each row of each pass, so the stop is looked
// at here, between rows, with no library frame in between.
void TPngReader::DecodeInterlaced(int passes, const TStopQuery& stop)
{
    FInterlaced = true;
    const std::size_t bytes = CheckedProduct(kPng, Path(), FRowBytes, static_cast<uint64_t>(Height()),
                                             "an interlaced picture, which must be held whole");
    FRows.resize(bytes);
    if (png_read_shim_start(FShim.get()) != 0)
        ThrowInvalidPicture(kPng, Path(), LibraryMessage());
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < Height(); ++y) {
            if (stop && y % kRowsBetweenStopLooks == 0 && stop())
                throw EPictureStopped(PictureTitle(kPng, Path()) + " was being decoded whole when the run was stopped");
            if (png_read_shim_row(FShim.get(), FRows.data() + FRowBytes * static_cast<std::size_t>(y)) != 0)
                ThrowInvalidPicture(kPng, Path(),
                                    LibraryMessage() + " (interlaced pass " + std::to_string(pass + 1) +
                                        " of " + std::to_string(passes) + ", row " + std::to_string(y) + ")");
        }
}

// Deflate gives at most 1032 bytes for one (a length of 258 in two one-bit
// codes), so a file can only hold so many rows; a header that claims more
// would otherwise have rows allocated for data that cannot come.
void CheckDataCanFill(const std::string& path, std::FILE* file, const png_shim_info& info, std::size_t rowBytes)
{
    struct stat status {};
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode))
        return;
    constexpr uint64_t kMaxInflate = 1032;
    const uint64_t fileBytes = static_cast<uint64_t>(status.st_size);
    // Every row's bytes, less one for the rounding of the interlaced passes.
    const uint64_t rowData = rowBytes > 1 ? rowBytes - 1 : 0;
    uint64_t least = 0, most = 0;
    if (__builtin_mul_overflow(rowData, static_cast<uint64_t>(info.height), &least) ||
        __builtin_mul_overflow(fileBytes + 1, kMaxInflate, &most) || least > most)
        ThrowInvalidPicture(kPng, path,
                            "its " + std::to_string(fileBytes) + " bytes cannot hold the " +
                                std::to_string(info.width) + " x " + std::to_string(info.height) +
                                " pixels its header claims (at most " + std::to_string(kMaxInflate) +
                                " bytes of pixels come from one byte of the file)");
}

}  // namespace

std::unique_ptr<TPictureReader> OpenPngReader(const std::string& path, const TReaderOptions& options)
{
    TFilePointer file = OpenPictureFile(path);
    TShimPointer shim(png_read_shim_create());
    if (!shim)
        throw std::bad_alloc();
    png_shim_info info;
    if (png_read_shim_header(shim.get(), file.get(), &info) != 0) {
        if (std::feof(file.get()))
            ThrowInvalidPicture(kPng, path, "the file ends before the picture's data begins");
        if (png_read_shim_out_of_memory(shim.get()))
            throw std::bad_alloc();
        ThrowInvalidPicture(kPng, path, png_read_shim_message(shim.get()));
    }
    CheckPictureSides(kPng, path, info.width, info.height);
    const std::size_t rowBytes = PackedBytes(kPng, path, info.width, info.channels, info.bit_depth);
    CheckDataCanFill(path, file.get(), info, rowBytes);
    auto reader = std::make_unique<TPngReader>(path, std::move(file), std::move(shim), info);
    if (options.Gate)
        options.Gate(reader->Memory(info.interlaced != 0));
    if (info.interlaced)
        reader->DecodeInterlaced(info.passes, options.Stop);
    return reader;
}

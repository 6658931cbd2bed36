// PNG pictures through libpng, row by row. An interlaced (Adam7) picture
// stores each row in seven passes, so it is decoded whole at opening and
// held at its own packed depth (a 1-bit picture takes an eighth of a byte a
// pixel, RGB 8-bit three bytes); rows are converted on the way out.
#include <png.h>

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
    TPngReader(const std::string& path, TFilePointer file, TShimPointer shim, const png_shim_info& info,
               const TStopQuery& stop)
        : TPictureReaderBase(kPng, path, static_cast<int>(info.width), static_cast<int>(info.height)),
          FFile(std::move(file)), FShim(std::move(shim)), FConverter(LayoutOf(info), Width()),
          FRowBytes(info.rowbytes)
    {
        if (FConverter.InputRowBytes() != FRowBytes)
            ThrowInvalidPicture(kPng, path, "libpng gives rows of " + std::to_string(FRowBytes) + " bytes, not " +
                                                std::to_string(FConverter.InputRowBytes()));
        if (info.interlaced)
            DecodeInterlaced(info.passes, stop);
    }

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
        return png_read_shim_message(FShim.get());
    }

    // Our own loop asks libpng for each row of each pass, so the stop is
    // looked at here, between rows, with no library frame in between.
    void DecodeInterlaced(int passes, const TStopQuery& stop)
    {
        FInterlaced = true;
        const std::size_t bytes = CheckedProduct(kPng, Path(), FRowBytes, static_cast<uint64_t>(Height()),
                                                 "an interlaced picture, which must be held whole");
        try {
            FRows.resize(bytes);
        } catch (const std::bad_alloc&) {
            ThrowUnsupportedPicture(kPng, Path(),
                                    "is interlaced and must be held whole, but its " + std::to_string(bytes) +
                                        " bytes do not fit in memory");
        }
        if (png_read_shim_start(FShim.get()) != 0)
            ThrowInvalidPicture(kPng, Path(), LibraryMessage());
        for (int pass = 0; pass < passes; ++pass)
            for (int y = 0; y < Height(); ++y) {
                if (stop && y % kRowsBetweenStopLooks == 0 && stop())
                    throw EPictureStopped(PictureTitle(kPng, Path()) +
                                          " was being decoded whole when the run was stopped");
                if (png_read_shim_row(FShim.get(), FRows.data() + FRowBytes * static_cast<std::size_t>(y)) != 0)
                    ThrowInvalidPicture(kPng, Path(),
                                        LibraryMessage() + " (interlaced pass " + std::to_string(pass + 1) +
                                            " of " + std::to_string(passes) + ", row " + std::to_string(y) + ")");
            }
    }

    TFilePointer FFile;
    TShimPointer FShim;
    TPixelConverter FConverter;
    std::size_t FRowBytes;
    bool FInterlaced = false;
    std::vector<uint8_t> FRows;  // one row, or every row of an interlaced picture
};

}  // namespace

std::unique_ptr<TPictureReader> OpenPngReader(const std::string& path, const TStopQuery& stop)
{
    TFilePointer file = OpenPictureFile(path);
    TShimPointer shim(png_read_shim_create());
    if (!shim)
        throw std::bad_alloc();
    png_shim_info info;
    if (png_read_shim_header(shim.get(), file.get(), &info) != 0) {
        if (std::feof(file.get()))
            ThrowInvalidPicture(kPng, path, "the file ends before the picture's data begins");
        ThrowInvalidPicture(kPng, path, png_read_shim_message(shim.get()));
    }
    CheckPictureSides(kPng, path, info.width, info.height);
    PackedBytes(kPng, path, info.width, info.channels, info.bit_depth);  // checks the row's size
    return std::make_unique<TPngReader>(path, std::move(file), std::move(shim), info, stop);
}

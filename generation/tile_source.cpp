#include "generation/tile_source.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pictures/bmp.h"
#include "pictures/bmp_rle.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/streams.h"

void TTileSource::CopyRect(int left, int top, TBitmap& tile) const
{
    const int right = std::min(Width(), left + tile.Width());
    const int bottom = std::min(Height(), top + tile.Height());
    if (left < 0 || top < 0 || left >= right || top >= bottom)
        return;
    ReadRect(left, top, right - left, bottom - top, tile.Data(), tile.Stride());
}

void TBitmapTileSource::ReadRect(int left, int top, int width, int height, uint8_t* out, std::size_t stride) const
{
    for (int y = 0; y < height; ++y)
        std::memcpy(out + stride * static_cast<std::size_t>(y), FPicture.Row(top + y) + std::size_t{3} * left,
                    std::size_t{3} * width);
}

namespace {

// A BMP file read piecewise while a run goes on. Reads use pread, not a
// mapping: a file truncated under a mapping would kill the process with
// SIGBUS, and mapped pages count as the process's memory.
class TBmpFileSourceBase : public TTileSource {
public:
    TBmpFileSourceBase(std::unique_ptr<TFileReader> file, TBmpHeader header)
        : FFile(std::move(file)), FHeader(std::move(header)), FOpened(FFile->Status())
    {
    }

    int Width() const override { return FHeader.Width; }
    int Height() const override { return FHeader.Height; }
    const TBmpHeader& Header() const { return FHeader; }

    [[noreturn]] void Changed() const
    {
        throw EStreamError("The source picture \"" + FFile->Path() + "\" changed during the run");
    }

    void CheckUnchanged() const
    {
        if (FFile->ChangedSince(FOpened))
            Changed();
    }

    void ReadAt(uint64_t offset, uint8_t* data, std::size_t count) const
    {
        if (FFile->ReadUpTo(offset, data, count) < count)
            Changed();
    }

protected:
    std::unique_ptr<TFileReader> FFile;
    TBmpHeader FHeader;
    TFileStatus FOpened {};  // size and times when opened
};

// Reads rectangles straight out of an uncompressed BMP file, one read per
// picture row of the rectangle.
class TBmpFileSource final : public TBmpFileSourceBase {
public:
    using TBmpFileSourceBase::TBmpFileSourceBase;

    void ReadRect(int left, int top, int width, int height, uint8_t* out, std::size_t stride) const override
    {
        const int right = left + width;
        const uint64_t bitsBefore = static_cast<uint64_t>(left) * static_cast<uint64_t>(FHeader.BitCount);
        // At 1 and 4 bits a pixel a rectangle may start inside a byte: read
        // from that byte on, so that a crop far to the right costs no more
        // than one near the left.
        const bool aligned = bitsBefore % 8 == 0;
        const uint64_t firstByte = bitsBefore / 8;
        const int firstPixel = static_cast<int>(firstByte * 8 / static_cast<uint64_t>(FHeader.BitCount));
        TBmpHeader segment = FHeader;  // the row converter works on Width pixels
        segment.Width = right - firstPixel;
        const std::size_t bytes =
            static_cast<std::size_t>((static_cast<uint64_t>(segment.Width) * FHeader.BitCount + 7) / 8);
        const bool direct = FHeader.BitCount == 24 && FHeader.Compression == kBmpRgb && aligned;
        std::vector<uint8_t> stored(direct ? 0 : bytes + 4);
        std::vector<uint8_t> bgr(direct ? 0 : static_cast<std::size_t>(segment.Width) * 3);
        for (int y = top; y < top + height; ++y) {
            const uint64_t storedRow =
                FHeader.TopDown ? static_cast<uint64_t>(y) : static_cast<uint64_t>(FHeader.Height - 1 - y);
            const uint64_t at = FHeader.PixelOffset + storedRow * FHeader.RowStride + firstByte;
            uint8_t* row = out + stride * static_cast<std::size_t>(y - top);
            if (direct) {  // the file already holds blue, green, red
                ReadAt(at, row, bytes);
                continue;
            }
            ReadAt(at, stored.data(), bytes);
            ConvertBmpRow(segment, stored.data(), bgr.data());
            std::memcpy(row, bgr.data() + static_cast<std::size_t>(left - firstPixel) * 3,
                        static_cast<std::size_t>(width) * 3);
        }
        CheckUnchanged();
    }
};

// A run-length stream read from the file through a buffer of its own.
class TRleFileInput final : public TRleInput {
public:
    explicit TRleFileInput(const TBmpFileSourceBase& file) : FFile(file) {}

    const uint8_t* Bytes(uint64_t offset, std::size_t count) override
    {
        if (offset < FStart || offset + count > FStart + FHave) {
            // A rectangle often needs only a few bytes of a row (a strip of
            // a wide picture): read little at first, more as the reads go on.
            FRead = offset >= FStart && offset <= FStart + FHave + kFirstRead ? std::min(FRead * 2, kBufferBytes)
                                                                                : kFirstRead;
            const uint64_t left = FFile.Header().PixelBytes - offset;
            FHave = static_cast<std::size_t>(std::min<uint64_t>(FRead, left));
            if (FBuffer.size() < FHave)
                FBuffer.resize(FRead);
            if (FHave < count)  // the header's PixelBytes promised them
                FFile.Changed();
            FFile.ReadAt(FFile.Header().PixelOffset + offset, FBuffer.data(), FHave);
            FStart = offset;
        }
        return FBuffer.data() + (offset - FStart);
    }

private:
    static constexpr std::size_t kBufferBytes = 64 * 1024;
    static constexpr std::size_t kFirstRead = 2 * 1024;
    static_assert(kFirstRead >= kRleMaxRead);
    const TBmpFileSourceBase& FFile;
    std::vector<uint8_t> FBuffer;
    uint64_t FStart = 0;
    std::size_t FHave = 0;
    std::size_t FRead = kFirstRead;
};

// Reads rectangles out of a run-length encoded BMP file: the stream is
// checked and indexed once, and each rectangle is decoded from the index.
class TRleFileSource final : public TBmpFileSourceBase {
public:
    TRleFileSource(std::unique_ptr<TFileReader> file, TBmpHeader header)
        : TBmpFileSourceBase(std::move(file), std::move(header)), FIndex(Index())
    {
    }

    void ReadRect(int left, int top, int width, int height, uint8_t* out, std::size_t stride) const override
    {
        TRleFileInput input(*this);
        try {
            FIndex.ReadRect(FHeader, input, left, top, width, height, out, stride);
        } catch (const EInvalidGraphic&) {  // it passed the check when opened
            Changed();
        }
        CheckUnchanged();
    }

private:
    TRleIndex Index() const
    {
        TRleFileInput input(*this);
        return TRleIndex(FHeader, input);
    }

    TRleIndex FIndex;
};

}  // namespace

namespace {

std::unique_ptr<TTileSource> OpenBmp(std::unique_ptr<TFileReader> file)
{
    const uint64_t size = file->Size();
    std::vector<uint8_t> head(kBmpHeaderMaxBytes);
    head.resize(file->ReadUpTo(0, head.data(), head.size()));
    TBmpHeader header = ParseBmpHeader(head.data(), head.size(), size);
    if (header.IsRle())
        return std::make_unique<TRleFileSource>(std::move(file), std::move(header));
    return std::make_unique<TBmpFileSource>(std::move(file), std::move(header));
}

}  // namespace

std::unique_ptr<TTileSource> OpenTileSource(const std::string& path)
{
    auto file = std::make_unique<TFileReader>(path);
    try {
        return OpenBmp(std::move(file));
    } catch (const EInvalidGraphic&) {
        throw EInvalidGraphic(std::string(kBmpInvalid) + ": " + path);
    }
}

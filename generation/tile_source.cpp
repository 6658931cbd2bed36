#include "generation/tile_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <map>
#include <mutex>
#include <vector>

#include "platform/bmp.h"
#include "platform/error.h"
#include "platform/streams.h"

namespace {

// Cuts tiles from an uncompressed BMP file without holding the picture in
// memory: the strip being cut and the next one, read ahead on a thread of its
// own. Reads use pread, not a mapping: a file truncated under a mapping would
// kill the process with SIGBUS, and mapped pages count as the process's memory.
class TBmpFileSource final : public TTileSource {
    // A strip's pixels: blue, green, red, rows top to bottom. Buffers go back
    // to a pool when the last cutter lets go, so strips after the first few
    // cost no fresh memory.
    struct TStrip {
        uint8_t* Pixels;
        std::size_t Stride;
        const uint8_t* Row(int y) const { return Pixels + Stride * static_cast<std::size_t>(y); }
    };

public:
    // Strips of whole tile columns are read at once: a BMP holds its picture
    // row by row, so cutting one tile at a time would cost one read per tile
    // row. A strip of several tile columns turns that into one read per picture
    // row for several tiles, while memory stays bounded by the strip size.
    TBmpFileSource(std::unique_ptr<TFileReader> file, TBmpHeader header, int tileWidth, uint64_t stripBytes)
        : FFile(std::move(file)), FHeader(std::move(header)), FOpened(FFile->Status())
    {
        const uint64_t column = static_cast<uint64_t>(tileWidth) * 3 * static_cast<uint64_t>(FHeader.Height);
        const uint64_t columns = (static_cast<uint64_t>(FHeader.Width) + tileWidth - 1) / tileWidth;
        FStripColumns = static_cast<int>(std::clamp<uint64_t>(stripBytes / std::max<uint64_t>(column, 1), 1,
                                                              std::max<uint64_t>(columns, 1)));
        FStripWidth = FStripColumns * tileWidth;
        FStripBytes = static_cast<std::size_t>(std::min(FStripWidth, FHeader.Width)) * 3 *
                      static_cast<std::size_t>(FHeader.Height);
    }

    ~TBmpFileSource() override
    {
        std::map<int, TStripFuture> strips;
        {
            std::lock_guard lock(FMutex);
            strips.swap(FStrips);
        }
        strips.clear();  // waits for a read still running; its buffer returns to the pool
    }

    int Width() const override { return FHeader.Width; }
    int Height() const override { return FHeader.Height; }

    void CopyRect(int left, int top, TBitmap& tile) const override
    {
        const int right = std::min(FHeader.Width, left + tile.Width());
        const int bottom = std::min(FHeader.Height, top + tile.Height());
        if (left >= right || top >= bottom || left < 0 || top < 0)
            return;
        const int index = left / FStripWidth;
        if ((right - 1) / FStripWidth != index)
            throw Exception("Tile at " + std::to_string(left) + " crosses a strip of \"" + FFile->Path() + "\"");
        const std::shared_ptr<const TStrip> strip = Strip(index);
        const int x0 = left - index * FStripWidth;
        for (int y = top; y < bottom; ++y)
            std::copy_n(strip->Row(y) + static_cast<std::size_t>(x0) * 3, static_cast<std::size_t>(right - left) * 3,
                        tile.Row(y - top));
    }

private:
    using TStripFuture = std::shared_future<std::shared_ptr<const TStrip>>;

    // The strip, reading it if needed, and starting to read the next one.
    std::shared_ptr<const TStrip> Strip(int index) const
    {
        TStripFuture wanted;
        std::vector<TStripFuture> done;  // released after the lock: a release may free a buffer
        {
            std::lock_guard lock(FMutex);
            const int strips = (FHeader.Width + FStripWidth - 1) / FStripWidth;
            for (int i = index; i <= std::min(index + 1, strips - 1); ++i)
                if (!FStrips.count(i))
                    FStrips[i] = std::async(std::launch::async, [this, i] { return ReadStrip(i); }).share();
            // Tiles come column by column: earlier strips are done with once
            // this one is asked for (a cutter still using one keeps it alive).
            while (!FStrips.empty() && FStrips.begin()->first < index) {
                done.push_back(std::move(FStrips.begin()->second));
                FStrips.erase(FStrips.begin());
            }
            wanted = FStrips[index];
        }
        return wanted.get();
    }

    // A strip buffer from the pool, given back when the strip is released.
    std::shared_ptr<TStrip> NewStrip(int width) const
    {
        std::unique_ptr<uint8_t[]> buffer;
        {
            std::lock_guard lock(FPoolMutex);
            if (!FFreeBuffers.empty()) {
                buffer = std::move(FFreeBuffers.back());
                FFreeBuffers.pop_back();
            }
        }
        if (!buffer)
            buffer.reset(new uint8_t[FStripBytes]);  // every byte is read into before use
        auto* strip = new TStrip{buffer.release(), static_cast<std::size_t>(width) * 3};
        return std::shared_ptr<TStrip>(strip, [this](TStrip* done) {
            std::unique_ptr<uint8_t[]> back(done->Pixels);
            delete done;
            std::lock_guard lock(FPoolMutex);
            FFreeBuffers.push_back(std::move(back));
        });
    }

    std::shared_ptr<const TStrip> ReadStrip(int index) const
    {
        CheckUnchanged();
        const int left = index * FStripWidth;
        const int right = std::min(FHeader.Width, left + FStripWidth);
        std::shared_ptr<TStrip> strip = NewStrip(right - left);
        auto row = [&](int y) { return strip->Pixels + strip->Stride * static_cast<std::size_t>(y); };
        const uint64_t bitsBefore = static_cast<uint64_t>(left) * static_cast<uint64_t>(FHeader.BitCount);
        // Offered tile sizes keep strips byte-aligned; otherwise read whole rows.
        const bool aligned = bitsBefore % 8 == 0;
        const int firstPixel = aligned ? left : 0;
        const uint64_t firstByte = aligned ? bitsBefore / 8 : 0;
        TBmpHeader segment = FHeader;  // the row converter works on Width pixels
        segment.Width = right - firstPixel;
        const std::size_t bytes =
            static_cast<std::size_t>((static_cast<uint64_t>(segment.Width) * FHeader.BitCount + 7) / 8);
        const bool direct = FHeader.BitCount == 24 && FHeader.Compression == kBmpRgb && aligned;
        // Reading is mostly copying out of the page cache: two threads share
        // the rows so that it keeps pace with the encoders.
        auto readRows = [&](int from, int to) {
            std::vector<uint8_t> stored(direct ? 0 : bytes + 4);
            std::vector<uint8_t> bgr(direct ? 0 : static_cast<std::size_t>(segment.Width) * 3);
            for (int y = from; y < to; ++y) {
                const uint64_t storedRow = FHeader.TopDown ? static_cast<uint64_t>(y)
                                                           : static_cast<uint64_t>(FHeader.Height - 1 - y);
                const uint64_t at = FHeader.PixelOffset + storedRow * FHeader.RowStride + firstByte;
                if (direct) {  // the file already holds blue, green, red
                    ReadAt(at, row(y), bytes);
                    continue;
                }
                ReadAt(at, stored.data(), bytes);
                ConvertBmpRow(segment, stored.data(), bgr.data());
                std::copy_n(bgr.data() + static_cast<std::size_t>(left - firstPixel) * 3,
                            static_cast<std::size_t>(right - left) * 3, row(y));
            }
        };
        const int half = FHeader.Height / 2;
        auto lower = std::async(std::launch::async, readRows, half, FHeader.Height);
        readRows(0, half);
        lower.get();
        CheckUnchanged();
        return strip;
    }

    [[noreturn]] void Changed() const
    {
        throw EStreamError("The source picture \"" + FFile->Path() + "\" changed during the run");
    }

    void CheckUnchanged() const
    {
        const struct stat now = FFile->Status();
        if (now.st_size != FOpened.st_size || now.st_mtim.tv_sec != FOpened.st_mtim.tv_sec ||
            now.st_mtim.tv_nsec != FOpened.st_mtim.tv_nsec)
            Changed();
    }

    void ReadAt(uint64_t offset, uint8_t* data, std::size_t count) const
    {
        if (FFile->ReadUpTo(offset, data, count) < count)
            Changed();
    }

    std::unique_ptr<TFileReader> FFile;
    TBmpHeader FHeader;
    struct stat FOpened;  // size and time when opened
    int FStripColumns = 1;
    int FStripWidth = 1;
    std::size_t FStripBytes = 0;
    mutable std::mutex FMutex;
    mutable std::map<int, TStripFuture> FStrips;
    mutable std::mutex FPoolMutex;
    mutable std::vector<std::unique_ptr<uint8_t[]>> FFreeBuffers;
};

}  // namespace

std::unique_ptr<TTileSource> OpenTileSource(const std::string& path, int tileWidth, uint64_t stripBytes)
{
    auto file = std::make_unique<TFileReader>(path);
    const uint64_t size = file->Size();
    std::vector<uint8_t> head(kBmpHeaderMaxBytes);
    head.resize(file->ReadUpTo(0, head.data(), head.size()));
    TBmpHeader header;
    try {
        header = ParseBmpHeader(head.data(), head.size(), size);
    } catch (const EInvalidGraphic&) {
        throw EInvalidGraphic("Bitmap image is not valid: " + path);
    }
    if (!header.IsRle())
        return std::make_unique<TBmpFileSource>(std::move(file), std::move(header), tileWidth, stripBytes);
    return std::make_unique<TBitmapTileSource>(LoadBmpFile(path));  // RLE: decoded whole
}

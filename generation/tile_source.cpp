#include "generation/tile_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/bmp.h"
#include "platform/error.h"

namespace {

// Cuts tiles straight from an uncompressed BMP file, row segment by row
// segment, so that the picture is never held in memory. Reads use pread, not
// a mapping: a file truncated under a mapping would kill the process.
class TBmpFileSource final : public TTileSource {
public:
    TBmpFileSource(std::string path, int fd, TBmpHeader header, const struct stat& st)
        : FPath(std::move(path)), FFd(fd), FHeader(std::move(header)), FSize(st.st_size), FModified(st.st_mtim)
    {
    }
    ~TBmpFileSource() override { ::close(FFd); }

    int Width() const override { return FHeader.Width; }
    int Height() const override { return FHeader.Height; }

    void CopyRect(int left, int top, TBitmap& tile) const override
    {
        CheckUnchanged();
        const int right = std::min(FHeader.Width, left + tile.Width());
        const int bottom = std::min(FHeader.Height, top + tile.Height());
        if (left >= right || top >= bottom)
            return;
        const uint64_t bitsBefore = static_cast<uint64_t>(left) * static_cast<uint64_t>(FHeader.BitCount);
        // Offered tile sizes keep segments byte-aligned; otherwise read whole rows.
        const bool aligned = bitsBefore % 8 == 0;
        const int firstPixel = aligned ? left : 0;
        const uint64_t firstByte = aligned ? bitsBefore / 8 : 0;
        TBmpHeader segment = FHeader;  // the row converter works on Width pixels
        segment.Width = right - firstPixel;
        const std::size_t bytes =
            static_cast<std::size_t>((static_cast<uint64_t>(segment.Width) * FHeader.BitCount + 7) / 8);
        std::vector<uint8_t> stored(bytes + 4);
        std::vector<uint8_t> bgr(static_cast<std::size_t>(segment.Width) * 3);
        for (int y = top; y < bottom; ++y) {
            const uint64_t storedRow = FHeader.TopDown ? static_cast<uint64_t>(y)
                                                       : static_cast<uint64_t>(FHeader.Height - 1 - y);
            ReadAt(FHeader.PixelOffset + storedRow * FHeader.RowStride + firstByte, stored.data(), bytes);
            ConvertBmpRow(segment, stored.data(), bgr.data());
            std::copy_n(bgr.data() + static_cast<std::size_t>(left - firstPixel) * 3,
                        static_cast<std::size_t>(right - left) * 3, tile.Row(y - top));
        }
    }

private:
    [[noreturn]] void Changed() const
    {
        throw EStreamError("The source picture \"" + FPath + "\" changed during the run");
    }

    void CheckUnchanged() const
    {
        struct stat st {};
        if (::fstat(FFd, &st) != 0 || st.st_size != FSize || st.st_mtim.tv_sec != FModified.tv_sec ||
            st.st_mtim.tv_nsec != FModified.tv_nsec)
            Changed();
    }

    void ReadAt(uint64_t offset, uint8_t* data, std::size_t count) const
    {
        while (count > 0) {
            const ssize_t n = ::pread(FFd, data, count, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw EStreamError(SystemMessage("Cannot read file", FPath, errno));
            if (n == 0)
                Changed();
            data += n;
            offset += static_cast<uint64_t>(n);
            count -= static_cast<std::size_t>(n);
        }
    }

    std::string FPath;
    int FFd;
    TBmpHeader FHeader;
    off_t FSize;
    struct timespec FModified;
};

}  // namespace

std::unique_ptr<TTileSource> OpenTileSource(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EStreamError(SystemMessage("Cannot open file", path, errno));
    struct stat st {};
    std::vector<uint8_t> head(kBmpHeaderMaxBytes);
    ssize_t got = 0;
    if (::fstat(fd, &st) != 0 || (got = ::pread(fd, head.data(), head.size(), 0)) < 0) {
        const int err = errno;
        ::close(fd);
        throw EStreamError(SystemMessage("Cannot read file", path, err));
    }
    TBmpHeader header;
    try {
        header = ParseBmpHeader(head.data(), static_cast<std::size_t>(got), static_cast<uint64_t>(st.st_size));
    } catch (const EInvalidGraphic&) {
        ::close(fd);
        throw EInvalidGraphic("Bitmap image is not valid: " + path);
    }
    if (!header.IsRle())
        return std::make_unique<TBmpFileSource>(path, fd, std::move(header), st);
    ::close(fd);
    return std::make_unique<TBitmapTileSource>(LoadBmpFile(path));  // RLE: decoded whole
}

/*
 * Gives random access to a picture that is delivered row by row, by copying its rows as packed
 * 3-byte pixels into an unnamed file. CachePicture copies the whole picture before it returns a
 * source; TCachingSource copies rows as they are handed out, and a rectangle request first copies
 * whatever is left. Both read rectangles back through ReadCachedRect, which relies on that packed
 * layout.
 */
#include "generation/cached_source.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "generation/picture_source.h"
#include "platform/error.h"
#include "platform/unnamed_file.h"

namespace {

constexpr const char* kWhat = "a cache of the picture";
// Rows decoded and written at a time: about this many bytes.
constexpr std::size_t kPartBytes = std::size_t{4} << 20;

// A rectangle of the cache of a picture `pictureWidth` pixels wide.
void ReadCachedRect(const TFileHandle& file, int pictureWidth, int left, int top, int width, int height, uint8_t* out,
                    std::size_t stride)
{
    const std::size_t bytes = std::size_t{3} * static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y) {
        // Widened before multiplying, as offsets outgrow 32 bits: in a picture 50000 wide, row
        // 30000, column 10 starts at (1500000000 + 10) * 3 = 4500000030.
        const uint64_t at =
            (static_cast<uint64_t>(top + y) * static_cast<uint64_t>(pictureWidth) + static_cast<uint64_t>(left)) * 3;
        if (file.ReadAt(at, out + stride * static_cast<std::size_t>(y), bytes) != bytes)
            throw EStreamError("The cache of the picture in \"" + file.Path() + "\" ended before row " +
                               std::to_string(top + y));
    }
}

class TCachedSource final : public TTileSource {
public:
    TCachedSource(TFileHandle file, int width, int height) : FFile(std::move(file)), FWidth(width), FHeight(height) {}

    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }

    void ReadRect(int left, int top, int width, int height, uint8_t* out, std::size_t stride) const override
    {
        ReadCachedRect(FFile, FWidth, left, top, width, height, out, stride);
    }

private:
    TFileHandle FFile;
    int FWidth, FHeight;
};

}  // namespace

std::unique_ptr<TTileSource> CachePicture(TPictureReader& reader, const TCacheProgress& progress,
                                          const std::vector<std::string>& folders)
{
    const int width = reader.Width(), height = reader.Height();
    const std::size_t stride = std::size_t{3} * static_cast<std::size_t>(width);
    // A width of 10000 gives a stride of 30000 and 139 rows at once. A row longer than kPartBytes
    // would give 0, which the clamp raises to 1. Width and height must be at least 1, for the
    // division and for the clamp's bounds.
    const int rowsAtOnce = static_cast<int>(std::clamp<std::size_t>(kPartBytes / stride, 1, static_cast<std::size_t>(height)));
    TFileHandle file = CreateUnnamedFile(folders, kWhat);
    std::vector<uint8_t> part(stride * static_cast<std::size_t>(rowsAtOnce));
    for (int y = 0; y < height; y += rowsAtOnce) {
        const int rows = std::min(rowsAtOnce, height - y);
        reader.ReadRows(part.data(), stride, rows);
        file.WriteAt(static_cast<uint64_t>(y) * stride, part.data(), stride * static_cast<std::size_t>(rows),
                     "Cannot write the cache of the picture in");
        // Asked after the last part too, so a refusal at 1.0 still discards the finished cache and
        // returns null.
        if (progress && !progress(static_cast<double>(y + rows) / height))
            return nullptr;
    }
    return std::make_unique<TCachedSource>(std::move(file), width, height);
}

// A picture that can already be read at random comes back as it is, without a call to progress.
// Otherwise the result is null when progress stops the copy.
std::unique_ptr<TTileSource> OpenRandomAccessSource(const std::string& path, const TCacheProgress& progress)
{
    TPictureSource source = OpenPictureSource(path);
    if (source.Random)
        return std::move(source.Random);
    return CachePicture(*source.Rows, progress, {SystemTempFolder(), "/var/tmp"});
}

// The rows handed out and written to the cache; what has passed so far.
class TCachingSource::TPassingRows final : public TPictureReader {
public:
    TPassingRows(int width, int height, TOpen open, std::vector<std::string> folders)
        : FWidth(width), FHeight(height), FOpen(std::move(open)), FFolders(std::move(folders))
    {
    }
    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    bool HoldsWholePicture() const override { return Reader().HoldsWholePicture(); }

    void ReadRows(uint8_t* out, std::size_t stride, int count) override
    {
        // Reader position and FPassed must advance together, so ReadRows and Fill take turns under
        // this lock.
        const std::lock_guard<std::mutex> lock(FMutex);
        Pass(out, stride, count);
    }

    // Carries on from the rows already passed, whoever asked for them: with 400 of 1000 rows
    // handed out, it starts at row 400. When stopped it returns false and keeps what is cached, so
    // a later call resumes there.
    bool Fill(const TCacheProgress& progress)
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        const std::size_t stride = std::size_t{3} * static_cast<std::size_t>(FWidth);
        const int rowsAtOnce =
            static_cast<int>(std::clamp<std::size_t>(kPartBytes / stride, 1, static_cast<std::size_t>(FHeight)));
        std::vector<uint8_t> part;
        while (FPassed < FHeight) {
            const int rows = std::min(rowsAtOnce, FHeight - FPassed);
            part.resize(stride * static_cast<std::size_t>(rows));
            Pass(part.data(), stride, rows);
            if (progress && !progress(static_cast<double>(FPassed) / FHeight))
                return false;
        }
        return true;
    }

    void ReadRect(int left, int top, int width, int height, uint8_t* out, std::size_t stride)
    {
        // Several threads may find this false at once. One fills while the others wait for the
        // lock inside Fill, then find no rows left and return true.
        if (!FFilled) {
            if (!Fill({}))
                throw EPictureStopped("The picture was not cached");  // Fill({}) is never stopped
        }
        ReadCachedRect(FFile, FWidth, left, top, width, height, out, stride);
    }

private:
    TPictureReader& Reader() const
    {
        if (!FReader)
            FReader = FOpen();
        return *FReader;
    }

    // The caller must hold FMutex. Rows go to the caller's buffer first and are written to the
    // cache from there, at the place FPassed gives.
    void Pass(uint8_t* out, std::size_t stride, int count)
    {
        Reader().ReadRows(out, stride, count);
        // Created with the first rows, so merely opening the picture makes no file.
        if (!FFile.IsOpen())
            FFile = CreateUnnamedFile(FFolders, kWhat);
        const std::size_t rowBytes = std::size_t{3} * static_cast<std::size_t>(FWidth);
        if (stride == rowBytes)  // rows back to back: one write
            FFile.WriteAt(static_cast<uint64_t>(FPassed) * rowBytes, out, rowBytes * static_cast<std::size_t>(count),
                          "Cannot write the cache of the picture in");
        else
            for (int i = 0; i < count; ++i)
                FFile.WriteAt(static_cast<uint64_t>(FPassed + i) * rowBytes, out + stride * static_cast<std::size_t>(i),
                              rowBytes, "Cannot write the cache of the picture in");
        FPassed += count;
        // Set after the last write, so a thread that sees it true also sees the complete file. The
        // counts passed in must add up to exactly FHeight.
        if (FPassed == FHeight)
            FFilled = true;
    }

    int FWidth, FHeight;
    TOpen FOpen;
    std::vector<std::string> FFolders;
    // Opened on first use, also from const methods, hence mutable.
    mutable std::unique_ptr<TPictureReader> FReader;
    TFileHandle FFile;
    int FPassed = 0;
    std::atomic<bool> FFilled{false};  // every row in the cache: rectangles read without the lock
    std::mutex FMutex;
};

TCachingSource::TCachingSource(int width, int height, TOpen open, std::vector<std::string> folders)
    : FWidth(width), FHeight(height),
      FRows(std::make_unique<TPassingRows>(width, height, std::move(open), std::move(folders)))
{
}

TCachingSource::~TCachingSource() = default;

// Const for the caller, yet the first call may read the rest of the picture and write it to the
// cache.
void TCachingSource::ReadRect(int left, int top, int width, int height, uint8_t* out, std::size_t stride) const
{
    FRows->ReadRect(left, top, width, height, out, stride);
}

// The reader belongs to this source and must not be used after it is gone. Rows read through it
// fill the cache as well.
TPictureReader& TCachingSource::Rows()
{
    return *FRows;
}

bool TCachingSource::Fill(const TCacheProgress& progress) const
{
    return FRows->Fill(progress);
}

std::unique_ptr<TCachingSource> OpenCachingSource(const std::string& path)
{
    TPictureSource source = OpenPictureSource(path);
    // Null tells the caller that the picture needs no cache.
    if (source.Random)
        return nullptr;
    const int width = source.Rows->Width(), height = source.Rows->Height();
    // Shared so that the lambda below stays copyable, which a captured unique_ptr would prevent.
    // Its first call moves the reader out and leaves null behind; a further call would open the
    // path again.
    auto opened = std::make_shared<std::unique_ptr<TPictureReader>>(std::move(source.Rows));
    // The reader opened here checks the header now; it is the one used.
    return std::make_unique<TCachingSource>(
        width, height, [opened, path]() { return *opened ? std::move(*opened) : OpenPictureSource(path).Rows; },
        std::vector<std::string>{SystemTempFolder(), "/var/tmp"});
}

#include "generation/cached_source.h"

#include <algorithm>

#include "generation/picture_source.h"
#include "platform/error.h"
#include "platform/unnamed_file.h"

namespace {

constexpr const char* kWhat = "a cache of the picture";
// Rows decoded and written at a time: about this many bytes.
constexpr std::size_t kPartBytes = std::size_t{4} << 20;

class TCachedSource final : public TTileSource {
public:
    TCachedSource(TFileHandle file, int width, int height) : FFile(std::move(file)), FWidth(width), FHeight(height) {}

    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }

    void ReadRect(int left, int top, int width, int height, uint8_t* out, std::size_t stride) const override
    {
        const std::size_t bytes = std::size_t{3} * static_cast<std::size_t>(width);
        for (int y = 0; y < height; ++y) {
            const uint64_t at = (static_cast<uint64_t>(top + y) * static_cast<uint64_t>(FWidth) +
                                 static_cast<uint64_t>(left)) * 3;
            if (FFile.ReadAt(at, out + stride * static_cast<std::size_t>(y), bytes) != bytes)
                throw EStreamError("The cache of the picture in \"" + FFile.Path() + "\" ended before row " +
                                   std::to_string(top + y));
        }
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
    const int rowsAtOnce = static_cast<int>(std::clamp<std::size_t>(kPartBytes / stride, 1, static_cast<std::size_t>(height)));
    TFileHandle file = CreateUnnamedFile(folders, kWhat);
    std::vector<uint8_t> part(stride * static_cast<std::size_t>(rowsAtOnce));
    for (int y = 0; y < height; y += rowsAtOnce) {
        const int rows = std::min(rowsAtOnce, height - y);
        reader.ReadRows(part.data(), stride, rows);
        file.WriteAt(static_cast<uint64_t>(y) * stride, part.data(), stride * static_cast<std::size_t>(rows),
                     "Cannot write the cache of the picture in");
        if (progress && !progress(static_cast<double>(y + rows) / height))
            return nullptr;
    }
    return std::make_unique<TCachedSource>(std::move(file), width, height);
}

std::unique_ptr<TTileSource> OpenRandomAccessSource(const std::string& path, const TCacheProgress& progress)
{
    TPictureSource source = OpenPictureSource(path);
    if (source.Random)
        return std::move(source.Random);
    return CachePicture(*source.Rows, progress, {SystemTempFolder(), "/var/tmp"});
}

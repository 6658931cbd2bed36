#include "generation/picture_source.h"

#include "maps/map_reader.h"
#include "pictures/picture_format.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/streams.h"

namespace {

// A rewrite in place leaves the size but not the change time; a file renamed
// over it or deleted leaves the one that is open as it was.
class TWatchedReader final : public TPictureReader {
public:
    TWatchedReader(std::unique_ptr<TFileReader> file, std::unique_ptr<TPictureReader> reader)
        : FFile(std::move(file)), FOpened(FFile->Status()), FReader(std::move(reader))
    {
    }

    int Width() const override { return FReader->Width(); }
    int Height() const override { return FReader->Height(); }
    bool HoldsWholePicture() const override { return FReader->HoldsWholePicture(); }

    void ReadRows(uint8_t* out, std::size_t stride, int count) override
    {
        FReader->ReadRows(out, stride, count);
        if (FFile->ChangedSince(FOpened))
            throw EStreamError("The source picture \"" + FFile->Path() + "\" changed during the run");
    }

private:
    std::unique_ptr<TFileReader> FFile;
    TFileStatus FOpened {};
    std::unique_ptr<TPictureReader> FReader;
};

// The reader `open` gives for `path`, watched through a handle of its own on
// the file, opened first: what the reader reads is then the file whose size
// and time are kept.
std::unique_ptr<TPictureReader> WatchedReader(const std::string& path, TPictureOpener open,
                                              const TReaderOptions& options)
{
    auto file = std::make_unique<TFileReader>(path);
    return std::make_unique<TWatchedReader>(std::move(file), open(path, options));
}

// A written map, read at any place like a BMP. A damaged tile stops the run
// rather than pass its mark into the new map, and so does a map changed
// under the run, as a picture's change does.
class TMapTileSource final : public TTileSource {
public:
    TMapTileSource(const std::string& path, const TReaderOptions& options) : FMap(path, options.CodePage)
    {
        FMap.SetFailOnDamage(true);
        FMap.SetFailOnChange(true);
        if (options.Gate)  // its cache sized to what the run leaves it
            FMap.SetCacheBytes(options.Gate(FMap.MemoryAtRandom()));
    }
    int Width() const override { return FMap.Width(); }
    int Height() const override { return FMap.Height(); }
    void ReadRect(int left, int top, int width, int height, uint8_t* out, std::size_t stride) const override
    {
        FMap.ReadRect(left, top, width, height, out, stride);
    }

private:
    TMapReader FMap;
};

}  // namespace

TPictureSource OpenPictureSource(const std::string& path, const TReaderOptions& options)
{
    TPictureSource source;
    if (IsMapDescriptorFile(path)) {
        source.Random = std::make_unique<TMapTileSource>(path, options);
        return source;
    }
    switch (ReadablePictureFormat(path)) {
    case TPictureFormat::Bmp:
        source.Random = OpenTileSource(path);
        break;
    case TPictureFormat::Png:
        source.Rows = WatchedReader(path, OpenPngReader, options);
        break;
    case TPictureFormat::Jpeg:
        source.Rows = WatchedReader(path, OpenJpegReader, options);
        break;
    case TPictureFormat::Tiff:
        source.Rows = WatchedReader(path, OpenTiffReader, options);
        break;
    case TPictureFormat::Other:
        throw EInvalidGraphic(UnreadablePictureMessage(path, {}));
    }
    return source;
}

void RefuseUnreadablePicture(const std::string& path)
{
    if (IsMapDescriptorFile(path))
        return;
    try {
        ReadablePictureFormat(path);
    } catch (const EStreamError&) {
    }
}

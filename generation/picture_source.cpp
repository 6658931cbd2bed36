#include "generation/picture_source.h"

#include <sys/stat.h>

#include "pictures/picture_format.h"
#include "platform/error.h"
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
    struct stat FOpened;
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

}  // namespace

TPictureSource OpenPictureSource(const std::string& path, const TReaderOptions& options)
{
    TPictureSource source;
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
    try {
        ReadablePictureFormat(path);
    } catch (const EStreamError&) {
    }
}

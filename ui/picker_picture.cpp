#include "ui/picker_picture.h"

#include "pictures/picture_format.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <cerrno>
#include <cstring>

#include "generation/cached_source.h"
#include "generation/picture_source.h"
#include "platform/unnamed_file.h"
#include "generation/tile_source.h"
#include "platform/error.h"
#include "pictures/reduced_reader.h"
#include "platform/streams.h"
#include "ui/zoomed_picture.h"

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// A picture decoded whole, as blue, green, red rows.
class TImageTileSource final : public TTileSource {
public:
    explicit TImageTileSource(QImage image) : FImage(std::move(image)) {}
    int Width() const override { return FImage.width(); }
    int Height() const override { return FImage.height(); }
    void ReadRect(int left, int top, int width, int height, uint8_t* out, std::size_t stride) const override
    {
        for (int y = 0; y < height; ++y) {
            const uchar* row = FImage.constScanLine(top + y) + std::size_t{3} * static_cast<std::size_t>(left);
            std::memcpy(out + stride * static_cast<std::size_t>(y), row,
                        std::size_t{3} * static_cast<std::size_t>(width));
        }
    }

private:
    QImage FImage;
};

void CheckOpens(const std::string& path)
{
    TFileReader probe(path);  // the file's own open error, with its reason
}

std::unique_ptr<TTileSource> LoadByQt(const std::string& path, const char* format, const char* name)
{
    CheckOpens(path);
    QImageReader reader(QString::fromStdString(path), format);
    reader.setDecideFormatFromContent(false);
    // A map far beyond Qt's default guard against oversized images is the
    // normal case here.
    QImageReader::setAllocationLimit(0);
    QImage image;
    if (!reader.read(&image))
        throw EInvalidGraphic(std::string(name) + " image is not valid: " + path + " (" +
                              reader.errorString().toStdString() + ")");
    image.convertTo(QImage::Format_BGR888);
    if (image.isNull())
        throw Exception("Not enough memory for the picture \"" + path + "\"");
    return std::make_unique<TImageTileSource>(std::move(image));
}

}  // namespace

std::unique_ptr<TTileSource> OpenPickerPicture(const QString& path, const TCacheProgress& progress, bool& cancelled)
{
    cancelled = false;
    const QString fileName = QFileInfo(path).fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString lower = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    const std::string file = Utf8(path);
    // Icons and metafiles by their names, as ever; every other picture by its
    // first bytes, as the run reads it, whatever its name.
    if (lower == QLatin1String("ico"))
        return LoadByQt(file, "ico", "Icon");
    if (lower == QLatin1String("emf") || lower == QLatin1String("wmf")) {
        if (QFileInfo(path).isDir())
            throw EStreamError(SystemMessage("Cannot open file", file, EISDIR));
        // Shown as an empty picture, as any picture that is no bitmap.
        CheckOpens(file);
        return nullptr;
    }
    if (QFileInfo(path).isDir())
        throw EStreamError(SystemMessage("Cannot open file", file, EISDIR));
    if (ReadablePictureFormat(file) == TPictureFormat::Bmp)
        return OpenTileSource(file);
    // Read by the run's own readers, decoded once into a cache on disk.
    std::unique_ptr<TTileSource> source = OpenRandomAccessSource(file, progress);
    cancelled = !source;
    return source;
}

std::unique_ptr<TZoomedPicture> OpenPickerView(const QString& path, const TZoomedPictureLimits& limits,
                                               const std::function<bool(int, int)>& progress, bool& cancelled)
{
    cancelled = false;
    const std::string file = Utf8(path);
    const bool byContent = QFileInfo(path).isFile() && [&] {
        const QString suffix = QFileInfo(path).suffix().toLower();
        return suffix != QLatin1String("ico") && suffix != QLatin1String("emf") && suffix != QLatin1String("wmf");
    }();
    int width = 0, height = 0;
    if (byContent && ScaledJpegSize(file, width, height)) {
        auto source = std::make_unique<TCachingSource>(
            width, height, [file] { return OpenPictureSource(file).Rows; },
            std::vector<std::string>{SystemTempFolder(), "/var/tmp"});
        auto picture = std::make_unique<TZoomedPicture>(std::move(source), limits);
        const std::unique_ptr<TPictureReader> reduced = OpenReducedPicture(file, 1 << picture->ReducedLevel());
        cancelled = !picture->TakeReduced(*reduced, progress);
        return cancelled ? nullptr : std::move(picture);
    }
    if (byContent && ReadablePictureFormat(file) != TPictureFormat::Bmp) {
        std::unique_ptr<TCachingSource> source = OpenCachingSource(file);
        TCachingSource& caching = *source;
        // A picture decoded whole at opening (an interlaced PNG) is cached in
        // the pass that makes the reduced copy; any other is read once for
        // the copy alone, and cached when a finer view first needs it.
        const bool whole = caching.Rows().HoldsWholePicture();
        auto picture = std::make_unique<TZoomedPicture>(std::move(source), limits);
        if (whole) {
            cancelled = !picture->BuildReduced(caching.Rows(), progress);
        } else {
            const std::unique_ptr<TPictureReader> reduced = OpenReducedPicture(file, 1 << picture->ReducedLevel());
            cancelled = !picture->TakeReduced(*reduced, progress);
        }
        return cancelled ? nullptr : std::move(picture);
    }
    std::unique_ptr<TTileSource> source = OpenPickerPicture(
        path, [&progress](double done) { return progress(static_cast<int>(done * 1000), 1000); }, cancelled);
    if (cancelled)
        return nullptr;
    auto picture = std::make_unique<TZoomedPicture>(std::move(source), limits);
    cancelled = !picture->BuildReduced(progress);
    return cancelled ? nullptr : std::move(picture);
}

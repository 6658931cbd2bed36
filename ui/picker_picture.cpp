#include "ui/picker_picture.h"

#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "generation/tile_source.h"
#include "platform/error.h"
#include "platform/streams.h"

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

QImage NewImage(int width, int height, const std::string& path)
{
    QImage image(width, height, QImage::Format_RGB888);
    if (image.isNull())
        throw Exception("Not enough memory for the picture \"" + path + "\" (" + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels)");
    return image;
}

void BgrToRgb(const uint8_t* bgr, uchar* rgb, int width)
{
    for (int x = 0; x < width; ++x, bgr += 3, rgb += 3) {
        rgb[0] = bgr[2];
        rgb[1] = bgr[1];
        rgb[2] = bgr[0];
    }
}

// The picture is read through the run's tile source, a band of rows at a
// time, so a large map is held once in memory, not twice.
QImage LoadBmp(const std::string& path)
{
    const std::unique_ptr<TTileSource> source = OpenTileSource(path);
    const int width = source->Width();
    const int height = source->Height();
    QImage image = NewImage(width, height, path);
    const std::size_t stride = std::size_t{3} * static_cast<std::size_t>(width);
    const int bandRows = static_cast<int>(std::max<std::size_t>(1, (4u << 20) / stride));
    std::vector<uint8_t> band;
    for (int first = 0; first < height; first += bandRows) {
        const int rows = std::min(bandRows, height - first);
        band.resize(stride * static_cast<std::size_t>(rows));
        source->ReadRect(0, first, width, rows, band.data(), stride);
        for (int r = 0; r < rows; ++r)
            BgrToRgb(band.data() + stride * static_cast<std::size_t>(r), image.scanLine(first + r), width);
    }
    return image;
}

QImage LoadByQt(const std::string& path, const char* format, const char* name)
{
    {
        TFileReader probe(path);  // the file's own open error, with its reason
    }
    QImageReader reader(QString::fromStdString(path), format);
    reader.setDecideFormatFromContent(false);
    // A map far beyond Qt's default guard against oversized images is the
    // normal case here.
    QImageReader::setAllocationLimit(0);
    QImage image;
    if (!reader.read(&image))
        throw EInvalidGraphic(std::string(name) + " image is not valid: " + path + " (" +
                              reader.errorString().toStdString() + ")");
    image.convertTo(QImage::Format_RGB888);
    if (image.isNull())
        throw Exception("Not enough memory for the picture \"" + path + "\"");
    return image;
}

}  // namespace

QImage LoadPickerPicture(const QString& path)
{
    const QString fileName = QFileInfo(path).fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : fileName.mid(dot + 1);
    const QString lower = ext.toLower();
    const std::string file = Utf8(path);
    enum { None, Bmp, Png, Jpeg } kind = None;
    if (lower == QLatin1String("bmp"))
        kind = Bmp;
    else if (lower == QLatin1String("png"))
        kind = Png;
    else if (lower == QLatin1String("jpg") || lower == QLatin1String("jpeg"))
        kind = Jpeg;
    if (kind != None && QFileInfo(path).isDir())
        throw EStreamError(SystemMessage("Cannot open file", file, EISDIR));
    switch (kind) {
    case Bmp:
        return LoadBmp(file);
    case Png:
        return LoadByQt(file, "png", "PNG");
    case Jpeg:
        return LoadByQt(file, "jpeg", "JPEG");
    case None:
        break;
    }
    throw Exception("Unknown picture file extension (." + Utf8(ext) + ")");
}

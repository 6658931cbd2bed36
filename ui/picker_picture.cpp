#include "ui/picker_picture.h"

#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/bmp.h"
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

// Uncompressed bitmaps are converted straight from the file, a band of rows
// at a time, so a large map is held once in memory, not twice.
QImage LoadBmp(const std::string& path)
{
    TFileReader file(path);
    const uint64_t fileSize = file.Size();
    std::vector<uint8_t> head(static_cast<std::size_t>(std::min<uint64_t>(fileSize, kBmpHeaderMaxBytes)));
    file.ReadAt(0, head.data(), head.size());
    TBmpHeader header;
    try {
        header = ParseBmpHeader(head.data(), head.size(), fileSize);
    } catch (const EInvalidGraphic& e) {
        throw EInvalidGraphic(std::string(e.what()) + ": " + path);
    }

    if (header.IsRle()) {
        const TBitmap bitmap = LoadBmpFile(path);
        QImage image = NewImage(bitmap.Width(), bitmap.Height(), path);
        for (int y = 0; y < bitmap.Height(); ++y)
            BgrToRgb(bitmap.Row(y), image.scanLine(y), bitmap.Width());
        return image;
    }

    QImage image = NewImage(header.Width, header.Height, path);
    const std::size_t stride = static_cast<std::size_t>(header.RowStride);
    const int bandRows = static_cast<int>(std::max<std::size_t>(1, (4u << 20) / std::max<std::size_t>(stride, 1)));
    std::vector<uint8_t> band;
    std::vector<uint8_t> bgr(static_cast<std::size_t>(header.Width) * 3);
    for (int first = 0; first < header.Height; first += bandRows) {
        const int rows = std::min(bandRows, header.Height - first);
        band.resize(stride * static_cast<std::size_t>(rows));
        file.ReadAt(header.PixelOffset + static_cast<uint64_t>(first) * header.RowStride, band.data(), band.size());
        for (int r = 0; r < rows; ++r) {
            const int stored = first + r;
            const int y = header.TopDown ? stored : header.Height - 1 - stored;
            ConvertBmpRow(header, band.data() + stride * static_cast<std::size_t>(r), bgr.data());
            BgrToRgb(bgr.data(), image.scanLine(y), header.Width);
        }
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

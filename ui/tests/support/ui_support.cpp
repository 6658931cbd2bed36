/*
 * Gives the window tests their files, mouse clicks and isolated settings. The one-colour BMP
 * writer hands a constant function to the per-pixel one, which builds the whole file in memory
 * through the little-endian helpers and passes it to WriteBytes. Reading and writing throw
 * std::runtime_error with the path, so a broken fixture stops the test at its cause. The settings
 * hook at the end runs while the application object is constructed, before a test can open a
 * window.
 */
#include "support/ui_support.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QDir>
#include <QDirIterator>
#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QWidget>

#include <stdexcept>

#include "ui/scratch_settings.h"

QString TestData(const QString& relative)
{
    return QStringLiteral(TESSELLOR_TESTDATA) + QLatin1Char('/') + relative;
}

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as a failure too, so a truncated fixture is not taken for a good one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

namespace {

void Put32(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void Put16(QByteArray& out, quint16 v)
{
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>(v >> 8));
}

}  // namespace

void WriteBmp24(const QString& path, int width, int height, QColor colour)
{
    WriteBmp24(path, width, height, [colour](int, int) { return colour; });
}

void WriteBmp24(const QString& path, int width, int height, const std::function<QColor(int, int)>& pixel)
{
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16, a
    // width of 300 needs exactly 900.
    const int stride = (width * 3 + 3) / 4 * 4;
    QByteArray out;
    out.append("BM");
    // The pixels follow 14 bytes of file header and 40 of picture header, so 300 x 200 gives 54 +
    // 900 * 200 = 180054 bytes.
    Put32(out, 54 + static_cast<quint32>(stride) * height);
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, static_cast<quint32>(width));
    Put32(out, static_cast<quint32>(height));
    Put16(out, 1);
    Put16(out, 24);
    for (int i = 0; i < 6; ++i)
        Put32(out, 0);
    // One buffer serves every row; the loop never touches its padding bytes, which stay zero.
    QByteArray row(stride, '\0');
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const QColor colour = pixel(x, y);
            row[3 * x] = static_cast<char>(colour.blue());
            row[3 * x + 1] = static_cast<char>(colour.green());
            row[3 * x + 2] = static_cast<char>(colour.red());
        }
        out.append(row);
    }
    WriteBytes(path, out);
}

QStringList FilesUnder(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    // Directory order depends on the file system; sorting lets two listings be compared directly.
    files.sort();
    return files;
}

void ClickAt(QWidget* widget, Qt::MouseButton button, QPoint pos)
{
    const QPointF local(pos);
    const QPointF global(widget->mapToGlobal(pos));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // The last button argument is the state after the event, so the release reports no button
    // held.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

namespace {

// Every window test keeps its remembered settings in a scratch folder of its
// own, never in the user's.
void UseScratchSettings()
{
    // Static, so the folder outlives this call and is removed only when the program exits.
    static QTemporaryDir folder;
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("tessellor-tests"));
    KeepSettingsIn(folder.path());
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(UseScratchSettings)

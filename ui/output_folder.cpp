#include "ui/output_folder.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace {

bool CanWriteIn(const QString& folder)
{
    return access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

}  // namespace

QString DefaultOutputRoot(const QString& programFolder, const QString& homeFolder)
{
    const QString beside = QDir(programFolder).filePath(QStringLiteral("map"));
    const QFileInfo existing(beside);
    const bool usable = existing.exists() ? existing.isDir() && CanWriteIn(beside) : CanWriteIn(programFolder);
    if (usable)
        return beside + QLatin1Char('/');
    return QDir(homeFolder).filePath(QStringLiteral("Tessellor/map")) + QLatin1Char('/');
}

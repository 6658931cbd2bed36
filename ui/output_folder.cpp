#include "ui/output_folder.h"

#include <QDir>

#include "platform/error.h"
#include "platform/paths.h"

namespace {

// The folder, or the one it would be made in, lets us write.
bool CanWriteIn(const QString& folder)
{
    try {
        CheckFolderWritable(folder.toStdString());
        return true;
    } catch (const EStreamError&) {
        return false;
    }
}

}  // namespace

QString DefaultOutputRoot(const QString& programFolder, const QString& homeFolder)
{
    const QString beside = QDir(programFolder).filePath(QStringLiteral("map"));
    if (CanWriteIn(beside))
        return beside + QLatin1Char('/');
    return QDir(homeFolder).filePath(QStringLiteral("Tessellor/map")) + QLatin1Char('/');
}

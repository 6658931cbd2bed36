/*
 * Keeps the recent map descriptors as one QSettings list, where reading it also prunes it and
 * adding goes through that read first.
 */
#include "ui/recent_maps.h"

#include <QFileInfo>
#include <QSettings>

namespace {

const QString kKey = QStringLiteral("recentMaps");

}  // namespace

QStringList RecentMaps()
{
    QSettings settings;
    const QStringList remembered = settings.value(kKey).toStringList();
    QStringList present;
    for (const QString& path : remembered) {
        if (QFileInfo(path).isFile() && !present.contains(path))
            present << path;
    }
    if (present != remembered)
        settings.setValue(kKey, present);
    return present.mid(0, kRecentMapCount);
}

void AddRecentMap(const QString& descriptor)
{
    if (descriptor.isEmpty())
        return;
    // An absolute path lets removeAll find the earlier entry of the same file when it was given
    // relatively, so it moves up instead of appearing twice.
    const QString path = QFileInfo(descriptor).absoluteFilePath();
    QStringList maps = RecentMaps();
    maps.removeAll(path);
    maps.prepend(path);
    QSettings().setValue(kKey, maps.mid(0, kRecentMapCount));
}

void ClearRecentMaps()
{
    QSettings().remove(kKey);
}

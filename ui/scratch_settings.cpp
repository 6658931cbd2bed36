#include "ui/scratch_settings.h"

#include <QSettings>

void KeepSettingsIn(const QString& folder)
{
    // QSettings() takes the default format: ini is a file everywhere. The
    // native path is moved too for what Qt itself keeps natively, which on
    // Linux is an ini file as well.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
}

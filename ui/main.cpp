// tessellor: the window of the map generator.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QTemporaryDir>

#include "maps/map_reader.h"
#include "ui/dialogs.h"
#include "ui/main_menu.h"
#include "ui/main_shots.h"
#include "ui/mainform.h"
#include "ui/map_viewer.h"
#include "ui/scratch_settings.h"
#include "ui/set_shots.h"

namespace {

// A map named on the command line ("Open with" on Windows gives '\'), in the
// form the file boxes and drops give: the map readers find the store beside
// the descriptor by '/' only. Unchanged where '\' is no separator.
QString MapPath(const QString& arg)
{
    return QDir::fromNativeSeparators(arg);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tessellor"));
    // Where the window's settings are kept: ~/.config/Tessellor/tessellor.conf
    // (on Windows, the registry's HKEY_CURRENT_USER\Software\Tessellor).
    QApplication::setOrganizationName(QStringLiteral("Tessellor"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tessellor"));
    // The installed menu entry, so that desktops match the windows to it.
    QGuiApplication::setDesktopFileName(QStringLiteral("tessellor"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tessellor.png")));
    const QStringList args = QApplication::arguments();
    // Screenshots show the defaults and leave the user's settings alone.
    QTemporaryDir scratchSettings;
    if (args.value(1) == QLatin1String("--screenshot") || args.value(1) == QLatin1String("--map-screenshots") ||
        args.value(1) == QLatin1String("--set-screenshots") || args.value(1) == QLatin1String("--menu-screenshots"))
        KeepSettingsIn(scratchSettings.path());
    TQtDialogs dialogs;
    TForm1 form(dialogs);
    form.show();
    if (args.size() >= 3 && args[1] == QLatin1String("--screenshot")) {
        TakeScreenshots(form, args[2], args.value(3));
    } else if (args.size() >= 5 && args[1] == QLatin1String("--set-screenshots")) {
        // --set-screenshots DIR PICTURE PICTURE...: a set's summary and the close question.
        QStringList pictures;
        for (const QString& arg : args.mid(3))
            pictures << QFileInfo(arg).absoluteFilePath();
        TakeSetScreenshots(form, args[2], pictures);
    } else if (args.size() >= 3 && args[1] == QLatin1String("--menu-screenshots")) {
        TakeMenuScreenshots(form, args[2], MapPath(args.value(3)));
    } else if (args.size() >= 4 && args[1] == QLatin1String("--map-screenshots")) {
        TakeMapViewerScreenshots(dialogs, args[2], MapPath(args[3]), args.value(4));
    } else if (args.size() >= 3 && args[1] == QLatin1String("--map-bench")) {
        RunMapViewerBench(dialogs, args[2]);
    } else if (args.size() == 2 && IsMapDescriptorFile(MapPath(args[1]).toStdString())) {
        // A map descriptor opens in the viewer, over the window.
        form.ShowMap(MapPath(args[1]));
    } else if (args.size() >= 2) {
        // tessellor PICTURE...: "Open with" from a file manager, or the
        // pictures of a set.
        QStringList pictures;
        for (const QString& arg : args.mid(1))
            pictures << QFileInfo(arg).absoluteFilePath();
        form.SetSources(pictures);
    }
    return app.exec();
}

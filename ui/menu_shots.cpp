// --menu-screenshots DIR: the screen with each menu open, About and the
// guide, for checking them under a real X server.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "ui/about.h"
#include "ui/dialogs.h"
#include "ui/guide.h"
#include "ui/main_menu.h"
#include "ui/mainform.h"
#include "ui/recent_maps.h"

namespace {

// Grabs the whole screen rather than one widget, since menus and dialogs are windows of their own.
// A picture that cannot be saved is reported and the steps go on.
void SaveScreen(const QString& dir, const QString& name)
{
    const QString path = QDir(dir).filePath(name);
    if (!QGuiApplication::primaryScreen()->grabWindow(0).save(path))
        std::fprintf(stderr, "tessellor: cannot save %s\n", qPrintable(path));
}

}  // namespace

// Only sets up the steps and the timer, then returns; the pictures are taken later from the event
// loop, and the last step ends the program. The steps hold references to the form and its menu, so
// both must live until then.
void TakeMenuScreenshots(TForm1& form, const QString& dir, const QString& map)
{
    QDir().mkpath(dir);
    // Recent maps to show: two descriptors' names in a scratch folder.
    static QTemporaryDir maps;
    // The files are left empty, as only their names are needed here. The folder is static so that
    // it outlasts this function and is still there while the steps run.
    for (const char* name : {"lake-geneva.map", "zurich-hb.map"}) {
        QFile file(QDir(maps.path()).filePath(QLatin1String(name)));
        if (file.open(QIODevice::WriteOnly))
            AddRecentMap(file.fileName());
    }
    TMainMenu& menu = *form.MainMenu();
    // Each step waits for the one before to be drawn.
    auto steps = std::make_shared<std::vector<std::function<void()>>>();
    // Making a menu's action the active one opens that menu from the bar, as a click would.
    auto open = [&menu](QMenu* m) { menu.setActiveAction(m->menuAction()); };
    *steps = {
        [&menu, open] { open(menu.FileMenu); },
        [&menu] { menu.FileMenu->setActiveAction(menu.RecentMenu->menuAction()); menu.RecentMenu->popup(menu.FileMenu->mapToGlobal(menu.FileMenu->actionGeometry(menu.RecentMenu->menuAction()).topRight())); },
        [dir] { SaveScreen(dir, QStringLiteral("menu-file.png")); },
        [&menu, open] { menu.RecentMenu->close(); menu.FileMenu->close(); open(menu.ViewMenu); },
        [dir] { SaveScreen(dir, QStringLiteral("menu-view.png")); },
        [&menu, open] { menu.ViewMenu->close(); open(menu.HelpMenu); },
        [dir] { SaveScreen(dir, QStringLiteral("menu-help.png")); },
        [&menu, &form] {
            menu.HelpMenu->close();
            auto* about = new TAboutBox(&form);
            about->setAttribute(Qt::WA_DeleteOnClose);
            // The name lets the next step but one find the box again without keeping a pointer,
            // which would dangle if the box had been closed and deleted before.
            about->setObjectName(QStringLiteral("AboutShot"));
            about->show();
        },
        [dir] { SaveScreen(dir, QStringLiteral("about.png")); },
        [&form, &menu] {
            if (auto* about = form.findChild<TAboutBox*>(QStringLiteral("AboutShot")))
                about->close();
            menu.ShowGuide();
        },
        [dir] { SaveScreen(dir, QStringLiteral("guide.png")); },
        [&form, dir] {
            if (form.MainMenu()->Guide())
                form.MainMenu()->Guide()->close();
            // A failure as the window shows it; the box is taken and closed from outside its loop.
            QTimer::singleShot(800, &form, [dir] {
                // The shot is set going before ShowError is called, because the step does not go
                // on past that call until the box is closed.
                SaveScreen(dir, QStringLiteral("failure.png"));
                if (QWidget* box = QApplication::activeModalWidget())
                    box->close();
            });
            // The text has the words that Lead in ui/messages.cpp takes for a full disk, and a
            // quoted path under the home folder for FolderNamed to climb from.
            TQtDialogs dialogs;
            dialogs.ShowError(&form, QStringLiteral("Stream write error \"%1/data/.city.1.tmp/0.blk\". No space left on "
                                                    "device")
                                         .arg(QDir::homePath()));
        },
        [&form, map] {
            // Without a map this step and the next do nothing, but still take their turns of the
            // timer.
            if (!map.isEmpty())
                form.ReopenMapSettings(map);
        },
        [dir, map] {
            if (!map.isEmpty())
                SaveScreen(dir, QStringLiteral("reopened.png"));
        },
        [] {
            const QString readme = DocumentPath(QStringLiteral("README.md"));
            if (!QFile::exists(readme)) {
                std::fprintf(stderr, "tessellor: the guide %s is missing\n", qPrintable(readme));
                // A missing guide makes the program end with code 1, so a calling script can tell;
                // otherwise quit ends it with 0.
                QApplication::exit(1);
                return;
            }
            QApplication::quit();
        },
    };
    auto* timer = new QTimer(&form);
    auto next = std::make_shared<std::size_t>(0);
    // The index is raised before the step is called, so a tick that comes while a step is still
    // inside a dialog's loop cannot run the same step twice. The connection shares ownership of
    // the list and the index, which keeps them alive after this function returns.
    QObject::connect(timer, &QTimer::timeout, &form, [steps, next] {
        if (*next < steps->size())
            (*steps)[(*next)++]();
    });
    // One step every 600 ms, so what a step opens has that long to be drawn before the next one
    // saves it.
    timer->start(600);
}

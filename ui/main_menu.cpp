/*
 * Builds the main window's menu bar and turns its actions into calls on the form. Commands that
 * open files or maps run through Guarded, which turns an exception into an error box. The form's
 * state is not tracked here: UpdateActions reads it as the File or View menu opens, and the recent
 * maps are listed afresh each time their submenu opens. The guide's window is made on demand and
 * forgotten once closed, while About is built anew for each showing.
 */
#include "ui/main_menu.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>

#include <exception>

#include "ui/about.h"
#include "ui/dialogs.h"
#include "ui/guide.h"
#include "ui/mainform.h"
#include "ui/recent_maps.h"

TMainMenu::TMainMenu(TForm1& form, TDialogs& dialogs) : QMenuBar(&form), FForm(form), FDialogs(dialogs)
{
    setObjectName(QStringLiteral("MainMenu"));
    // In the window on every desktop, where the guide says it is.
    setNativeMenuBar(false);

    FileMenu = addMenu(QStringLiteral("&File"));
    OpenPictureAction = FileMenu->addAction(QStringLiteral("&Open picture..."));
    OpenPictureAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    // Running() is asked here as well as in UpdateActions, since Ctrl+O can arrive during a run
    // without the menu being opened.
    connect(OpenPictureAction, &QAction::triggered, this, [this] {
        if (!FForm.Running())
            Guarded([this] { FForm.Button2Click(); });
    });
    OpenMapAction = FileMenu->addAction(QStringLiteral("Open &map..."));
    OpenMapAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    // Not held back during a run: looking at a map leaves the run's settings alone.
    connect(OpenMapAction, &QAction::triggered, this, [this] { Guarded([this] { FForm.OpenMapClick(); }); });
    RecentMenu = FileMenu->addMenu(QStringLiteral("&Recent maps"));
    connect(RecentMenu, &QMenu::aboutToShow, this, [this] { UpdateRecentMaps(); });
    ReopenSettingsAction = FileMenu->addAction(QStringLiteral("Reopen map &settings..."));
    connect(ReopenSettingsAction, &QAction::triggered, this, [this] {
        if (!FForm.Running())
            Guarded([this] { FForm.ReopenMapSettingsClick(); });
    });
    FileMenu->addSeparator();
    QuitAction = FileMenu->addAction(QStringLiteral("&Quit"));
    QuitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Closes the window instead of quitting the application, so that TForm1::closeEvent can ask
    // about a run or unsaved lists, save the settings and still refuse.
    connect(QuitAction, &QAction::triggered, &FForm, &QWidget::close);

    ViewMenu = addMenu(QStringLiteral("&View"));
    ShowLastMapAction = ViewMenu->addAction(QStringLiteral("Show the &last map"));
    ShowLastMapAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(ShowLastMapAction, &QAction::triggered, this, [this] { Guarded([this] { FForm.ShowLastMap(); }); });
    ViewMenu->addSeparator();
    // An action group is exclusive by default: checking one list's action unchecks the other's.
    auto* lists = new QActionGroup(this);
    WaymarksAction = ViewMenu->addAction(QStringLiteral("&Waymarks list"));
    WaymarksAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
    PointsAction = ViewMenu->addAction(QStringLiteral("&Points list"));
    PointsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_2));
    for (QAction* action : {WaymarksAction, PointsAction}) {
        action->setCheckable(true);
        lists->addAction(action);
        connect(action, &QAction::triggered, this, [this, action] {
            const bool waymarks = action == WaymarksAction;
            // Page 0 holds the waymarks and page 1 the points; UpdateActions relies on the same
            // order.
            FForm.PageControl1->setCurrentIndex(waymarks ? 0 : 1);
            (waymarks ? FForm.MemoW : FForm.MemoP)->setFocus();
        });
    }

    HelpMenu = addMenu(QStringLiteral("&Help"));
    GuideAction = HelpMenu->addAction(QStringLiteral("&Guide"));
    GuideAction->setShortcut(QKeySequence(Qt::Key_F1));
    connect(GuideAction, &QAction::triggered, this, [this] { ShowGuide(); });
    AboutAction = HelpMenu->addAction(QStringLiteral("&About Tessellor"));
    connect(AboutAction, &QAction::triggered, this, [this] { ShowAbout(); });

    // The shortcuts act wherever the window's focus is.
    for (QAction* action : {OpenPictureAction, OpenMapAction, QuitAction, ShowLastMapAction, WaymarksAction,
                            PointsAction, GuideAction}) {
        action->setShortcutContext(Qt::WindowShortcut);
        FForm.addAction(action);
    }
    // Greyed while a menu shows what they cannot do now; their keys stay
    // live, and the commands say why they do nothing.
    for (QMenu* menu : {FileMenu, ViewMenu}) {
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
        // A disabled action ignores its shortcut too. Without this, Ctrl+L would stay dead after
        // the View menu had been opened before the first map was made, even once there was one.
        connect(menu, &QMenu::aboutToHide, this, [this] {
            for (QAction* action : {OpenPictureAction, ReopenSettingsAction, ShowLastMapAction})
                action->setEnabled(true);
        });
    }
    UpdateRecentMaps();
}

// Brings the File and View actions in line with the form just before either menu shows. The check
// mark is set from the current page, as the user can also change pages by the tabs; setChecked
// does not emit triggered, so the focus stays where it is.
void TMainMenu::UpdateActions()
{
    const bool idle = !FForm.Running();
    OpenPictureAction->setEnabled(idle);
    ReopenSettingsAction->setEnabled(idle);
    ShowLastMapAction->setEnabled(!FForm.LastMap().isEmpty());
    (FForm.PageControl1->currentIndex() == 0 ? WaymarksAction : PointsAction)->setChecked(true);
}

void TMainMenu::UpdateRecentMaps()
{
    RecentMenu->clear();
    const QStringList maps = RecentMaps();
    for (int i = 0; i < maps.size(); ++i) {
        const QFileInfo info(maps[i]);
        // "&1 city  (/media/card/maps)": the name first, numbered for the keyboard.
        const QString text = QStringLiteral("&%1 %2  (%3)")
                                 .arg(i + 1)
                                 .arg(info.completeBaseName().replace(QLatin1Char('&'), QStringLiteral("&&")),
                                      QDir::toNativeSeparators(info.absolutePath()).replace(QLatin1Char('&'), QStringLiteral("&&")));
        QAction* action = RecentMenu->addAction(text);
        action->setData(maps[i]);
        action->setToolTip(maps[i]);
        connect(action, &QAction::triggered, this, [this, path = maps[i]] {
            Guarded([this, path] {
                // The file is looked for at the click, as it may have gone since the menu was
                // filled. ShowMap is then not called.
                if (!QFileInfo(path).isFile()) {
                    FDialogs.ShowError(&FForm, QStringLiteral("The map \"%1\" is no longer there: No such file or directory")
                                                   .arg(QDir::toNativeSeparators(path)));
                    UpdateRecentMaps();
                    return;
                }
                FForm.ShowMap(path);
            });
        });
    }
    // A greyed line stands in for an empty list, and the return leaves out "Clear the list", which
    // would have nothing to clear.
    if (maps.isEmpty()) {
        RecentMenu->addAction(QStringLiteral("No maps yet"))->setEnabled(false);
        return;
    }
    RecentMenu->addSeparator();
    connect(RecentMenu->addAction(QStringLiteral("&Clear the list")), &QAction::triggered, this, [this] {
        ClearRecentMaps();
        UpdateRecentMaps();
    });
}

void TMainMenu::ShowGuide()
{
    // FGuide is a QPointer: closing the guide deletes it through WA_DeleteOnClose and the pointer
    // turns null, so the next call builds a new window and reads the README again. While the guide
    // is open, the calls below only bring it to the front.
    if (!FGuide) {
        FGuide = new TGuideWindow(&FForm);
        FGuide->setAttribute(Qt::WA_DeleteOnClose);
    }
    FGuide->show();
    FGuide->raise();
    FGuide->activateWindow();
}

void TMainMenu::ShowAbout()
{
    // Lives on the stack, so it is destroyed on return, before its parent form could delete it as
    // a child.
    TAboutBox box(&FForm);
    FDialogs.ShowModal(box);
}

// Qt does not support exceptions passing out of a slot into its event loop, so they are caught
// here. Only those derived from std::exception are; a command added to the menu that may throw
// should be run through this.
void TMainMenu::Guarded(const std::function<void()>& command)
{
    try {
        command();
    } catch (const std::exception& e) {
        FDialogs.ShowError(&FForm, QString::fromStdString(e.what()));
    }
}

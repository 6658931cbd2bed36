#pragma once
// The main window's menu bar: File (pictures, maps, recent maps, a map's
// settings again, quit), View (the last map, the two lists) and Help (the
// guide, About). Every menu opens with Alt and its underlined letter.
#include <QMenuBar>
#include <QPointer>

#include <functional>

#include "ui/guide.h"

class QAction;
class QMenu;
class TDialogs;
class TForm1;

class TMainMenu final : public QMenuBar {
    Q_OBJECT
public:
    TMainMenu(TForm1& form, TDialogs& dialogs);

    // Help > Guide: opens the guide, or raises it when it is open.
    void ShowGuide();
    void ShowAbout();
    // Rebuilds File > Recent maps from the remembered list.
    void UpdateRecentMaps();
    // The guide's window while it is open.
    TGuideWindow* Guide() const { return FGuide; }

    QMenu* FileMenu;
    QMenu* RecentMenu;
    QMenu* ViewMenu;
    QMenu* HelpMenu;
    QAction* OpenPictureAction;
    QAction* OpenMapAction;
    QAction* ReopenSettingsAction;
    QAction* QuitAction;
    QAction* ShowLastMapAction;
    QAction* WaymarksAction;
    QAction* PointsAction;
    QAction* GuideAction;
    QAction* AboutAction;

private:
    // Runs a menu's command; a failure is shown as the window shows it.
    void Guarded(const std::function<void()>& command);
    void UpdateActions();

    TForm1& FForm;
    TDialogs& FDialogs;
    QPointer<TGuideWindow> FGuide;
};

// --menu-screenshots DIR [MAP]: saves the screen with each menu of the main
// window open (DIR/menu-file.png with its recent maps, menu-view.png,
// menu-help.png), About (about.png), the guide (guide.png), a failure's box
// (failure.png) and, given a map, the window with its settings reopened
// (reopened.png), then quits; exit code 1 when the guide is not found.
void TakeMenuScreenshots(TForm1& form, const QString& dir, const QString& map = QString());

// The menu bar and what it reaches: the file boxes' folders, recent maps, a
// map's settings opened again, Help's guide and About, and the messages that
// lead with what to do.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QLabel>

#include <zlib.h>

#include "generation/version.h"
#include "support/fake_dialogs.h"
#include "support/ui_support.h"
#include "ui/about.h"
#include "ui/guide.h"
#include "ui/main_menu.h"
#include "ui/mainform.h"
#include "ui/map_viewer.h"
#include "ui/memo.h"
#include "ui/messages.h"
#include "ui/recent_maps.h"

namespace {

QString SmallPicture()
{
    return TestData(QStringLiteral("bmp/osm-300x200-24bpp.bmp"));
}

// Runs the event loop until Running() is false or 120 seconds have passed, and returns false only
// on the timeout. A run that failed or was refused counts as finished too, so callers check the
// errors or LastMap() themselves.
bool WaitForRun(TForm1& form)
{
    return QTest::qWaitFor([&] { return !form.Running(); }, 120000);
}

// Makes the map NAME of the small picture into `out` with 64 px tiles and
// returns its descriptor.
QString MakeMap(TFakeDialogs& dialogs, const QString& out, const QString& name)
{
    // The window lives only for this call. What outlasts it is the map on disk, the entry in the
    // recent list, which is kept in the settings, and whatever `dialogs` recorded. A run that
    // times out gives an empty string, so callers test for that before they use the path.
    TForm1 form(dialogs);
    form.Edit1->setText(SmallPicture());
    // The name goes in after the source, because a change of source puts that source's own name in
    // the box. Set the other way round, the map would be called after the picture.
    form.Edit4->setText(name);
    form.Edit3->setText(out);
    form.ComboBox2->setCurrentText(QStringLiteral("64"));
    form.ComboBox3->setCurrentText(QStringLiteral("64"));
    form.Button1->click();
    if (!WaitForRun(form))
        return QString();
    return form.LastMap();
}

}  // namespace

// Drives the real main window through its public controls and menu actions, while a TFakeDialogs
// stands in for the file boxes, messages and questions. A test queues answers in the fake, clicks
// or triggers something, then reads what the fake recorded: start folders, filters, raw errors and
// the messages made from them. Runs go on in the event loop, so a test that starts one waits for
// it before checking its outcome. The tests share the application's settings, which hold the
// recent maps, so these are emptied before each test.
class MainMenuTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row. Without it,
    // recent maps or window settings left by one test would be found by the next, and a window
    // still open could hold the focus that the keyboard tests need.
    void init()
    {
        QSettings().clear();
        for (QWidget* w : QApplication::topLevelWidgets())
            w->close();
    }
    void MessagesLeadWithWhatToDo_data();
    void MessagesLeadWithWhatToDo();
    void AFailureInTheWindowIsLedByWhatToDo();
    void MenusOpenWithAlt_data();
    void MenusOpenWithAlt();
    void MenusNameTheirKeys();
    void ShortcutsReachTheCommands();
    void OpenMapIsInTheTabChain();
    void FileBoxesStartInTheirFolders_data();
    void FileBoxesStartInTheirFolders();
    void BoxesWithoutAnOutputFolderStartWhereTheyWere();
    void RecentMapsKeepTheLastEight();
    void RecentMapsDropMissingOnes();
    void MadeAndOpenedMapsBecomeRecent();
    void ReopenedSettingsFillTheWindow();
    void ReopeningWhatIsNoMapChangesNothing();
    void OpenFolderSaysWhenItCannot();
    void AboutNamesVersionsAndLicences();
    void GuideShowsTheReadmeForUsers();
};

void MainMenuTest::MessagesLeadWithWhatToDo_data()
{
    // Each row pairs the raw text of a failure with the start of the message expected for it. The
    // lead is compared as a prefix, so a row may stop in the middle of the message where the rest
    // adds nothing to the case.
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("lead");  // empty: shown as is
    // The folder named is one that is there: a run's scratch folder is gone
    // when its failure is shown.
    static QTemporaryDir scratch;
    // The scratch folder is static because the rows run after this function has returned, and a
    // local QTemporaryDir would have deleted its folder by then. Only out/data is made: out/maps
    // stays absent, which the row with the scratch folder gone relies on.
    QDir(scratch.path()).mkpath(QStringLiteral("out/data"));
    const QString out = scratch.filePath(QStringLiteral("out"));
    // The folder of the file named exists here, so it is the one the advice names: out/data/0.blk
    // gives out/data.
    QTest::newRow("disk full") << QStringLiteral("Cannot write file \"%1/data/0.blk\". No space left on device").arg(out)
                               << QStringLiteral("The files could not be written: the disk is full. Free some space "
                                                 "on the disk of \"%1/data\", or choose another folder under \"save "
                                                 "to\", and try again.")
                                      .arg(out);
    // Neither maps nor the .tmp folder below it exists, so the advice has to name the nearest
    // folder above that does: out/maps/.full.28464.tmp/0.blk gives out. Naming the vanished folder
    // would send the user to look for something that is not there.
    QTest::newRow("disk full, scratch gone")
        << QStringLiteral("Stream write error \"%1/maps/.full.28464.tmp/0.blk\". No space left on device").arg(out)
        << QStringLiteral("The files could not be written: the disk is full. Free some space on the disk of \"%1\"")
               .arg(out);
    // The path is made up and may not exist on the machine, so the lead stops before the folder
    // would be named. The row checks only that a full quota is led by the same advice as a full
    // disk.
    QTest::newRow("quota") << QStringLiteral("Cannot write file \"/home/a/x.txt\". Disk quota exceeded")
                           << QStringLiteral("The files could not be written: the disk is full.");
    QTest::newRow("permission denied")
        << QStringLiteral("Cannot create file \"%1/data/city.map\". Permission denied").arg(out)
        << QStringLiteral("Tessellor may not use a file or folder there (\"%1/data\"). Choose a folder of your own").arg(out);
    QTest::newRow("read-only") << QStringLiteral("Cannot create file \"/cdrom/maps/a.map\". Read-only file system")
                               << QStringLiteral("Tessellor may not use a file or folder there");
    QTest::newRow("missing file") << QStringLiteral("Cannot open file \"/home/a/gone.bmp\". No such file or directory")
                                  << QStringLiteral("A file or folder was not found. Check that it is where it was");
    QTest::newRow("not a picture")
        << QStringLiteral("\"/home/a/notes.txt\" is not a picture Tessellor can read; Tessellor reads BMP, PNG, "
                          "JPEG and TIFF")
        << QStringLiteral("The file is not a picture Tessellor can read. Choose a BMP, PNG, JPEG or TIFF picture");
    QTest::newRow("another kind of file")
        << QStringLiteral("\"/home/a/map.pdf\" is a PDF document; Tessellor reads BMP, PNG, JPEG and TIFF")
        << QStringLiteral("The file is not a picture Tessellor can read.");
    QTest::newRow("damaged picture")
        << QStringLiteral("The PNG picture \"/home/a/cut.png\" cannot be read at row 12: Read error")
        << QStringLiteral("The picture is damaged or of a kind Tessellor cannot read.");
    QTest::newRow("out of memory") << QStringLiteral("Out of memory while generating the map")
                                   << QStringLiteral("There was not enough memory. Close other programs");
    QTest::newRow("no memory from the system")
        << QStringLiteral("Cannot map file \"/tmp/x\". Cannot allocate memory")
        << QStringLiteral("There was not enough memory.");
    // An empty lead stands for a text that no advice fits: it must come back exactly as it went
    // in, without the brackets that otherwise surround the raw words.
    QTest::newRow("unknown") << QStringLiteral("'b:10' is not a valid integer value") << QString();
    // A verify report heads its faults: it says what happened already.
    QTest::newRow("verify report") << QStringLiteral("1 fault:\nCannot open file \"/m/data/a/3.png\". No such file or "
                                                     "directory")
                                   << QString();
    // This text has two lines, like the verify report above, but its first line is itself the
    // failure, so it gets a lead. The report opens with "1 fault:", and the missing file on its
    // second line must not bring one.
    QTest::newRow("failure with what the run left")
        << QStringLiteral("Out of memory while generating the map\nAn incomplete map was left: \"/m/maps/a.map\" holds "
                          "3 of its 20 tiles.")
        << QStringLiteral("There was not enough memory.");
    // A complaint about a setting already tells the user what to put right, so it is shown
    // unchanged.
    QTest::newRow("a setting") << QStringLiteral("The map name is empty") << QString();
}

void MainMenuTest::MessagesLeadWithWhatToDo()
{
    QFETCH(QString, failure);
    QFETCH(QString, lead);
    const QString message = FailureMessage(failure);
    if (lead.isEmpty()) {
        QCOMPARE(message, failure);
        return;
    }
    QVERIFY2(message.startsWith(lead), qPrintable(message));
    // The words of the part that failed follow, whole.
    QVERIFY2(message.endsWith(QStringLiteral("\n\n(") + failure + QLatin1Char(')')), qPrintable(message));
}

void MainMenuTest::AFailureInTheWindowIsLedByWhatToDo()
{
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    const QString gone = dir.filePath(QStringLiteral("gone.txt"));
    // Queues the path that the next open box hands back, as if the user had picked it. The file
    // was never written, so loading the list has to fail.
    dialogs.OpenAnswers << gone;
    form.Button3->click();  // Load... a list that is not there
    QCOMPARE(dialogs.Errors.size(), 1);
    QVERIFY2(dialogs.Errors[0].contains(QStringLiteral("No such file or directory")), qPrintable(dialogs.Errors[0]));
    // Errors holds the raw words and ErrorMessages the text shown to the user, at the same index.
    // Comparing the two through FailureMessage ties the window to the wording tested by the rows
    // above.
    QCOMPARE(dialogs.ErrorMessages[0], FailureMessage(dialogs.Errors[0]));
    QVERIFY2(dialogs.ErrorMessages[0].startsWith(QStringLiteral("A file or folder was not found.")),
             qPrintable(dialogs.ErrorMessages[0]));

    // A file that is no picture, as the source of a run.
    const QString text = dir.filePath(QStringLiteral("notes.bmp"));
    // The name ends in .bmp but the content is plain text, so the refusal has to come from what is
    // in the file and not from its extension.
    WriteBytes(text, "just some words, no picture at all\n");
    form.Edit1->setText(text);
    form.Edit3->setText(dir.path());
    form.Button1->click();
    QVERIFY(WaitForRun(form));
    // The failed list load above is still recorded at index 0, so the failure of the run is the
    // second entry.
    QCOMPARE(dialogs.ErrorMessages.size(), 2);
    QVERIFY2(dialogs.ErrorMessages[1].startsWith(QStringLiteral("The file is not a picture Tessellor can read.")),
             qPrintable(dialogs.ErrorMessages[1]));
    QVERIFY2(dialogs.ErrorMessages[1].contains(text), qPrintable(dialogs.ErrorMessages[1]));
}

void MainMenuTest::MenusOpenWithAlt_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("title");
    QTest::newRow("File") << int(Qt::Key_F) << QStringLiteral("&File");
    QTest::newRow("View") << int(Qt::Key_V) << QStringLiteral("&View");
    QTest::newRow("Help") << int(Qt::Key_H) << QStringLiteral("&Help");
}

void MainMenuTest::MenusOpenWithAlt()
{
    QFETCH(int, key);
    QFETCH(QString, title);
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.show();
    // Shortcuts and Alt letters reach only the active window, so the key must not be sent before
    // the window system has activated this one.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // With the focus in a text field, the key press also shows that the field does not keep Alt
    // and the letter for itself.
    form.Edit1->setFocus();
    QTest::keyClick(&form, static_cast<Qt::Key>(key), Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QCOMPARE(menu->title(), title);
    // An open popup grabs keyboard and mouse. Left open, it would take the key presses meant for
    // the next row.
    menu->close();
}

void MainMenuTest::MenusNameTheirKeys()
{
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    TMainMenu& menu = *form.MainMenu();
    QCOMPARE(menu.OpenPictureAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    QCOMPARE(menu.OpenMapAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+O")));
    QCOMPARE(menu.QuitAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    QCOMPARE(menu.GuideAction->shortcut(), QKeySequence(QStringLiteral("F1")));
    // Every entry has a letter of its own in its menu.
    for (QMenu* m : {menu.FileMenu, menu.ViewMenu, menu.HelpMenu}) {
        QStringList letters;
        for (QAction* a : m->actions()) {
            if (a->isSeparator())
                continue;
            // The letter after "&" is the one that picks the entry, so "&Open" would give "o".
            // Case is dropped because the keyboard does not tell the two apart here, and two
            // entries with "&O" and "&o" would clash.
            const qsizetype amp = a->text().indexOf(QLatin1Char('&'));
            QVERIFY2(amp >= 0, qPrintable(a->text()));
            const QString letter = a->text().mid(amp + 1, 1).toLower();
            QVERIFY2(!letters.contains(letter), qPrintable(a->text()));
            letters << letter;
        }
    }
}

void MainMenuTest::ShortcutsReachTheCommands()
{
    QTemporaryDir out;
    QDir(out.path()).mkpath(QStringLiteral("maps"));
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.Edit3->setText(out.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.Edit2->setFocus();

    // The filter handed to the open box tells which command the key reached: one for maps comes
    // first with Shift, one for pictures and maps without it. No answer is queued, so the test
    // looks at nothing beyond the box itself.
    QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(dialogs.OpenFilters.size(), 1);
    QVERIFY(dialogs.OpenFilters[0].startsWith(QStringLiteral("maps (*.map)")));

    QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(dialogs.OpenFilters.size(), 2);
    QVERIFY(dialogs.OpenFilters[1].startsWith(QStringLiteral("pictures and maps")));

    QTest::keyClick(&form, Qt::Key_2, Qt::ControlModifier);
    QCOMPARE(form.PageControl1->currentIndex(), 1);
    // Changing the page by key has to move the focus along with it. Otherwise the user would go on
    // typing into the caption field that had the focus before.
    QCOMPARE(QApplication::focusWidget(), form.MemoP);
    QTest::keyClick(&form, Qt::Key_1, Qt::ControlModifier);
    QCOMPARE(form.PageControl1->currentIndex(), 0);

    QTest::keyClick(&form, Qt::Key_F1);
    QTRY_VERIFY(form.MainMenu()->Guide() && form.MainMenu()->Guide()->isVisible());
    // F1 again raises the same window.
    TGuideWindow* guide = form.MainMenu()->Guide();
    // The guide is a window of its own and may have become the active one. The main window is
    // activated again so that the second F1, and Ctrl+Q after it, arrive at its shortcuts.
    form.activateWindow();
    QTest::keyClick(&form, Qt::Key_F1);
    QCOMPARE(form.MainMenu()->Guide(), guide);

    QTest::keyClick(&form, Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY(!form.isVisible());
}

// Presses real keys instead of calling click(): Tab from Button1 must land on OpenMapButton, and
// Space must press it. The filter then shows that the button opens the same kind of box as
// Ctrl+Shift+O.
void MainMenuTest::OpenMapIsInTheTabChain()
{
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.Button1->setFocus();
    QTest::keyClick(form.Button1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.OpenMapButton);
    QTest::keyClick(form.OpenMapButton, Qt::Key_Space);
    QCOMPARE(dialogs.OpenFilters.size(), 1);
    QVERIFY(dialogs.OpenFilters[0].startsWith(QStringLiteral("maps (*.map)")));
}

void MainMenuTest::FileBoxesStartInTheirFolders_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("start");  // relative to the output folder; "@picture": the picture's folder
    QTest::newRow("open map") << QStringLiteral("open map") << 0 << QStringLiteral("maps");
    QTest::newRow("reopen settings") << QStringLiteral("reopen") << 0 << QStringLiteral("maps");
    QTest::newRow("load waymarks") << QStringLiteral("load") << 0 << QStringLiteral("maps");
    QTest::newRow("load points") << QStringLiteral("load") << 1 << QStringLiteral("maps");
    // A save box gets a whole file path, not just a folder: maps below the output folder, then the
    // name, then the kind of list, which follows the page on show. Page 0 with lake.bmp gives
    // maps/lake-waymarks.txt and page 1 gives maps/lake-points.txt.
    QTest::newRow("save waymarks") << QStringLiteral("save") << 0 << QStringLiteral("maps/lake-waymarks.txt");
    QTest::newRow("save points") << QStringLiteral("save") << 1 << QStringLiteral("maps/lake-points.txt");
    QTest::newRow("open picture") << QStringLiteral("picture") << 0 << QStringLiteral("@picture");
}

void MainMenuTest::FileBoxesStartInTheirFolders()
{
    QFETCH(QString, box);
    QFETCH(int, page);
    QFETCH(QString, start);
    QTemporaryDir out, pictures;
    QDir(out.path()).mkpath(QStringLiteral("maps"));
    const QString picture = pictures.filePath(QStringLiteral("lake.bmp"));
    WriteBmp24(picture, 8, 8, Qt::blue);
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    // No name is typed, so the name follows the picture, and that is where "lake" in the expected
    // suggestions comes from. The picture lies in a different temporary folder from the output, so
    // a box that started in the wrong one of the two would be noticed.
    form.Edit1->setText(picture);
    form.Edit3->setText(out.path());
    form.PageControl1->setCurrentIndex(page);
    TMainMenu& menu = *form.MainMenu();
    if (box == QLatin1String("open map"))
        menu.OpenMapAction->trigger();
    else if (box == QLatin1String("reopen"))
        menu.ReopenSettingsAction->trigger();
    else if (box == QLatin1String("load"))
        form.Button3->click();
    else if (box == QLatin1String("save"))
        form.Button4->click();
    else
        menu.OpenPictureAction->trigger();
    const QString expected =
        start == QLatin1String("@picture") ? pictures.path() : QDir(out.path()).filePath(start);
    if (box == QLatin1String("save")) {
        QCOMPARE(dialogs.SaveSuggestions, QStringList{expected});
    } else {
        QCOMPARE(dialogs.OpenStarts.size(), 1);
        // Both sides are cleaned first, since a trailing slash or a doubled one makes no different
        // folder. The save suggestion above is compared as it stands, being a file name the user
        // will see.
        QCOMPARE(QDir::cleanPath(dialogs.OpenStarts[0]), QDir::cleanPath(expected));
    }
}

void MainMenuTest::BoxesWithoutAnOutputFolderStartWhereTheyWere()
{
    QTemporaryDir out;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    // No maps/ yet: the output folder itself.
    form.Edit3->setText(out.path() + QLatin1Char('/'));
    form.OpenMapButton->click();
    QCOMPARE(QDir::cleanPath(dialogs.OpenStarts.value(0)), QDir::cleanPath(out.path()));
    // An output folder still to be made: the box's own last folder.
    form.Edit3->setText(out.filePath(QStringLiteral("new/")));
    form.OpenMapButton->click();
    QCOMPARE(dialogs.OpenStarts.value(1), QString());
    // A list of a set, which has no name: its kind alone.
    form.Button4->click();
    QCOMPARE(dialogs.SaveSuggestions, QStringList{QStringLiteral("waymarks.txt")});
}

void MainMenuTest::RecentMapsKeepTheLastEight()
{
    QTemporaryDir dir;
    QStringList made;
    for (int i = 0; i < 10; ++i) {
        const QString path = dir.filePath(QStringLiteral("m%1.map").arg(i));
        // The files have to exist, because RecentMaps() drops paths that are gone. Their content
        // is not a descriptor, so the list must not depend on reading them.
        WriteBytes(path, "x");
        made << path;
        AddRecentMap(path);
    }
    AddRecentMap(made[5]);  // again: first, once
    // The newest entry comes first. After the loop m9 leads and m0, the oldest, has been pushed
    // out; adding m5 again moves it to the front instead of listing it twice, which gives m5, m9,
    // m8 and so on.
    const QStringList recent = RecentMaps();
    QCOMPARE(recent.size(), kRecentMapCount);
    QCOMPARE(recent[0], made[5]);
    QCOMPARE(recent[1], made[9]);
    QCOMPARE(recent.count(made[5]), 1);
    QVERIFY(!recent.contains(made[0]));

    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.MainMenu()->UpdateRecentMaps();
    const QList<QAction*> actions = form.MainMenu()->RecentMenu->actions();
    // The maps, a separator, "Clear the list".
    QCOMPARE(actions.size(), kRecentMapCount + 2);
    // The full path travels in the action's data. The text is for reading only: a number as the
    // Alt letter, the map's base name and then its folder in brackets.
    QCOMPARE(actions[0]->data().toString(), made[5]);
    QVERIFY2(actions[0]->text().startsWith(QStringLiteral("&1 m5  (")), qPrintable(actions[0]->text()));
    actions.last()->trigger();
    QVERIFY(RecentMaps().isEmpty());
    // The entries are asked for again because clearing the list rebuilds the menu, and the actions
    // fetched before may be gone. What remains is a single greyed entry.
    QCOMPARE(form.MainMenu()->RecentMenu->actions().size(), 1);
    QVERIFY(!form.MainMenu()->RecentMenu->actions()[0]->isEnabled());
}

void MainMenuTest::RecentMapsDropMissingOnes()
{
    QTemporaryDir dir;
    const QString kept = dir.filePath(QStringLiteral("kept.map"));
    const QString gone = dir.filePath(QStringLiteral("gone.map"));
    WriteBytes(kept, "x");
    WriteBytes(gone, "x");
    AddRecentMap(kept);
    AddRecentMap(gone);
    QFile::remove(gone);
    // Reading the list also prunes it: the missing path is left out of the result and the shorter
    // list is written back to the settings.
    QCOMPARE(RecentMaps(), QStringList{kept});
    // Forgotten, not only hidden.
    QCOMPARE(QSettings().value(QStringLiteral("recentMaps")).toStringList(), QStringList{kept});

    // Gone between the menu's opening and the click: said, and dropped.
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.MainMenu()->UpdateRecentMaps();
    // The order matters: the menu is filled while the file still exists, and only then is the file
    // removed. Filling it afterwards would leave the entry out, and there would be nothing stale
    // to click.
    QAction* entry = form.MainMenu()->RecentMenu->actions()[0];
    QFile::remove(kept);
    entry->trigger();
    QCOMPARE(dialogs.Errors.size(), 1);
    QVERIFY2(dialogs.ErrorMessages[0].startsWith(QStringLiteral("A file or folder was not found.")),
             qPrintable(dialogs.ErrorMessages[0]));
    QVERIFY(RecentMaps().isEmpty());
}

void MainMenuTest::MadeAndOpenedMapsBecomeRecent()
{
    QTemporaryDir out;
    TFakeDialogs dialogs;
    const QString first = MakeMap(dialogs, out.path(), QStringLiteral("first"));
    const QString second = MakeMap(dialogs, out.path(), QStringLiteral("second"));
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    // The second map was made last, so it leads. The list holds absolute paths, hence both sides
    // are brought to that form before the comparison.
    QCOMPARE(RecentMaps(), (QStringList{QFileInfo(second).absoluteFilePath(), QFileInfo(first).absoluteFilePath()}));

    // Opened from the list: shown, and first again.
    TForm1 form(dialogs);
    form.MainMenu()->UpdateRecentMaps();
    // Entry 1 is the older map, "first". Choosing entry 0 would prove little, since it is at the
    // top already and would stay there.
    form.MainMenu()->RecentMenu->actions()[1]->trigger();
    QVERIFY2(dialogs.Errors.isEmpty(), qPrintable(dialogs.Errors.join(QLatin1Char('\n'))));
    QTRY_VERIFY(form.findChild<TMapViewer*>() != nullptr);
    QCOMPARE(RecentMaps().value(0), QFileInfo(first).absoluteFilePath());

    // View > Show the last map: none before a run in this window; greyed in
    // the menu, and its key says so.
    QVERIFY(form.LastMap().isEmpty());
    // The signals are sent by hand in place of opening the menu, because the entry is greyed only
    // while the menu is on show. It must be enabled again on hiding: a disabled action ignores
    // trigger() and its key, and the message expected below would not come.
    form.MainMenu()->ViewMenu->aboutToShow();
    QVERIFY(!form.MainMenu()->ShowLastMapAction->isEnabled());
    form.MainMenu()->ViewMenu->aboutToHide();
    const int messages = dialogs.Messages.size();
    form.MainMenu()->ShowLastMapAction->trigger();
    QCOMPARE(dialogs.Messages.size(), messages + 1);
    QVERIFY(dialogs.Messages.last().startsWith(QStringLiteral("No map has been made in this window yet.")));
}

void MainMenuTest::ReopenedSettingsFillTheWindow()
{
    QTemporaryDir out;
    TFakeDialogs dialogs;
    QString descriptor;
    {
        // The first window has a scope of its own so that it is gone before the settings are
        // cleared. Anything it stores on its way out is then wiped too, and what the second window
        // shows has to come from the descriptor.
        TForm1 form(dialogs);
        form.Edit1->setText(SmallPicture());
        form.Edit4->setText(QStringLiteral("Région Genève"));
        form.Edit2->setText(QStringLiteral("Carte Léman"));
        form.Edit3->setText(out.path());
        form.ComboBox7->setCurrentText(QStringLiteral("WINDOWS-1252"));
        // Width and height differ, so a reader that swapped the two would be caught when they are
        // compared below.
        form.ComboBox2->setCurrentText(QStringLiteral("128"));
        form.ComboBox3->setCurrentText(QStringLiteral("64"));
        form.ComboBox1->setCurrentIndex(0);  // dir
        form.ComboBox6->setCurrentIndex(2);  // 16 bit
        SetMemoText(*form.MemoW, QStringLiteral("Église Saint-Pierre:10,20\n"));
        SetMemoText(*form.MemoP, QStringLiteral("Zürich HB:100,50\nCol de la Forclaz:5,5\n"));
        form.Button1->click();
        QVERIFY(WaitForRun(form));
        QVERIFY2(dialogs.Errors.isEmpty(), qPrintable(dialogs.Errors.join(QLatin1Char('\n'))));
        descriptor = form.LastMap();
        QVERIFY(!descriptor.isEmpty());
    }
    QSettings().clear();
    TForm1 form(dialogs);
    // The code page is not among the settings taken from a map, and the settings were just
    // cleared. It is chosen again before the descriptor is opened, since the accented texts were
    // written in it and would be misread in another.
    form.ComboBox7->setCurrentText(QStringLiteral("WINDOWS-1252"));
    form.Edit1->setText(SmallPicture());
    // The source and the crop are filled beforehand so that finding them empty after the reopening
    // proves they were emptied, and not merely untouched.
    form.Edit5->setText(QStringLiteral("1,1,50,50"));
    dialogs.OpenAnswers << descriptor;
    form.MainMenu()->ReopenSettingsAction->trigger();
    QVERIFY2(dialogs.Errors.isEmpty(), qPrintable(dialogs.Errors.join(QLatin1Char('\n'))));
    QCOMPARE(form.Edit4->text(), QStringLiteral("Région Genève"));
    QCOMPARE(form.Edit2->text(), QStringLiteral("Carte Léman"));
    QCOMPARE(QDir::cleanPath(form.Edit3->text()), QDir::cleanPath(out.path()));
    QCOMPARE(form.ComboBox2->currentText(), QStringLiteral("128"));
    QCOMPARE(form.ComboBox3->currentText(), QStringLiteral("64"));
    QCOMPARE(form.ComboBox1->currentText(), QStringLiteral("dir"));
    QCOMPARE(form.ComboBox6->currentIndex(), 2);
    QCOMPARE(MemoText(*form.MemoW), QStringLiteral("Église Saint-Pierre:10,20\n"));
    QCOMPARE(MemoText(*form.MemoP), QStringLiteral("Zürich HB:100,50\nCol de la Forclaz:5,5\n"));
    // The picture is chosen again; the name stays the map's.
    QVERIFY(form.Edit1->text().isEmpty());
    QVERIFY(form.Edit5->text().isEmpty());
    QVERIFY(form.Edit1->placeholderText().contains(QStringLiteral("Région Genève")));
    // A new source normally brings its own name with it. After a reopening the window is waiting
    // for the map's picture, so this one choice leaves the name alone and ends the waiting, which
    // also clears the hint in the empty field.
    form.Edit1->setText(SmallPicture());
    QCOMPARE(form.Edit4->text(), QStringLiteral("Région Genève"));
    QVERIFY(form.Edit1->placeholderText().isEmpty());

    // Made again: the same map, its earlier files replaced when the user agrees.
    dialogs.AskAnswers << true;
    form.Button1->click();
    QVERIFY(WaitForRun(form));
    QVERIFY2(dialogs.Errors.isEmpty(), qPrintable(dialogs.Errors.join(QLatin1Char('\n'))));
    // The same name and output folder must lead to the same descriptor path, so the second run
    // replaces the map instead of making another beside it.
    QCOMPARE(QFileInfo(form.LastMap()).absoluteFilePath(), QFileInfo(descriptor).absoluteFilePath());
}

void MainMenuTest::ReopeningWhatIsNoMapChangesNothing()
{
    QTemporaryDir dir;
    const QString notMap = dir.filePath(QStringLiteral("notes.map"));
    WriteBytes(notMap, "no descriptor\r\n");
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.Edit1->setText(SmallPicture());
    form.Edit2->setText(QStringLiteral("Mine"));
    dialogs.OpenAnswers << notMap;
    form.MainMenu()->ReopenSettingsAction->trigger();
    QCOMPARE(dialogs.Errors.size(), 1);
    QVERIFY2(dialogs.Errors[0].contains(notMap), qPrintable(dialogs.Errors[0]));
    // A successful reopening empties the source, so finding it still there shows that the file was
    // refused before the fields were touched.
    QCOMPARE(form.Edit1->text(), SmallPicture());
    QCOMPARE(form.Edit2->text(), QStringLiteral("Mine"));
}

void MainMenuTest::OpenFolderSaysWhenItCannot()
{
    QTemporaryDir out;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.Edit1->setText(SmallPicture());
    form.Edit4->setText(QStringLiteral("osm"));
    form.Edit3->setText(out.path());
    form.ComboBox2->setCurrentText(QStringLiteral("64"));
    form.ComboBox3->setCurrentText(QStringLiteral("64"));
    form.Button1->click();
    QVERIFY(WaitForRun(form));
    // Counted after the run, since the run may have left messages of its own. The checks below
    // then measure only what each click adds.
    const int messages = dialogs.Messages.size();

    form.Button7->click();  // a file manager answers: nothing more to say
    QCOMPARE(dialogs.Messages.size(), messages);

    // From here on the fake reports that an address could not be opened. It stays that way for the
    // feedback link further down as well.
    dialogs.UrlOpens = false;
    form.Button7->click();
    QCOMPARE(dialogs.Messages.size(), messages + 1);
    QCOMPARE(dialogs.Messages.last(), FolderNotOpenedMessage(QDir(out.path()).absolutePath()));
    // The comparison above would hold even if FolderNotOpenedMessage left the folder out, so its
    // presence is checked separately: the user needs the path to go there by hand.
    QVERIFY(dialogs.Messages.last().contains(QDir(out.path()).absolutePath()));

    // The feedback link, when no mail program takes it: the address to write to.
    form.HyperLink1Click();
    QCOMPARE(dialogs.Messages.size(), messages + 2);
    QVERIFY(dialogs.Messages.last().contains(QString::fromUtf8(kFeedbackAddress)));

    // Ctrl+L shows the map just made, without the menu opened first.
    QVERIFY(form.findChild<TMapViewer*>() == nullptr);
    form.MainMenu()->ShowLastMapAction->trigger();
    QVERIFY2(dialogs.Errors.isEmpty(), qPrintable(dialogs.Errors.join(QLatin1Char('\n'))));
    QTRY_VERIFY(form.findChild<TMapViewer*>() != nullptr);
}

void MainMenuTest::AboutNamesVersionsAndLicences()
{
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    QStringList seen;
    // The fake calls this with the dialog while it is open. A QVERIFY that fails in here leaves
    // only the lambda and not the test, but `seen` then stays short and the comparison after the
    // trigger fails too.
    dialogs.OnModal = [&seen](QDialog& dialog) {
        auto* about = qobject_cast<TAboutBox*>(&dialog);
        QVERIFY(about);
        const QString heading = about->Heading->text();
        QVERIFY2(heading.contains(QStringLiteral("Tessellor %1").arg(QString::fromUtf8(kVersion))), qPrintable(heading));
        for (int i = 0; i < about->Licences->count(); ++i) {
            // Choosing an entry loads its licence into the text box, so each text has to be read
            // after its own change of index.
            about->Licences->setCurrentIndex(i);
            const QString licence = about->LicenceText->toPlainText();
            // Debian's copyright files, as shipped beside the README.
            QVERIFY2(licence.contains(QStringLiteral("Copyright")), qPrintable(about->Licences->itemText(i)));
            QVERIFY2(!licence.contains(QStringLiteral("cannot be read")), qPrintable(licence.left(200)));
            seen << about->Licences->itemText(i);
        }
    };
    form.MainMenu()->AboutAction->trigger();
    QCOMPARE(dialogs.ModalCalls, 1);
    QCOMPARE(seen, (QStringList{"zlib", "libjpeg-turbo", "libpng", "libtiff", "Qt"}));

    // The versions are the running libraries' own.
    const QList<TAboutLibrary> libraries = AboutLibraries();
    // The indexes follow the order of the names checked above: 0 is zlib and 4 is Qt. Both calls
    // ask the library loaded at run time, which may be newer than the headers the program was
    // built with.
    QCOMPARE(libraries[0].Version, QString::fromLatin1(zlibVersion()));
    QCOMPARE(libraries[4].Version, QString::fromLatin1(qVersion()));
    for (const TAboutLibrary& l : libraries)
        QVERIFY2(!l.Version.isEmpty() && l.Version.front().isDigit(), qPrintable(l.Name + QLatin1Char(' ') + l.Version));
}

void MainMenuTest::GuideShowsTheReadmeForUsers()
{
    const QString readme = DocumentPath(QStringLiteral("README.md"));
    // Checked first, so that a README that is not found is reported with its path and not as
    // missing words in the guide.
    QVERIFY2(QFile::exists(readme), qPrintable(readme));
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.MainMenu()->GuideAction->trigger();
    TGuideWindow* guide = form.MainMenu()->Guide();
    QVERIFY(guide && guide->isVisible());
    const QString text = guide->Text->toPlainText();
    QVERIFY2(text.contains(QStringLiteral("The window")), qPrintable(text.left(300)));
    QVERIFY(text.contains(QStringLiteral("Behaviour worth knowing")));
    // The parts for developers stay in the file.
    QVERIFY(!text.contains(QStringLiteral("Code layout")));
    QVERIFY(!text.contains(QStringLiteral("bench/run.sh")));
    // The program's words in angle brackets are text, not markup.
    QVERIFY(text.contains(QStringLiteral("<adaptive>")) || !QString::fromUtf8(ReadBytes(readme)).contains(QStringLiteral("<adaptive>")));
    QVERIFY(!text.contains(QStringLiteral("docs/viewer.png")));

    // A small case of the filter by itself: the line with the picture goes, its neighbours "use
    // it" and "more" stay, and the section "Building by hand" is dropped from its heading to the
    // end.
    QCOMPARE(GuideMarkdown(QStringLiteral("# T\n\nuse it\n![a shot](docs/a.png)\nmore\n## Building by hand\nmake\n")),
             QStringLiteral("# T\n\nuse it\nmore\n"));
}

// Supplies main(), with a QApplication since widgets are used, and runs the private slots as
// tests. The .moc file has to be included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_MAIN(MainMenuTest)
#include "main_menu_test.moc"

// The main window on the offscreen platform: defaults, the handlers, the
// point-list buttons and runs started from "Generate!".
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>

#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <mutex>
#include <vector>

#include "generation/run.h"
#include "generation/version.h"
#include "ui/picker.h"
#include "stores/store_reader.h"
#include "support/fake_dialogs.h"
#include "support/ui_support.h"
#include "ui/hyperlink.h"
#include "ui/main_menu.h"
#include "ui/mainform.h"
#include "ui/memo.h"
#include "ui/output_folder.h"
#include "ui/run_summary.h"
#include "ui/trackbar.h"

namespace {

// Gives the entries in index order, because the tests check both the wording and the order: other
// tests pick entries by index, so a compression index of 2 has to go on meaning JPEG.
QStringList Items(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// The source of the runs: 300 x 200 pixels, 5 x 4 tiles of 64 pixels.
QString SmallPicture()
{
    // Part tiles count as whole ones: 300 / 64 = 4.7 gives 5 columns and 200 / 64 = 3.1 gives 4
    // rows. The tests that expect 20 tiles, or stop a run after 2 or 3 of 20, rest on this size.
    return TestData(QStringLiteral("bmp/osm-300x200-24bpp.bmp"));
}

// A white 120 x 80 picture in `dir`, for the point picker.
QString WhitePicture(const QTemporaryDir& dir)
{
    // The name shows up in the text of the picker's reading progress, which
    // AddPointsCancelledWhileReadingShowsNothing compares. The file lives as long as the caller's
    // temporary folder, so that folder must outlast the window's use of it.
    const QString picture = dir.filePath(QStringLiteral("map.bmp"));
    WriteBmp24(picture, 120, 80, Qt::white);
    return picture;
}

// Sets the window up for a run of the small picture as map "osm" into
// `out`, with 64 px tiles: 20 tiles in all.
void PrepareSmallRun(TForm1& form, const QString& out)
{
    // The source goes in before the name: a change of the source names the map after the picture,
    // so the other order would leave "osm-300x200-24bpp" in place of "osm".
    form.Edit1->setText(SmallPicture());
    form.Edit4->setText(QStringLiteral("osm"));
    form.Edit3->setText(out);
    form.ComboBox2->setCurrentText(QStringLiteral("64"));
    form.ComboBox3->setCurrentText(QStringLiteral("64"));
}

// Waits for the run to end; every run ends within the timeout.
bool WaitForRun(TForm1& form)
{
    // qWaitFor goes on handling events, so the window can take in the run's progress and its end
    // meanwhile. After 120 seconds it gives false, which fails the caller's QVERIFY instead of
    // hanging the program. With no run under way it is true at once, which the tests that expect
    // no run to start make use of.
    return QTest::qWaitFor([&] { return !form.Running(); }, 120000);
}

// Blocks the run's thread after a given tile until the test lets it go.
class TTileGate {
public:
    // The number is compared with the count the hook is given, which starts at 1: a gate at 3
    // holds the run once the third tile is stored. A number beyond the run's tiles would never
    // hold it, and WaitReached() would then time out.
    explicit TTileGate(int atTile) : FAtTile(atTile) {}
    std::function<void(int)> Hook()
    {
        // The function keeps a pointer to the gate, so the gate must outlive each run that calls
        // it. A test that starts another run on the same window replaces the hook with an empty
        // one first.
        return [this](int count) {
            {
                // The lock covers the append alone and is given back before the wait below. Held
                // across the wait, it would block a test that asks for Counts() while the run
                // stands at the gate.
                std::lock_guard lock(FMutex);
                FCounts.push_back(count);
            }
            // Only this count stops the run; the others pass through after being noted. The
            // arrival is told first and the wait comes second, as the test opens the gate only
            // after it has seen the arrival. An Open() that comes early is not lost: the semaphore
            // keeps it and the wait ends at once.
            if (count == FAtTile) {
                FReached.release();
                FOpen.acquire();
            }
        };
    }
    // Waits without handling events, so the window stays as it was when the run reached the gate
    // until the test lets events through. It gives false after 60 seconds if the tile never comes,
    // for instance because the run did not start.
    bool WaitReached() { return FReached.tryAcquire(1, 60000); }
    // Lets one arrival through. A second run over the same hook would stop at the same tile again
    // and need another call.
    void Open() { FOpen.release(); }
    std::vector<int> Counts()
    {
        // Returns a copy made under the lock, since the run's thread may append while the test
        // reads.
        std::lock_guard lock(FMutex);
        return FCounts;
    }

private:
    int FAtTile;
    // Released by the run's thread and taken by the test; FOpen goes the other way. Two semaphores
    // keep the directions apart, so neither side can take its own signal.
    QSemaphore FReached;
    QSemaphore FOpen;
    // Guards FCounts, which both threads touch. FAtTile needs no lock, being set once before the
    // hook is handed out.
    std::mutex FMutex;
    std::vector<int> FCounts;
};

// `count` pictures p1.bmp, p2.bmp, ... in `dir`, 100 x 70 pixels each (4 tiles of 64).
QStringList SetPictures(const QTemporaryDir& dir, int count)
{
    QStringList paths;
    for (int i = 1; i <= count; ++i) {
        paths << dir.filePath(QStringLiteral("p%1.bmp").arg(i));
        // Each picture has its own colour, so the maps of a set differ in content. The red and
        // blue parts must stay within 0 to 255, which limits the count to 6: i = 6 gives 240 and
        // 15, while 7 would give 280. At 64 pixels a side of 100 or 70 needs 2 tiles, hence 4 in
        // all.
        WriteBmp24(paths.last(), 100, 70, QColor(40 * i, 200, 255 - 40 * i));
    }
    return paths;
}

// The descriptor's caption line.
QByteArray CaptionLine(const QString& descriptor)
{
    // The caption is the descriptor's first line, so everything before the first CR LF is taken.
    // The bytes are not decoded, which lets a test compare them in the code page they were written
    // in.
    const QByteArray bytes = ReadBytes(descriptor);
    return bytes.left(bytes.indexOf("\r\n"));
}

}  // namespace

// Qt Test runs the private slots in the order declared, calling init() before each test and again
// before each row of its data; a slot ending in _data fills the table for the slot of the same
// name. Each test builds its own TForm1 over a TFakeDialogs, queues the answers to the boxes it
// expects, works the controls and then reads what the fake recorded. An answer must be queued
// before the click that asks for it, because the box is asked within that click.
class MainFormTest : public QObject {
    Q_OBJECT

private slots:
    void UnreadableSourceIsSaidBeforeTheReplaceQuestion();
    void LinesThatAreNoPlaceAreMarked();
    void ListChangesCanBeUndone();
    // Each test starts from the design's defaults: nothing remembered.
    void init() { QSettings().clear(); }
    void DefaultsFollowTheDesign();
    void MemoryEstimate_data();
    void MemoryEstimate();
    void QualityLabelShowsTheSlider();
    void SourcePickerNamesTheMap_data();
    void SourcePickerNamesTheMap();
    void CancelledSourcePickerChangesNothing();
    void TabOrderFollowsTheDesign();
    void LabelsClearTheirControls();
    void FeedbackLinkOpensMailto();
    void LoadReplacesOnlyTheActiveList();
    void LoadAndSaveKeepTheBytes();
    void SaveRefusesACharacterTheCodePageLacks();
    void AddPointsAppendsToTheActiveList();
    void AddPointsCancelAddsNothing();
    void AddPointsRefusesABadLine();
    void GeneratedMapEqualsTheCommandLine_data();
    void GeneratedMapEqualsTheCommandLine();
    void ListsAreSavedByLength();
    void ProgressReachesTheWindowAfterEveryTile();
    void SecondPressDuringARunStartsNothing();
    void ClosingDuringARunCompletesTheStore();
    void ClosingDuringARunKeepsAnEarlierMap();
    void FailedRunShowsItsFailureNotDone();
    void ListTheCodePageCannotHoldStartsNoRun();
    void WindowGrowsThePointLists();
    void NameFollowsTheSource();
    void ReplacingAMapAsksFirst();
    void FinishedRunShowsItsSummary();
    void SeveralSourcesMakeOneMapEach();
    void SettingsAreRemembered();
    void CodePageChoiceTakesWesternNames();
    void CropMakesTheMapOfTheRectangle();
    void WindowPlansAsTheCommandLine();
    void DefaultOutputFolder_data();
    void DefaultOutputFolder();
    void AllFilesListNamesWithoutExtension();
    void AddPointsCancelledWhileReadingShowsNothing();
    void StopEndsARunAndSaysWhatItLeft_data();
    void StopEndsARunAndSaysWhatItLeft();
    void FailedNewMapLeavesAnIncompleteMap();
    void SummaryGoesWhenTheSettingsChange_data();
    void SummaryGoesWhenTheSettingsChange();
    void ReaderNotesAreShown();
    void SetSummaryGivesEachMapItsActions();
    void SetReplaceQuestion_data();
    void SetReplaceQuestion();
    void SetMapsAreCaptionedWithTheirNames();
    void PictureSettingsStayWithTheirPicture();
    void UnsavedListsAreAskedAboutOnClose_data();
    void UnsavedListsAreAskedAboutOnClose();
    void WindowPlaceIsRemembered();
    void CloseCancelledAfterAStopKeepsTheWindow();
};

void MainFormTest::DefaultsFollowTheDesign()
{
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    // Both size boxes offer the same list. MemoryEstimate_data has a row for each of these sizes,
    // so an entry added here needs its figure there.
    const QStringList sizes = {"64", "96", "128", "192", "256", "384", "512"};
    QCOMPARE(Items(form.ComboBox2), sizes);
    QCOMPARE(Items(form.ComboBox3), sizes);
    QCOMPARE(form.ComboBox2->currentText(), QStringLiteral("192"));
    QCOMPARE(form.ComboBox3->currentText(), QStringLiteral("192"));
    QCOMPARE(Items(form.ComboBox1), (QStringList{"dir", "block64", "solid"}));
    QCOMPARE(form.ComboBox1->currentText(), QStringLiteral("block64"));
    QCOMPARE(Items(form.ComboBox4), (QStringList{"<adaptive>", "PNG", "JPEG"}));
    QCOMPARE(form.ComboBox4->currentIndex(), 0);
    QCOMPARE(Items(form.ComboBox6), (QStringList{"<auto>", "8 bit", "16 bit"}));
    QCOMPARE(form.ComboBox6->currentIndex(), 0);
    QCOMPARE(Items(form.ComboBox5), (QStringList{"plain text", "binary"}));
    QCOMPARE(form.ComboBox5->currentIndex(), 0);
    // The box has its two entries but cannot be used, which is why it is missing from the tab
    // order and from SettingControls().
    QVERIFY(!form.ComboBox5->isEnabled());
    for (const QComboBox* box : {form.ComboBox1, form.ComboBox2, form.ComboBox3, form.ComboBox4, form.ComboBox5,
                                 form.ComboBox6})
        QVERIFY(!box->isEditable());

    QCOMPARE(form.Edit1->text(), QString());
    QCOMPARE(form.Edit2->text(), QStringLiteral("ы"));
    QCOMPARE(form.Edit2->maxLength(), 32);
    QCOMPARE(form.Edit4->text(), QString());
    // The folder beside the program is the default only where it may be written, so this expects
    // the test program to lie in a writable folder. DefaultOutputFolder covers the cases that fall
    // back to the home folder.
    QCOMPARE(form.Edit3->text(), QCoreApplication::applicationDirPath() + QStringLiteral("/map/"));

    QCOMPARE(form.TrackBar1->minimum(), 0);
    QCOMPARE(form.TrackBar1->maximum(), 100);
    QCOMPARE(form.TrackBar1->value(), 70);
    QCOMPARE(form.TrackBar1->tickInterval(), 5);
    QCOMPARE(form.TrackBar1->singleStep(), 1);
    QCOMPARE(form.TrackBar1->pageStep(), 2);
    QCOMPARE(form.TrackBar1->SelStart(), 30);
    QCOMPARE(form.TrackBar1->SelEnd(), 70);

    // The figure follows from the default tile of 192 x 192 at 5 bytes a pixel: 192 * 192 * 5 /
    // 1024 = 180.
    QCOMPARE(form.Label13->text(), QStringLiteral("Min 180kb free RAM required on phone"));
    QCOMPARE(form.Label12->text(), QStringLiteral("70"));
    QCOMPARE(form.Label11->text(), QStringLiteral("<...>"));
    QCOMPARE(form.ProgressBar1->minimum(), 0);
    QCOMPARE(form.ProgressBar1->maximum(), 100);
    QCOMPARE(form.ProgressBar1->value(), 0);
    QCOMPARE(form.Label7->text(), QStringLiteral("Обратная связь:"));
    QCOMPARE(form.Button1->text(), QStringLiteral("Generate!"));
    QCOMPARE(form.GroupBox2->title(), QStringLiteral("Point lists"));
    QCOMPARE(form.PageControl1->count(), 2);
    QCOMPARE(form.PageControl1->tabText(0), QStringLiteral("Waymarks"));
    QCOMPARE(form.PageControl1->tabText(1), QStringLiteral("Points"));
    QCOMPARE(form.PageControl1->currentIndex(), 0);
    QVERIFY(form.MemoW->toPlainText().isEmpty());
    QVERIFY(form.MemoP->toPlainText().isEmpty());
    QCOMPARE(form.MemoW->lineWrapMode(), QPlainTextEdit::NoWrap);

    // The version is written out here and checked against kVersion on the next line, so a new
    // version needs this literal changed as well. The arg() there fills both places of %1 at once.
    QCOMPARE(form.windowTitle(), QStringLiteral("Tessellor for Roamly_v0.31 v0.31 ") + QString::fromUtf8(kAuthorNotice));
    QVERIFY(form.windowTitle().startsWith(QStringLiteral("Tessellor for Roamly_v%1 v%1").arg(kVersion)));
    QCOMPARE(form.geometry().topLeft(), QPoint(153, 145));
    // The design's places, below the menu bar.
    const int top = form.MainMenu()->sizeHint().height();
    // The height comes from the size hint because the window has not been shown and laid out. The
    // y positions below are the design's own plus this height, so they hold for whatever font and
    // style the platform gives the menu.
    QVERIFY(top > 0);
    // mapTo() turns the position into the window's coordinates, so the check does not depend on
    // which widget the edit sits in. The others are compared by geometry(), which is relative to
    // their parent.
    QCOMPARE(QRect(form.Edit1->mapTo(&form, QPoint()), form.Edit1->size()), QRect(8, 16 + top, 433, 21));
    QCOMPARE(form.Button1->geometry(), QRect(0, 256 + top, 217, 25));
    QCOMPARE(form.ProgressBar1->geometry(), QRect(0, 288 + top, 465, 17));
    QCOMPARE(form.GroupBox2->geometry(), QRect(470, 4 + top, 361, 412));
    QCOMPARE(form.Label1->text(), QStringLiteral("source picture (BMP, PNG, JPEG, TIFF)"));
    QCOMPARE(form.ComboBox7->currentText(), QStringLiteral("WINDOWS-1251"));
    QVERIFY(form.Edit5->text().isEmpty());
    QVERIFY(!form.Summary->isVisible());
    QVERIFY(form.Button9->isHidden());
    // Every control says what it does.
    const QRegularExpression ours(QStringLiteral("^(Edit|Button|ComboBox|TrackBar|Memo|ProgressBar|HyperLink)\\d*[WP]?$"));
    int controls = 0;
    for (QWidget* control : form.findChildren<QWidget*>()) {
        if (ours.match(control->objectName()).hasMatch()) {
            ++controls;
            QVERIFY2(!control->toolTip().isEmpty(), qPrintable(control->objectName()));
        }
    }
    // The sum is 5 edits, 10 buttons, 7 combo boxes, 2 memos, the slider, the progress bar and the
    // link. Without it the loop would pass even if the pattern matched nothing; a control added
    // under one of these names needs the number raised.
    QCOMPARE(controls, 27);
}

void MainFormTest::MemoryEstimate_data()
{
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<int>("depth");
    QTest::addColumn<QString>("text");
    const struct {
        const char* Size;
        // Kilobytes at auto or 8 bit: width x height x 5 / 1024. For 64 x 64 that is 20480 / 1024
        // = 20, and for 512 x 512 it is 1280.
        int Kb;
    } square[] = {{"64", 20}, {"96", 45}, {"128", 80}, {"192", 180}, {"256", 320}, {"384", 720}, {"512", 1280}};
    for (const auto& s : square) {
        for (int depth = 0; depth < 3; ++depth) {
            // Depth is the index in ComboBox6. Only 2, "16 bit", doubles the figure; "<auto>" and
            // "8 bit" give the same one.
            const int kb = depth == 2 ? 2 * s.Kb : s.Kb;
            QTest::addRow("%s square, depth %d", s.Size, depth)
                << QString(s.Size) << QString(s.Size) << depth
                << QStringLiteral("Min %1kb free RAM required on phone").arg(kb);
        }
    }
    // Sides that differ show that both boxes enter the product: 64 * 96 * 5 / 1024 = 30. The next
    // row swaps the sides at 16 bit and gets 2 * 30 = 60.
    QTest::newRow("64 x 96 auto") << "64" << "96" << 0 << "Min 30kb free RAM required on phone";
    QTest::newRow("96 x 64 16 bit") << "96" << "64" << 2 << "Min 60kb free RAM required on phone";
}

void MainFormTest::MemoryEstimate()
{
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(int, depth);
    QFETCH(QString, text);
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    // Through the controls, as the user changes them.
    form.ComboBox6->setCurrentIndex(depth);
    // On a box that cannot be edited, setCurrentText() selects the entry with that text and does
    // nothing when there is none. The sizes in the table must therefore be entries of the box, or
    // the label would keep the figure of the 192 default.
    form.ComboBox2->setCurrentText(width);
    form.ComboBox3->setCurrentText(height);
    QCOMPARE(form.Label13->text(), text);
}

void MainFormTest::QualityLabelShowsTheSlider()
{
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    QCOMPARE(form.TrackBar1->value(), 70);
    QCOMPARE(form.Label12->text(), QStringLiteral("70"));
    // The keys check the steps that the defaults test only reads: Right adds the single step of 1,
    // 70 to 71, and Page Up the page step of 2, 71 to 73. The label has to follow each change,
    // whether it comes from a key or from setValue().
    form.TrackBar1->setFocus();
    QTest::keyClick(form.TrackBar1, Qt::Key_Right);
    QCOMPARE(form.Label12->text(), QStringLiteral("71"));
    QTest::keyClick(form.TrackBar1, Qt::Key_PageUp);
    QCOMPARE(form.Label12->text(), QStringLiteral("73"));
    form.TrackBar1->setValue(85);
    QCOMPARE(form.Label12->text(), QStringLiteral("85"));
    // A PNG map has no quality: the slider idles, and wakes for JPEG.
    for (const auto& [compression, enabled] : {std::pair{"PNG", false}, {"JPEG", true}, {"<adaptive>", true}}) {
        form.ComboBox4->setCurrentText(QString::fromUtf8(compression));
        QCOMPARE(form.TrackBar1->isEnabled(), enabled);
        QCOMPARE(form.Label10->isEnabled(), enabled);
    }
    // Remembered as PNG, the next start opens with the slider idle.
    form.ComboBox4->setCurrentText(QStringLiteral("PNG"));
    // Closing is what writes the settings, and Qt sends the close event to a window that was never
    // shown too. The second window reads them while it is built, so the slider's state must be
    // worked out there and not only when the user changes the box.
    form.close();
    TForm1 again(dialogs);
    QCOMPARE(again.ComboBox4->currentText(), QStringLiteral("PNG"));
    QVERIFY(!again.TrackBar1->isEnabled());
}

// The rows pin a rule of counting, not of finding the last dot. Five characters go when the name
// ends in .jpeg or .tiff in any case, otherwise four go, whatever they are, and a name of fewer
// than four is kept whole. So "photo.jpeg" gives "photo", "abcd" gives nothing and "a.b" stays
// "a.b". Only the last part of the path counts, so dots in folder names do no harm.
void MainFormTest::SourcePickerNamesTheMap_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("bmp") << "/scans/city.bmp" << "city";
    QTest::newRow("jpeg loses five characters") << "/scans/photo.jpeg" << "photo";
    QTest::newRow("tiff in capitals") << "/scans/HARBOUR.TIFF" << "HARBOUR";
    QTest::newRow("tiff in mixed case") << "/scans/chart.TiFf" << "chart";
    QTest::newRow("tif") << "/scans/chart.tif" << "chart";
    QTest::newRow("tiff inside the name") << "/scans/a.tiff.bmp" << "a.tiff";
    QTest::newRow("only the extension") << "/scans/.jpeg" << "";
    QTest::newRow("four characters") << "/scans/abcd" << "";
    QTest::newRow("three characters") << "/scans/a.b" << "a.b";
    QTest::newRow("cyrillic") << "/карты/город.bmp" << "город";
    QTest::newRow("last folder only") << "/a.b/c.d/map.bmp" << "map";
}

void MainFormTest::SourcePickerNamesTheMap()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    // The caption is filled in first because choosing a picture may change the source and the name
    // but must leave this text alone.
    form.Edit2->setText(QStringLiteral("caption"));
    dialogs.OpenAnswers << path;
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    QCOMPARE(dialogs.OpenFilters,
             QStringList{QStringLiteral("pictures and maps (*.bmp *.png *.jpg *.jpeg *.tif *.tiff *.map);;bitmaps (*.bmp);;maps (*.map);;all files (*)")});
    QCOMPARE(form.Edit1->text(), path);
    QCOMPARE(form.Edit4->text(), name);
    QCOMPARE(form.Edit2->text(), QStringLiteral("caption"));
}

void MainFormTest::CancelledSourcePickerChangesNothing()
{
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.Edit1->setText(QStringLiteral("/old.bmp"));
    form.Edit4->setText(QStringLiteral("old"));
    // No answer is queued, which the fake takes as Cancel. Both fields must keep their text, the
    // name too, although a picture that was chosen would have replaced it.
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    QCOMPARE(form.Edit1->text(), QStringLiteral("/old.bmp"));
    QCOMPARE(form.Edit4->text(), QStringLiteral("old"));
}

void MainFormTest::TabOrderFollowsTheDesign()
{
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.show();
    // Only an active window has a focus widget; without the wait focusWidget() could be null and
    // the walk would fail at its first step.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.Edit1->setFocus();
    QStringList visited;
    // There are 21 stops, and the two presses beyond them show that the order closes into a ring,
    // back at Edit1 and Button2. Each Tab goes to the widget that has the focus at that moment, so
    // MemoW must pass it on and not take it as text.
    for (int i = 0; i < 23; ++i) {
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        visited << focus->objectName();
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    // The page control is named by its tab bar, which takes its focus.
    for (QString& name : visited) {
        // The name is the one Qt itself gives the tab bar inside a QTabWidget, so this step
        // depends on Qt and not on the window.
        if (name == QLatin1String("qt_tabwidget_tabbar"))
            name = QStringLiteral("PageControl1");
    }
    // Top to bottom, left to right; the summary's buttons are hidden until a run ends.
    const QStringList expected = {"Edit1",     "Button2",   "ComboBox2", "ComboBox3",     "Edit5",        "Edit2",
                                  "Edit4",     "ComboBox7", "Edit3",     "Button6",       "ComboBox1",    "ComboBox4",
                                  "TrackBar1", "ComboBox6", "Button1",   "OpenMapButton", "PageControl1", "MemoW",
                                  "Button3",   "Button4",   "Button5",   "Edit1",         "Button2"};
    QCOMPARE(visited, expected);

    // On the other page the tab bar leads to that page's memo.
    form.PageControl1->setCurrentIndex(1);
    // The pages share one tab bar, but the stop after it depends on the page shown: MemoW on the
    // first, MemoP on the second.
    QWidget* tabs = form.PageControl1->findChild<QTabBar*>();
    tabs->setFocus();
    QTest::keyClick(tabs, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.MemoP);
}

void MainFormTest::LabelsClearTheirControls()
{
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    const std::pair<QLabel*, QWidget*> pairs[] = {
        {form.Label2, form.ComboBox2}, {form.Label3, form.ComboBox3}, {form.Label5, form.Edit2},
        {form.Label15, form.Edit4},    {form.Label6, form.Edit3},     {form.Label4, form.ComboBox1},
        {form.Label8, form.ComboBox4}, {form.Label14, form.ComboBox6}, {form.Label9, form.ComboBox5},
        {form.Label7, form.HyperLink1},
    };
    for (const auto& [label, control] : pairs) {
        const QString name = label->objectName();
        QVERIFY2(label->x() >= 0, qPrintable(name));
        // right() is the last pixel column the label covers, x + width - 1, so being less than the
        // control's x means that the two do not overlap. Both values are relative to the parent,
        // so label and control must share one.
        QVERIFY2(label->geometry().right() < control->x(), qPrintable(name));
        // Every word fits the label's width, and every line its height.
        const QFontMetrics metrics(label->font());
        for (const QString& word : label->text().split(QLatin1Char(' ')))
            QVERIFY2(metrics.horizontalAdvance(word) <= label->width(), qPrintable(name + ": " + word));
        // A label that wraps is taken to need two lines, any other one. The single pixel allowed
        // below takes up rounding in the font's height.
        const int lines = label->wordWrap() ? 2 : 1;
        QVERIFY2(lines * metrics.height() <= label->height() + 1, qPrintable(name));
    }
    // The labels written later have room for their longest texts.
    const QFontMetrics metrics(form.Label11->font());
    for (const char* text : {"Processed 99999, PNG 100.00%, JPEG 0.00%", "Processed 123456, PNG 66.67%, JPEG 33.33%"})
        QVERIFY2(metrics.horizontalAdvance(QString::fromLatin1(text)) <= form.Label11->width(), text);
    // This is the largest figure the label can show: tiles of 512 x 512 at 16 bit, 2 * 1280.
    QVERIFY(metrics.horizontalAdvance(QStringLiteral("Min 2560kb free RAM required on phone")) <=
            form.Label13->width());
    QCOMPARE(form.ComboBox1->geometry().right(), 184);
    QCOMPARE(form.ComboBox4->geometry().right(), 184);
}

void MainFormTest::FeedbackLinkOpensMailto()
{
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    const QString link = QStringLiteral("mailto:%1?subject=tessellor").arg(kFeedbackAddress);
    QCOMPARE(form.HyperLink1->text(), link);
    // The click goes through the dialogs object, so the fake records the address and no mail
    // program is started.
    QTest::mouseClick(form.HyperLink1, Qt::LeftButton);
    QCOMPARE(dialogs.Urls, QStringList{link});
}

void MainFormTest::LoadReplacesOnlyTheActiveList()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.txt"));
    WriteBytes(path, QByteArray("a:1,2\nb:3,4\n"));
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    SetMemoText(*form.MemoW, QStringLiteral("keep"));
    SetMemoText(*form.MemoP, QStringLiteral("old"));
    // The page shown decides which list the buttons Load, Save and Add points work on: page 0 is
    // MemoW, page 1 is MemoP.
    form.PageControl1->setCurrentIndex(1);
    dialogs.OpenAnswers << path;
    QTest::mouseClick(form.Button3, Qt::LeftButton);
    QCOMPARE(dialogs.OpenFilters, QStringList{QStringLiteral("text files (*.txt);;all files (*)")});
    QCOMPARE(MemoText(*form.MemoP), QStringLiteral("a:1,2\nb:3,4\n"));
    QCOMPARE(MemoText(*form.MemoW), QStringLiteral("keep"));

    // Cancel, then a file that is not there: the memo stays as it was.
    QTest::mouseClick(form.Button3, Qt::LeftButton);
    dialogs.OpenAnswers << dir.filePath(QStringLiteral("missing.txt"));
    QTest::mouseClick(form.Button3, Qt::LeftButton);
    QCOMPARE(MemoText(*form.MemoP), QStringLiteral("a:1,2\nb:3,4\n"));
    // The cancelled box adds no error, so the only one comes from the missing file. Both attempts
    // must leave the text loaded before.
    QCOMPARE(dialogs.Errors.size(), 1);
    QVERIFY2(dialogs.Errors[0].startsWith(QStringLiteral("Cannot open file \"%1").arg(dir.path())),
             qPrintable(dialogs.Errors[0]));
}

void MainFormTest::LoadAndSaveKeepTheBytes()
{
    QTemporaryDir dir;
    // Every byte Windows-1251 defines but the line ends, a no-break space
    // among them, then each kind of line end and no final break.
    QByteArray bytes;
    for (int b = 0; b < 256; ++b) {
        // The two line ends are left out because they would split the line, and 0x98 because
        // Windows-1251 gives it no character. That leaves 253 bytes on one line. They are not
        // valid UTF-8, so the list has to be read in the code page chosen.
        if (b != '\r' && b != '\n' && b != 0x98)
            bytes.append(static_cast<char>(b));
    }
    const QByteArray body = bytes;
    bytes += "\r\nLF\nCR\r\xC4\xEE\xEC:1,2";
    const QString in = dir.filePath(QStringLiteral("in.txt"));
    const QString out = dir.filePath(QStringLiteral("out"));
    WriteBytes(in, bytes);

    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    dialogs.OpenAnswers << in;
    QTest::mouseClick(form.Button3, Qt::LeftButton);
    // The lines are the long one, "LF", "CR" and the last place. CR LF, LF and CR each count as
    // one break, so the CR LF pair must not yield an empty line in between.
    QCOMPARE(form.MemoW->document()->blockCount(), 4);
    QCOMPARE(form.MemoW->document()->findBlockByNumber(3).text(), QStringLiteral("Дом:1,2"));
    dialogs.SaveAnswers << out;
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    QVERIFY2(dialogs.Errors.isEmpty(), qPrintable(dialogs.Errors.join('\n')));
    // Each break is written as CR LF whatever it was when read, and no break is added after the
    // last line. The no-break space has to come back as 0xA0, although
    // QTextDocument::toPlainText() turns it into a plain space: the text must be taken from the
    // memo by another way.
    QCOMPARE(ReadBytes(out), body + "\r\nLF\r\nCR\r\n\xC4\xEE\xEC:1,2");

    // An empty list saves an empty file; a final break is kept.
    SetMemoText(*form.MemoW, QString());
    dialogs.SaveAnswers << out;
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    QCOMPARE(ReadBytes(out), QByteArray());
    SetMemoText(*form.MemoW, QStringLiteral("a\nb\n"));
    dialogs.SaveAnswers << out;
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    QCOMPARE(ReadBytes(out), QByteArray("a\r\nb\r\n"));
}

void MainFormTest::SaveRefusesACharacterTheCodePageLacks()
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    // The file has content beforehand so that the test can see it survive. The list must be turned
    // into the code page before the file is opened for writing; the other order would leave it
    // empty.
    WriteBytes(out, "before");
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.PageControl1->setCurrentIndex(1);
    SetMemoText(*form.MemoP, QStringLiteral("Snow ☃:1,2"));
    dialogs.SaveAnswers << out;
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    QCOMPARE(dialogs.Errors.size(), 1);
    // The message names the list and the character by its code point, since the character itself
    // may not show in the user's font.
    QVERIFY2(dialogs.Errors[0].contains(QStringLiteral("point list")) && dialogs.Errors[0].contains("U+2603"),
             qPrintable(dialogs.Errors[0]));
    QCOMPARE(ReadBytes(out), QByteArray("before"));
}

void MainFormTest::AddPointsAppendsToTheActiveList()
{
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.Edit1->setText(WhitePicture(dir));
    SetMemoText(*form.MemoW, QStringLiteral("w:5,5\n"));
    form.PageControl1->setCurrentIndex(1);
    dialogs.InputAnswers << QStringLiteral("Gate");
    // The fake calls this in place of running the dialog, so the picker is worked by code and
    // nothing waits. The cast relies on the picker being the one dialog this click opens.
    dialogs.OnModal = [](QDialog& picker) {
        auto& form2 = static_cast<TForm2&>(picker);
        ClickAt(form2.Image1, Qt::LeftButton, QPoint(0, 0));
    };
    QTest::mouseClick(form.Button5, Qt::LeftButton);
    QCOMPARE(dialogs.ModalCalls, 1);
    QVERIFY2(dialogs.Errors.isEmpty(), qPrintable(dialogs.Errors.join('\n')));
    // The title comes from the input box's answer and the numbers from the pixel clicked. The new
    // line ends with a break, so the next place would start a line of its own.
    QCOMPARE(MemoText(*form.MemoP), QStringLiteral("Gate:0,0\n"));
    QCOMPARE(MemoText(*form.MemoW), QStringLiteral("w:5,5\n"));
    // The picker writes straight into the memo it points to, so the window must set this pointer
    // to the active page's list on each opening.
    QCOMPARE(form.Form2().Points, form.MemoP);
}

void MainFormTest::AddPointsCancelAddsNothing()
{
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.Edit1->setText(WhitePicture(dir));
    SetMemoText(*form.MemoW, QStringLiteral("a:1,1"));
    QImage before;
    QImage after;
    // An empty optional stands for a title box that was cancelled, as opposed to one accepted with
    // an empty text.
    dialogs.InputAnswers << std::nullopt;
    dialogs.OnModal = [&before, &after](QDialog& picker) {
        auto& form2 = static_cast<TForm2&>(picker);
        before = form2.Image1->grab().toImage();
        QTest::mouseClick(form2.Image1, Qt::LeftButton, {}, QPoint(60, 40));
        after = form2.Image1->grab().toImage();
    };
    QTest::mouseClick(form.Button5, Qt::LeftButton);
    // Shows that the click did reach the title question. Without this the two equal pictures below
    // would also come from a click that did nothing at all.
    QCOMPARE(dialogs.InputCalls.size(), 1);
    QCOMPARE(MemoText(*form.MemoW), QStringLiteral("a:1,1"));
    QVERIFY(!before.isNull());
    // The picture is compared as drawn, so a mark painted before the title was asked and not taken
    // back would show up here. The white picture leaves nothing else that could differ.
    QCOMPARE(after, before);
}

void MainFormTest::AddPointsRefusesABadLine()
{
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.Edit1->setText(WhitePicture(dir));
    SetMemoText(*form.MemoW, QStringLiteral("a:b:10,20\n"));
    QTest::mouseClick(form.Button5, Qt::LeftButton);
    QCOMPARE(dialogs.ModalCalls, 0);
    // The title ends at the first colon, so of "a:b:10,20" the part "b:10,20" is read as the
    // numbers, and its X is the "b:10" named in the message. The list is read before the picker
    // opens, which is why no dialog ran.
    QCOMPARE(dialogs.Errors, QStringList{QStringLiteral("'b:10' is not a valid integer value")});

    // A picture Tessellor does not read, told by its content.
    const QString gif = dir.filePath(QStringLiteral("map.gif"));
    WriteBytes(gif, QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00;"));
    form.Edit1->setText(gif);
    SetMemoText(*form.MemoW, QString());
    QTest::mouseClick(form.Button5, Qt::LeftButton);
    QCOMPARE(dialogs.ModalCalls, 0);
    QCOMPARE(dialogs.Errors.last(), QStringLiteral("\"%1\" is a GIF picture; Tessellor reads BMP, PNG, JPEG and TIFF").arg(gif));
}

void MainFormTest::GeneratedMapEqualsTheCommandLine_data()
{
    QTest::addColumn<int>("store");
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("depth");
    QTest::addColumn<QString>("tileWidth");
    QTest::addColumn<QString>("tileHeight");
    QTest::addColumn<int>("quality");
    QTest::addColumn<QString>("cliOptions");
    // The numbers are indices in the boxes, in the order that DefaultsFollowTheDesign checks:
    // store 0 dir, 1 block64, 2 solid; compression 0 adaptive, 1 PNG, 2 JPEG; depth 0 auto, 1 for
    // 8 bit, 2 for 16 bit. The options in the last column must say the same in words, since the
    // outputs of the two runs are compared byte for byte.
    QTest::newRow("defaults") << 1 << 0 << 0 << "192" << "192" << 70
                              << "--store block64 --compression adaptive --depth auto --quality 70";
    QTest::newRow("dir jpeg 16 bit") << 0 << 2 << 2 << "64" << "96" << 35
                                     << "--store dir --compression jpeg --depth 16 --quality 35";
    QTest::newRow("solid png 8 bit") << 2 << 1 << 1 << "128" << "64" << 70
                                     << "--store solid --compression png --depth 8 --quality 70";
}

void MainFormTest::GeneratedMapEqualsTheCommandLine()
{
    QFETCH(int, store);
    QFETCH(int, compression);
    QFETCH(int, depth);
    QFETCH(QString, tileWidth);
    QFETCH(QString, tileHeight);
    QFETCH(int, quality);
    QFETCH(QString, cliOptions);

    QTemporaryDir dir;
    const QString windowOut = dir.filePath(QStringLiteral("window"));
    const QString cliOut = dir.filePath(QStringLiteral("cli"));
    const QString waymarks = QStringLiteral("Вход:10,20\nExit:290,190\n");
    const QString points = QStringLiteral("Маяк:5,5");

    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.Edit1->setText(SmallPicture());
    form.Edit4->setText(QStringLiteral("osm"));
    form.Edit2->setText(QStringLiteral("Карта"));
    form.Edit3->setText(windowOut);
    form.ComboBox1->setCurrentIndex(store);
    form.ComboBox4->setCurrentIndex(compression);
    form.ComboBox6->setCurrentIndex(depth);
    form.ComboBox2->setCurrentText(tileWidth);
    form.ComboBox3->setCurrentText(tileHeight);
    form.TrackBar1->setValue(quality);
    SetMemoText(*form.MemoW, waymarks);
    SetMemoText(*form.MemoP, points);
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    // The run has a thread of its own, so the click returns while it is still working. Its end
    // reaches the window only when events are handled, which WaitForRun() does.
    QVERIFY(form.Running());
    QVERIFY(WaitForRun(form));
    QCOMPARE(dialogs.Messages.size(), 1);
    QVERIFY2(dialogs.Messages[0].startsWith(QStringLiteral("Done! ")), qPrintable(dialogs.Messages[0]));
    QVERIFY2(dialogs.Errors.isEmpty(), qPrintable(dialogs.Errors.join('\n')));
    QCOMPARE(form.ProgressBar1->value(), form.ProgressBar1->maximum());

    const QString waymarkFile = dir.filePath(QStringLiteral("w.txt"));
    const QString pointFile = dir.filePath(QStringLiteral("p.txt"));
    // These are the same places as in the memos, in Windows-1251 and with CR LF: C2 F5 EE E4 is
    // the first title. The two sides start from different forms of the text, so equal output also
    // shows that the window encodes the lists as the command line does.
    WriteBytes(waymarkFile, QByteArray("\xC2\xF5\xEE\xE4:10,20\r\nExit:290,190\r\n"));
    WriteBytes(pointFile, QByteArray("\xCC\xE0\xFF\xEA:5,5"));
    QProcess cli;
    QStringList args = {QStringLiteral("generate"),
                        SmallPicture(),
                        QStringLiteral("--name"),
                        QStringLiteral("osm"),
                        QStringLiteral("--caption"),
                        QStringLiteral("Карта"),
                        QStringLiteral("--out"),
                        cliOut,
                        QStringLiteral("--tile-width"),
                        tileWidth,
                        QStringLiteral("--tile-height"),
                        tileHeight,
                        QStringLiteral("--waymarks"),
                        waymarkFile,
                        QStringLiteral("--points"),
                        pointFile,
                        QStringLiteral("--quiet")};
    // The text is split at each space, so no option in the table may have a value that contains
    // one.
    args += cliOptions.split(QLatin1Char(' '));
    cli.start(QStringLiteral(TESSELLOR_CLI), args);
    QVERIFY(cli.waitForFinished(120000));
    // The program's own error text becomes the failure message; the process must have ended before
    // it is read, hence the wait above.
    QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());

    const QStringList files = FilesUnder(windowOut);
    // The lists of names are compared first, so a file written by one side only is caught. The
    // three names checked after that make sure that two empty folders could not pass as equal.
    QCOMPARE(files, FilesUnder(cliOut));
    QVERIFY(files.contains(QStringLiteral("maps/osm.map")));
    QVERIFY(files.contains(QStringLiteral("marks/osm.txt")));
    QVERIFY(files.contains(QStringLiteral("points/osm.txt")));
    for (const QString& file : files)
        QVERIFY2(ReadBytes(windowOut + '/' + file) == ReadBytes(cliOut + '/' + file), qPrintable(file));
}

void MainFormTest::ListsAreSavedByLength()
{
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.Edit1->setText(SmallPicture());
    form.Edit4->setText(QStringLiteral("osm"));
    form.Edit3->setText(dir.path() + '/');
    form.ComboBox4->setCurrentIndex(2);
    // Three characters are not saved; a line break counts as two.
    SetMemoText(*form.MemoW, QStringLiteral("abc"));
    SetMemoText(*form.MemoP, QStringLiteral("ab\n"));
    dialogs.AskAnswers << true;  // "ab" is no place: saved all the same
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(WaitForRun(form));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("marks/osm.txt"))));
    // Two characters and a break counted as two make 4, one more than the "abc" that was not
    // saved. The file then holds the break as CR LF.
    QCOMPARE(ReadBytes(dir.filePath(QStringLiteral("points/osm.txt"))), QByteArray("ab\r\n"));

    SetMemoText(*form.MemoW, QStringLiteral("abcd"));
    // The answers are taken in the order of the questions: the lists are checked first and the
    // existing map after them.
    dialogs.AskAnswers << true << true;  // no places: go on; replace the first map
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(WaitForRun(form));
    QCOMPARE(ReadBytes(dir.filePath(QStringLiteral("marks/osm.txt"))), QByteArray("abcd"));
    QCOMPARE(dialogs.Messages.size(), 2);
}

void MainFormTest::ProgressReachesTheWindowAfterEveryTile()
{
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    PrepareSmallRun(form, dir.path());
    // With JPEG alone the label gives only the count. The adaptive form adds the shares and is
    // tried at the end of the test.
    form.ComboBox4->setCurrentIndex(2);

    // The window is held at tile 3: by then it shows that tile's progress.
    TTileGate gate(3);
    form.SetTileStoredHook(gate.Hook());
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(gate.WaitReached());
    // The count is passed from the run's thread to the window through events, so it is retried
    // until it arrives. The run cannot get past 3 meanwhile, so the text will not change under the
    // comparison.
    QTRY_COMPARE(form.Label11->text(), QStringLiteral("Stored: Processed 3"));
    QCOMPARE(form.ProgressBar1->maximum(), 20);
    // The bar counts tiles as they are encoded: at least those stored.
    form.UpdateProgress();
    // Tiles are encoded ahead of being stored, so with 3 stored the bar may show anything from 3
    // to all 20. After the run both are 20 and the format changes its word from encoded to stored.
    QVERIFY2(form.ProgressBar1->value() >= 3 && form.ProgressBar1->value() <= 20,
             qPrintable(QString::number(form.ProgressBar1->value())));
    QCOMPARE(form.ProgressBar1->format(), QStringLiteral("%v of %m tiles encoded, %p%"));
    // The time left and the rate are optional in the pattern, because there may be no estimate yet
    // this early in a run. The elapsed time must be there in each case.
    QVERIFY2(QRegularExpression(QStringLiteral(R"(^\d+:\d\d elapsed(, \d+:\d\d left)?(, [\d.]+ (tiles/s|s/tile))?$)"))
                 .match(form.Label18->text())
                 .hasMatch(),
             qPrintable(form.Label18->text()));
    QVERIFY(dialogs.Messages.isEmpty());
    gate.Open();
    QVERIFY(WaitForRun(form));
    QCOMPARE(form.Label11->text(), QStringLiteral("Stored: Processed 20"));
    QCOMPARE(form.ProgressBar1->value(), 20);
    QCOMPARE(form.ProgressBar1->format(), QStringLiteral("%v of %m tiles stored, %p%"));
    QVERIFY2(form.Label18->text().contains(QStringLiteral(" elapsed")) && !form.Label18->text().contains("left"),
             qPrintable(form.Label18->text()));
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i)
        expected[static_cast<std::size_t>(i)] = i + 1;
    // The hook was called once for each tile and in rising order, 1 to 20, with none left out or
    // told twice.
    QCOMPARE(gate.Counts(), expected);

    // The adaptive form shows both shares from the first tile on.
    form.ComboBox4->setCurrentIndex(0);
    // The gate has spent its one opening, so with its hook still in place the second run would
    // stop at tile 3 and never end.
    form.SetTileStoredHook({});
    dialogs.AskAnswers << true;
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(WaitForRun(form));
    const QRegularExpression adaptive(QStringLiteral(R"(^Stored: Processed 20, PNG (\d+)\.(\d\d)%, JPEG (\d+)\.(\d\d)%$)"));
    const QRegularExpressionMatch match = adaptive.match(form.Label11->text());
    QVERIFY2(match.hasMatch(), qPrintable(form.Label11->text()));
    // The shares are compared as whole hundredths of a percent, so no fraction can blur the sum:
    // 66.67 and 33.33 become 6667 and 3333, together 10000. Shares rounded each on its own could
    // miss that total by one.
    const int png = match.captured(1).toInt() * 100 + match.captured(2).toInt();
    const int jpeg = match.captured(3).toInt() * 100 + match.captured(4).toInt();
    QCOMPARE(png + jpeg, 10000);
}

void MainFormTest::SecondPressDuringARunStartsNothing()
{
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    PrepareSmallRun(form, dir.path());
    TTileGate gate(1);
    form.SetTileStoredHook(gate.Hook());
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(gate.WaitReached());
    // Meanwhile the window is live: the slider and a second Generate (Ctrl+G,
    // Enter) are handled; the button itself is "Stop" now.
    form.TrackBar1->setValue(20);
    QCOMPARE(form.Label12->text(), QStringLiteral("20"));
    QCOMPARE(form.Button1->text(), QStringLiteral("Stop"));
    // Called directly, because a click on the button would now stop the run. It must neither start
    // a second run nor end the first one, which the 20 tiles reported below confirm.
    form.Button1Click();
    QVERIFY(form.Running());
    gate.Open();
    QVERIFY(WaitForRun(form));
    // Gives a second run, had one been started, the time to send its message. Counting the
    // messages at once could miss it.
    QTest::qWait(50);
    QCOMPARE(dialogs.Messages.size(), 1);
    QVERIFY2(dialogs.Messages[0].startsWith(QStringLiteral("Done! 20 tiles (")), qPrintable(dialogs.Messages[0]));
    QCOMPARE(static_cast<int>(gate.Counts().size()), 20);
    // The store is read back in the default form, block64, for all 20 tiles. An index without
    // faults shows that the second press did not disturb what was being written.
    TStoreIndex index = ReadStoreIndex(TStoreKind::Block64, dir.path().toStdString() + "/data/osm/", 20);
    QVERIFY(index.Faults.empty());
}

void MainFormTest::ClosingDuringARunCompletesTheStore()
{
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    PrepareSmallRun(form, dir.path());
    form.ComboBox1->setCurrentIndex(2);  // solid: its index is written at the end
    form.show();
    TTileGate gate(2);
    form.SetTileStoredHook(gate.Hook());
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(gate.WaitReached());
    // Closing asks first; No keeps the run going.
    QVERIFY(!form.close());
    QCOMPARE(dialogs.Questions.size(), 1);
    QVERIFY2(dialogs.Questions[0].startsWith(QStringLiteral("A map is being made.")), qPrintable(dialogs.Questions[0]));
    QVERIFY(form.Running());
    dialogs.AskAnswers << true;
    // Even after Yes the close is refused at first: the run is held at its gate and has to finish
    // the store before the window may go. The window then closes by itself when the run's end
    // arrives, which is what the timed check below waits for.
    QVERIFY(!form.close());
    QVERIFY(form.isVisible());
    gate.Open();
    QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 60000);
    QVERIFY(!form.Running());
    // What the stopped run left is said on the way out, as the command line says it.
    QCOMPARE(dialogs.Messages,
             QStringList{QStringLiteral("Interrupted: the store holds the first 2 of 20 tiles and is complete for them.")});
    QVERIFY(dialogs.Errors.isEmpty());

    const std::string folder = dir.path().toStdString() + "/data/osm/";
    // The stop was asked while the run stood at tile 2, so it ends with those two and no third.
    // The solid index is written at the end, so being able to read it shows that the run was wound
    // up and not cut off.
    const TStoreIndex index = ReadStoreIndex(TStoreKind::Solid, folder, 2);
    // Qt Test evaluates the message even when the check holds, so the choice is needed: front()
    // must not be called on an empty list.
    QVERIFY2(index.Faults.empty(), index.Faults.empty() ? "" : index.Faults.front().c_str());
    QCOMPARE(static_cast<int>(index.Tiles.size()), 2);
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("maps/osm.map"))));
}

// Closing during a run over an earlier map of the name: the earlier map stays
// as it was, and the message says so.
void MainFormTest::ClosingDuringARunKeepsAnEarlierMap()
{
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    PrepareSmallRun(form, dir.path());
    form.ComboBox4->setCurrentIndex(2);
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(WaitForRun(form));
    // The names and bytes of the finished map are kept here, to show after the stopped run that no
    // file was added, lost or changed.
    const QStringList files = FilesUnder(dir.path());
    QVERIFY(files.contains(QStringLiteral("maps/osm.map")));
    QList<QByteArray> earlier;
    for (const QString& file : files)
        earlier << ReadBytes(dir.filePath(file));

    // Another form of tile makes the second run's files differ from the JPEG ones, so a file that
    // was replaced could not go unnoticed.
    form.ComboBox4->setCurrentIndex(1);  // PNG this time
    form.show();
    TTileGate gate(2);
    form.SetTileStoredHook(gate.Hook());
    dialogs.AskAnswers << true << true;  // replace the map; stop and close
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(gate.WaitReached());
    QVERIFY(!form.close());
    gate.Open();
    QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 60000);
    QCOMPARE(dialogs.Messages.size(), 2);
    QVERIFY2(dialogs.Messages[0].startsWith(QStringLiteral("Done! 20 tiles (all JPEG), ")), qPrintable(dialogs.Messages[0]));
    // The first run's message is checked by its start alone, as size and time vary, and then taken
    // out so that the rest can be compared word for word.
    dialogs.Messages.removeFirst();
    QCOMPARE(dialogs.Messages,
             (QStringList{QStringLiteral("Interrupted after 2 of 20 tiles: the earlier map \"") + dir.path() +
                              QStringLiteral("/maps/osm.map\" was kept as it was; this run's files were removed.")}));
    QCOMPARE(FilesUnder(dir.path()), files);
    for (int i = 0; i < files.size(); ++i)
        QVERIFY2(ReadBytes(dir.filePath(files[i])) == earlier[i], qPrintable(files[i]));
}

// A failure is shown as a failure: never "Done!". A picture that cannot be
// opened is said before the run; one that fails part way ends the run so.
void MainFormTest::FailedRunShowsItsFailureNotDone()
{
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.Edit1->setText(dir.filePath(QStringLiteral("missing.bmp")));
    form.Edit4->setText(QStringLiteral("m"));
    form.Edit3->setText(dir.path());
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    // The source is opened within the click, so this failure is known before a run exists and
    // there is nothing to wait for.
    QVERIFY(!form.Running());
    QVERIFY(dialogs.Messages.isEmpty());
    QCOMPARE(dialogs.Errors.size(), 1);
    QVERIFY2(dialogs.Errors[0].startsWith(QStringLiteral("Cannot open file")), qPrintable(dialogs.Errors[0]));
    QVERIFY(!form.Label19->text().contains(QStringLiteral("Done!")));
    // A PNG cut short: its header is read, its rows fail during the run.
    QFile whole(QStringLiteral(TESSELLOR_TESTDATA "/osm-europe-z6-2048x1536.png"));
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QString cut = dir.filePath(QStringLiteral("cut.png"));
    QFile part(cut);
    QVERIFY(part.open(QIODevice::WriteOnly));
    // The start of the file is whole, so the check before the run lets it through. The data ends
    // at 40000 bytes, and the run's thread is where that is found out.
    part.write(whole.read(40000));
    part.close();
    form.Edit1->setText(cut);
    // The name is set again each time because the change of source has just replaced it, here with
    // "cut". All the runs of this test are meant to write the map "m".
    form.Edit4->setText(QStringLiteral("m"));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(WaitForRun(form));
    // Failures are recorded under Errors and ends of runs under Messages, so a failed run must
    // leave this list empty.
    QVERIFY(dialogs.Messages.isEmpty());
    QVERIFY2(form.Label19->text().startsWith(QStringLiteral("Failed: ")), qPrintable(form.Label19->text()));
    QVERIFY(!form.Label19->text().contains(QStringLiteral("Done!")));
    QCOMPARE(dialogs.Errors.size(), 2);
    QVERIFY2(dialogs.Errors[1].contains(QStringLiteral("cut.png")), qPrintable(dialogs.Errors[1]));
    // The window goes on: the next run works.
    form.Edit1->setText(SmallPicture());
    form.Edit4->setText(QStringLiteral("m"));
    dialogs.AskAnswers << true;  // the incomplete map of the failed run is replaced
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(WaitForRun(form));
    QCOMPARE(dialogs.Errors.size(), 2);
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("maps/m.map"))));
}

void MainFormTest::ListTheCodePageCannotHoldStartsNoRun()
{
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.Edit1->setText(SmallPicture());
    form.Edit4->setText(QStringLiteral("osm"));
    form.Edit3->setText(dir.path());
    SetMemoText(*form.MemoW, QStringLiteral("Snow ☃:1,2"));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(!form.Running());
    QVERIFY(dialogs.Messages.isEmpty());
    QCOMPARE(dialogs.Errors.size(), 1);
    QVERIFY2(dialogs.Errors[0].contains(QStringLiteral("waymark list")) && dialogs.Errors[0].contains("U+2603"),
             qPrintable(dialogs.Errors[0]));
    // Not even a folder's first file may be written: the lists are encoded before the run starts,
    // so a character the code page lacks costs the user nothing on disk.
    QVERIFY(FilesUnder(dir.path()).isEmpty());
}

void MainFormTest::WindowGrowsThePointLists()
{
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    // The design's size, and the menu bar above it.
    const int top = form.MainMenu()->sizeHint().height();
    const QSize designed(839, 436 + top);
    QCOMPARE(form.minimumSize(), designed);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.resize(1200, 800);
    // The platform may carry out a resize later, so the size is awaited before the positions are
    // read.
    QTRY_COMPARE(form.size(), QSize(1200, 800));
    // A third of the extra width goes to the settings column, the rest to the lists.
    const int dx = (1200 - 839) / 3;
    const int dy = 800 - top - 436;
    QCOMPARE(form.GroupBox2->geometry(), QRect(470 + dx, 4 + top, 1200 - 478 - dx, 800 - top - 24));
    QVERIFY(form.MemoW->height() > 600);
    QVERIFY(form.MemoW->width() > 550);
    QCOMPARE(form.Edit1->width(), 433 + dx);
    QCOMPARE(form.Edit3->width(), 385 + dx);
    QCOMPARE(form.Button2->geometry().right(), form.Edit1->geometry().right() - 5 + 29);
    QCOMPARE(form.ProgressBar1->width(), 465 + dx);
    // The summary takes the extra height; the link stays at the bottom.
    QCOMPARE(form.Summary->geometry(), QRect(0, top + 326, 465 + dx, 84 + dy));
    QCOMPARE(form.HyperLink1->y(), top + 414 + dy);
    QVERIFY(form.Label11->geometry().right() < form.GroupBox2->x());
    // The design's size fits a 1366 x 768 screen with room for a panel.
    QVERIFY(form.minimumSizeHint().width() <= 1366 && form.minimumSizeHint().height() <= 700);
    QVERIFY(form.minimumSize().width() <= 1366 && form.minimumSize().height() <= 700);
}

void MainFormTest::NameFollowsTheSource()
{
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.show();
    // Typed.
    form.Edit1->setFocus();
    QTest::keyClicks(form.Edit1, QStringLiteral("/maps/big.png"));
    QCOMPARE(form.Edit4->text(), QStringLiteral("big"));
    // Pasted over the whole text.
    form.Edit1->selectAll();
    // insert() replaces the selected text in one step, as pasting does, so the name must follow a
    // single large change as well as single keys.
    form.Edit1->insert(QStringLiteral("/maps/sample.tiff"));
    QCOMPARE(form.Edit4->text(), QStringLiteral("sample"));
    // Chosen.
    dialogs.OpenAnswers << QStringLiteral("/maps/harbour.jpg");
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    QCOMPARE(form.Edit4->text(), QStringLiteral("harbour"));
    // Dropped.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/maps/lanai.bmp"))});
    // A drop is offered first and made second: the window has to accept the drag by its content
    // before the drop event counts. Both are sent directly and handled before sendEvent() returns,
    // so the data on the stack lives long enough.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    QCOMPARE(form.Edit1->text(), QStringLiteral("/maps/lanai.bmp"));
    QCOMPARE(form.Edit4->text(), QStringLiteral("lanai"));
    // A name the user types belongs to its picture: another picture is named
    // after itself, and going back gives the typed name back ...
    form.Edit4->setFocus();
    form.Edit4->selectAll();
    // Real key events are used because Qt tells the user's edits from setText(): a QLineEdit sends
    // textEdited only for the former. The name typed here has to be kept for lanai.bmp, the source
    // at this point.
    QTest::keyClicks(form.Edit4, QStringLiteral("mine"));
    form.Edit1->setText(QStringLiteral("/maps/other.bmp"));
    QCOMPARE(form.Edit4->text(), QStringLiteral("other"));
    form.Edit1->setText(QStringLiteral("/maps/lanai.bmp"));
    QCOMPARE(form.Edit4->text(), QStringLiteral("mine"));
    // ... until they empty it: then it follows again.
    form.Edit4->setFocus();
    form.Edit4->selectAll();
    // lanai.bmp is still not the source after this; third.bmp follows next. On the way back the
    // name is "lanai" and not "mine", so emptying the field must have dropped the typed name that
    // was kept for that picture or its successor.
    QTest::keyClick(form.Edit4, Qt::Key_Delete);
    form.Edit1->setText(QStringLiteral("/maps/third.bmp"));
    QCOMPARE(form.Edit4->text(), QStringLiteral("third"));
    form.Edit1->setText(QStringLiteral("/maps/lanai.bmp"));
    QCOMPARE(form.Edit4->text(), QStringLiteral("lanai"));
}

// Before a run replaces a map, the window asks, naming the map, its folder
// and its tiles; No changes nothing.
void MainFormTest::ReplacingAMapAsksFirst()
{
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    PrepareSmallRun(form, dir.path());
    form.ComboBox4->setCurrentIndex(2);
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(WaitForRun(form));
    QVERIFY(dialogs.Questions.isEmpty());
    const QStringList files = FilesUnder(dir.path());
    const QByteArray descriptor = ReadBytes(dir.filePath(QStringLiteral("maps/osm.map")));

    // A 4-tile run of the same name: refused.
    form.ComboBox2->setCurrentText(QStringLiteral("192"));
    form.ComboBox3->setCurrentText(QStringLiteral("192"));
    dialogs.AskAnswers << false;
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(!form.Running());
    QCOMPARE(dialogs.Questions.size(), 1);
    // The question says the new map differs from the existing one.
    QCOMPARE(dialogs.Questions[0], QStringLiteral("The map \"osm\" in %1/ already exists (20 tiles).\n\n"
                                                  "The existing map is 5 \u00D7 4 tiles of 64 \u00D7 64 pixels; "
                                                  "the new map of %2 will be 2 \u00D7 2 tiles of 192 \u00D7 192 pixels.\n\n"
                                                  "Replace it with the new map?")
                                       .arg(dir.path(), SmallPicture()));
    QCOMPARE(FilesUnder(dir.path()), files);
    QCOMPARE(ReadBytes(dir.filePath(QStringLiteral("maps/osm.map"))), descriptor);

    // Yes: replaced.
    dialogs.AskAnswers << true;
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(WaitForRun(form));
    QCOMPARE(dialogs.Questions.size(), 2);
    // The descriptor has to differ once the tiles have another size, so this shows that Yes made
    // the map anew.
    QVERIFY(ReadBytes(dir.filePath(QStringLiteral("maps/osm.map"))) != descriptor);
    // Another name asks nothing.
    form.Edit4->setText(QStringLiteral("fresh"));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(WaitForRun(form));
    QCOMPARE(dialogs.Questions.size(), 2);
}

// The summary of a map made, and its actions.
void MainFormTest::FinishedRunShowsItsSummary()
{
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.show();
    PrepareSmallRun(form, dir.path());
    form.ComboBox4->setCurrentIndex(2);
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(WaitForRun(form));
    const QString map = dir.path() + QStringLiteral("/maps/osm.map");
    QVERIFY(form.Summary->isVisible());
    // Size and time vary from run to run and are matched loosely. The path is escaped because its
    // dots would otherwise match any character.
    const QRegularExpression summary(QStringLiteral(R"(^Done! 20 tiles \(all JPEG\), [\d.]+ kB in [\d.]+ s; the map is )") +
                                     QRegularExpression::escape(map) + QLatin1Char('$'));
    QVERIFY2(summary.match(form.Label19->text()).hasMatch(), qPrintable(form.Label19->text()));
    QCOMPARE(dialogs.Messages, QStringList{form.Label19->text()});

    QTest::mouseClick(form.Button7, Qt::LeftButton);
    QCOMPARE(dialogs.Urls, QStringList{QUrl::fromLocalFile(dir.path()).toString()});
    // Verify reads the finished map back and reports through a message; the folder button before
    // it went through the fake's list of addresses, so no file manager opens.
    QTest::mouseClick(form.Button8, Qt::LeftButton);
    QVERIFY2(dialogs.Messages.last().startsWith(QStringLiteral("OK: 20 tiles, 20 JPEG, 0 PNG")),
             qPrintable(dialogs.Messages.last()));
    // "Show map" hands the map to the viewer.
    QVERIFY(form.Button9->isVisible());
    QString shown;
    form.SetShowMapHandler([&shown](const QString& path) { shown = path; });
    QVERIFY(form.Button9->isVisible());
    QTest::mouseClick(form.Button9, Qt::LeftButton);
    QCOMPARE(shown, map);
}

// Several pictures make one map each, one after the other, with one summary.
void MainFormTest::SeveralSourcesMakeOneMapEach()
{
    QTemporaryDir dir;
    const QString second = dir.filePath(QStringLiteral("white.bmp"));
    WriteBmp24(second, 100, 70, Qt::white);
    const QString broken = dir.filePath(QStringLiteral("broken.bmp"));
    // The first two bytes are those of a bitmap and the rest is not. This failure must cost only
    // its own map, so it is put between two good pictures.
    WriteBytes(broken, QByteArray("BM not a bitmap"));
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    PrepareSmallRun(form, dir.filePath(QStringLiteral("out")));
    form.ComboBox4->setCurrentIndex(2);
    // A choice of several files is passed as one text with the paths on lines of their own. The
    // maps and the lines of the summary keep this order.
    dialogs.OpenAnswers << SmallPicture() + '\n' + broken + '\n' + second;
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    // One name cannot serve several maps: each is named after its own picture, and the box rests
    // until there is a single source again.
    QVERIFY(!form.Edit4->isEnabled());
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(WaitForRun(form));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("out/maps/osm-300x200-24bpp.map"))));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("out/maps/white.map"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("out/maps/broken.map"))));
    QCOMPARE(dialogs.Messages.size(), 1);
    const QStringList lines = dialogs.Messages[0].split('\n');
    // One line for the set and one for each of the three sources. The failed one has its line too,
    // in its place between the others.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QStringLiteral("2 of 3 maps made, 1 failed."));
    QVERIFY2(lines[1].startsWith(QStringLiteral("made ") + SmallPicture() + QStringLiteral(": 20 tiles, ")), qPrintable(lines[1]));
    QVERIFY2(lines[2].startsWith(QStringLiteral("FAILED ") + broken + QStringLiteral(": ")), qPrintable(lines[2]));
    QVERIFY2(lines[3].startsWith(QStringLiteral("made ") + second + QStringLiteral(": 4 tiles, ")), qPrintable(lines[3]));
    // Editing the text makes it one source again.
    form.Edit1->setText(SmallPicture());
    QVERIFY(form.Edit4->isEnabled());
    QCOMPARE(form.Edit4->text(), QStringLiteral("osm-300x200-24bpp"));
}

void MainFormTest::SettingsAreRemembered()
{
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    {
        // The window is in a block of its own so that it is closed and destroyed before the next
        // one reads the settings.
        TForm1 form(dialogs);
        form.Edit1->setText(SmallPicture());
        form.Edit2->setText(QStringLiteral("Côte"));
        form.Edit3->setText(dir.path() + '/');
        form.ComboBox2->setCurrentText(QStringLiteral("256"));
        form.ComboBox3->setCurrentText(QStringLiteral("128"));
        form.ComboBox1->setCurrentIndex(2);
        form.ComboBox4->setCurrentIndex(1);
        form.ComboBox6->setCurrentIndex(2);
        form.TrackBar1->setValue(42);
        form.ComboBox7->setCurrentText(QStringLiteral("WINDOWS-1252"));
        form.Edit5->setText(QStringLiteral("1,2,3,4"));
        form.show();
        QVERIFY(form.close());
    }
    TForm1 again(dialogs);
    QCOMPARE(again.Edit1->text(), SmallPicture());
    // The test never set this name. It comes from the remembered source, in the same way as when
    // the source is typed.
    QCOMPARE(again.Edit4->text(), QStringLiteral("osm-300x200-24bpp"));
    QCOMPARE(again.Edit2->text(), QStringLiteral("Côte"));
    QCOMPARE(again.Edit3->text(), dir.path() + '/');
    QCOMPARE(again.ComboBox2->currentText(), QStringLiteral("256"));
    QCOMPARE(again.ComboBox3->currentText(), QStringLiteral("128"));
    QCOMPARE(again.ComboBox1->currentIndex(), 2);
    QCOMPARE(again.ComboBox4->currentIndex(), 1);
    QCOMPARE(again.ComboBox6->currentIndex(), 2);
    QCOMPARE(again.TrackBar1->value(), 42);
    QCOMPARE(again.Label12->text(), QStringLiteral("42"));
    QCOMPARE(again.ComboBox7->currentText(), QStringLiteral("WINDOWS-1252"));
    QCOMPARE(again.Edit5->text(), QStringLiteral("1,2,3,4"));
    // The label is worked out from the restored boxes and not stored: 256 * 128 * 5 / 1024 = 160,
    // doubled to 320 for 16 bit.
    QCOMPARE(again.Label13->text(), QStringLiteral("Min 320kb free RAM required on phone"));
}

// Western names: refused in Windows-1251 naming the character and where to
// choose another code page, made in Windows-1252.
void MainFormTest::CodePageChoiceTakesWesternNames()
{
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("list.txt"));
    // The file is in UTF-8 although the box says WINDOWS-1251. The title must load unharmed all
    // the same, with a warning, so that the user can still choose a fitting code page.
    WriteBytes(list, QStringLiteral("Église:10,20\n").toUtf8());
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    dialogs.OpenAnswers << list;
    QTest::mouseClick(form.Button3, Qt::LeftButton);
    QCOMPARE(MemoText(*form.MemoW), QStringLiteral("Église:10,20\n"));
    QCOMPARE(dialogs.Errors.size(), 1);
    for (const char* part : {"waymark list", "U+00C9", "WINDOWS-1251", "\"Code page\""})
        QVERIFY2(dialogs.Errors[0].contains(QLatin1String(part)), qPrintable(dialogs.Errors[0]));

    PrepareSmallRun(form, dir.path());
    // The caption is held to the same rule as the lists: this one has a letter that Windows-1251
    // lacks too. The run is refused before it starts, and the message points to the box that can
    // help.
    form.Edit2->setText(QStringLiteral("Carte de Sète"));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(!form.Running());
    QCOMPARE(dialogs.Errors.size(), 2);
    QVERIFY2(dialogs.Errors[1].contains(QStringLiteral("\"Code page\"")), qPrintable(dialogs.Errors[1]));

    form.ComboBox7->setCurrentText(QStringLiteral("WINDOWS-1252"));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(WaitForRun(form));
    QCOMPARE(dialogs.Errors.size(), 2);
    // In Windows-1252 the letter is the single byte C9, and the one in the caption is E8. The same
    // list and caption that were refused above are written now, with no new error.
    QCOMPARE(ReadBytes(dir.filePath(QStringLiteral("marks/osm.txt"))), QByteArray("\xC9glise:10,20\r\n"));
    QVERIFY(ReadBytes(dir.filePath(QStringLiteral("maps/osm.map"))).contains("Carte de S\xE8te"));
    // A code page of more than one byte a character is refused.
    form.ComboBox7->setCurrentText(QStringLiteral("UTF-8"));
    form.Edit4->setText(QStringLiteral("other"));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(!form.Running());
    QCOMPARE(dialogs.Errors.size(), 3);
}

// The crop field takes what --crop takes and moves the lists as it does.
// The window's maps come from the same plan as the command line's: a set
// whose maps would share a name is refused naming both sources, and a map
// read as the source keeps its caption, depth hint and lists (moved by the
// crop, the places left out told) while those boxes are left as they start.
void MainFormTest::WindowPlansAsTheCommandLine()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const QString a = dir.filePath(QStringLiteral("a.bmp"));
    const QString b = dir.filePath(QStringLiteral("sub/a.bmp"));
    WriteBmp24(a, 8, 8, Qt::white);
    WriteBmp24(b, 8, 8, Qt::white);
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.Edit3->setText(dir.filePath(QStringLiteral("out")));
    form.SetSources({a, b});
    // The maps would both be named "a", as only the file name counts and not the folder. The clash
    // is found while the maps are planned, so not even the output folder is made.
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(!form.Running());
    QCOMPARE(dialogs.Errors.size(), 1);
    QVERIFY2(dialogs.Errors[0].startsWith(QStringLiteral("\"%1\" and \"%2\" give the same map name \"a\"").arg(a, b)),
             qPrintable(dialogs.Errors[0]));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("out"))));

    // The source map is made without the window, so its caption, depth and lists can only reach
    // the new map by being read from its files.
    GenerationSettings s;
    s.SourcePath = SmallPicture().toStdString();
    s.OutputRoot = dir.filePath(QStringLiteral("src")).toStdString();
    s.MapName = "m";
    s.MapCaption = "Harbour";
    s.TileWidth = s.TileHeight = 64;
    s.DepthHint = TDepthHint::Bit16;
    s.WaymarkLines = "Pier:10,20\r\nLight:250,150\r\nWest:5,30";
    s.PointLines = "Far:299,199\r\n";
    TRunObserver observer;
    RunGeneration(s, observer, 2);

    const QString out = dir.filePath(QStringLiteral("re"));
    PrepareSmallRun(form, out);
    form.Edit1->setText(dir.filePath(QStringLiteral("src/maps/m.map")));
    form.Edit4->setText(QStringLiteral("re"));
    // X, Y, width and height: the crop covers X 5 to 204 and Y 10 to 109. Pier at 10,20 moves to
    // 5,10 and West at 5,30 to 0,20, while Light at 250,150 lies outside. The one place of the
    // other list, 299,199, is outside as well, so that list ends up empty and gets no file.
    form.Edit5->setText(QStringLiteral("5,10,200,100"));
    dialogs.AskAnswers << true;  // a place outside the crop is left out: go on
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(WaitForRun(form));
    QVERIFY2(dialogs.Questions.value(0).contains(QStringLiteral("1 of 3 places lie outside the crop")),
             qPrintable(dialogs.Questions.value(0)));
    // The one error is the refused set from the first part of the test; this run must add none.
    // Places left out are a question before the run and a note in the summary, not an error.
    QVERIFY2(dialogs.Errors.size() == 1, qPrintable(dialogs.Errors.join('\n')));
    const QByteArray descriptor = ReadBytes(out + QStringLiteral("/maps/re.map"));
    QVERIFY2(descriptor.startsWith("caption\t=Harbour\r\n"), descriptor.constData());
    QVERIFY2(descriptor.contains("Quality\t=1\r\n"), descriptor.constData());
    QCOMPARE(ReadBytes(out + QStringLiteral("/marks/re.txt")), QByteArray("Pier:5,10\r\nWest:0,20"));
    QVERIFY(!QFileInfo::exists(out + QStringLiteral("/points/re.txt")));
    const QString marks = dir.filePath(QStringLiteral("src/marks/m.txt"));
    QVERIFY2(form.Label19->text().contains(
                 QStringLiteral("The waymarks \"%1\": 1 of 3 places lie outside the crop 5,10,200,100").arg(marks)),
             qPrintable(form.Label19->text()));
}

void MainFormTest::CropMakesTheMapOfTheRectangle()
{
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    PrepareSmallRun(form, dir.path());
    form.ComboBox4->setCurrentIndex(2);
    SetMemoText(*form.MemoW, QStringLiteral("In:100,60\nOut:5,5\n"));
    // A rectangle of 128 x 100 at X 64, Y 32 takes 2 x 2 tiles of 64. The place 100,60 becomes 100
    // - 64 = 36 and 60 - 32 = 28, and 5,5 lies left of and above the rectangle.
    form.Edit5->setText(QStringLiteral("64,32,128,100"));
    dialogs.AskAnswers << true;  // "Out" is left out: go on
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(WaitForRun(form));
    QVERIFY2(dialogs.Errors.isEmpty(), qPrintable(dialogs.Errors.join('\n')));
    QVERIFY2(dialogs.Messages.value(0).startsWith(QStringLiteral("Done! 4 tiles")), qPrintable(dialogs.Messages.value(0)));
    QCOMPARE(ReadBytes(dir.filePath(QStringLiteral("marks/osm.txt"))), QByteArray("In:36,28\r\n"));

    // Too few numbers, a width of zero and text in place of numbers. Each must be refused within
    // the click, with one error apiece, which makes the three counted below.
    for (const char* bad : {"1,2,3", "0,0,0,5", "a,b,c,d"}) {
        form.Edit5->setText(QLatin1String(bad));
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QVERIFY2(!form.Running(), bad);
    }
    QCOMPARE(dialogs.Errors.size(), 3);
}

void MainFormTest::DefaultOutputFolder_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("beside");
    // Permission bits do not stop the superuser; /proc stops everyone.
    const bool bypassesPermissions = geteuid() == 0;
    QTest::newRow("writable folder") << "writable" << true;
    QTest::newRow("read-only folder") << "read-only" << bypassesPermissions;
    QTest::newRow("read-only map folder in a writable one") << "read-only map" << bypassesPermissions;
    QTest::newRow("map is a file") << "map file" << false;
    QTest::newRow("a folder no one may write") << "/proc/self" << false;
}

void MainFormTest::DefaultOutputFolder()
{
    QFETCH(QString, program);
    QFETCH(bool, beside);
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(folder));
    // The execute bits stay, since without them the folder could not be entered and the test would
    // check something other than writing.
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup;
    if (program == QLatin1String("read-only")) {
        QVERIFY(QFile::setPermissions(folder, readOnly));
    } else if (program == QLatin1String("read-only map")) {
        // Here the program's folder may be written but the map folder in it may not, so looking at
        // the parent alone would give the wrong answer. In the next case the name is taken by a
        // plain file.
        QVERIFY(QDir(folder).mkdir(QStringLiteral("map")));
        QVERIFY(QFile::setPermissions(folder + QStringLiteral("/map"), readOnly));
    } else if (program == QLatin1String("map file")) {
        WriteBytes(folder + QStringLiteral("/map"), QByteArray("not a folder"));
    } else if (program.startsWith(QLatin1Char('/'))) {
        folder = program;
    }
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString chosen = DefaultOutputRoot(folder, home);
    // Writable again, so that the folder can be removed.
    QFile::setPermissions(folder, readOnly | QFile::WriteOwner);
    QFile::setPermissions(folder + QStringLiteral("/map"), readOnly | QFile::WriteOwner);
    QCOMPARE(chosen, beside ? folder + QStringLiteral("/map/") : home + QStringLiteral("/Tessellor/map/"));
    // Choosing touches nothing.
    QVERIFY(!QFileInfo::exists(home));
}

void MainFormTest::AllFilesListNamesWithoutExtension()
{
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    // Nothing is queued, so both boxes are cancelled and only the filters they were given are
    // recorded.
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    QTest::mouseClick(form.Button3, Qt::LeftButton);
    QCOMPARE(dialogs.OpenFilters.size(), 2);
    for (const QString& filter : dialogs.OpenFilters) {
        // The last entry, "all files (...)": its patterns as the dialog reads them.
        const QString all = filter.split(QStringLiteral(";;")).last();
        QVERIFY2(all.startsWith(QStringLiteral("all files (")), qPrintable(all));
        // Takes what follows the first bracket and drops the closing one: "all files (*)" gives
        // "*". A pattern of "*.*" would fail below, as QDir::match() finds no dot in "abcd".
        const QString inner = all.section(QLatin1Char('('), 1).chopped(1);
        const QStringList patterns = inner.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const char* name : {"abcd", "map.bmp", "list.txt", ".hidden", "a.b.c"})
            QVERIFY2(QDir::match(patterns, QString::fromLatin1(name)), qPrintable(filter + ": " + name));
    }
}

void MainFormTest::AddPointsCancelledWhileReadingShowsNothing()
{
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.Edit1->setText(WhitePicture(dir));
    // Cancels at the first progress report, before the picture has been read. The picker must not
    // open then, and since the user asked for this it must not count as an error either.
    dialogs.CancelProgressAt = 0;
    QTest::mouseClick(form.Button5, Qt::LeftButton);
    QCOMPARE(dialogs.ProgressTexts, QStringList{QStringLiteral("Reading map.bmp")});
    QCOMPARE(dialogs.ModalCalls, 0);
    QVERIFY(dialogs.Errors.isEmpty());
}

namespace {

// The controls of the settings, none of which can change during a run.
QList<QWidget*> SettingControls(TForm1& form)
{
    // The slider is left out because it stays usable during a run, and ComboBox5 because it is
    // disabled at all times, while the test expects each control here to be enabled again at the
    // end.
    return {form.Edit1,     form.Button2,   form.ComboBox2, form.ComboBox3, form.Edit5,     form.Edit2,   form.Edit4,
            form.ComboBox7, form.Edit3,     form.Button6,   form.ComboBox1, form.ComboBox4, form.ComboBox6, form.Button3};
}

// The count a message gives in "N of 20 tiles" ("the first N of 20 tiles",
// "holds N of its 20 tiles"); -1 when it gives none.
int CountOf20(const QString& text)
{
    // "the first 2 of 20 tiles" and "holds 2 of its 20 tiles" both give 2, and a line such as "The
    // run was stopped." gives -1. Only the first match counts, so a text of several lines has to
    // be passed line by line.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral(R"((\d+) of (its )?20 tiles)")).match(text);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

}  // namespace

void MainFormTest::StopEndsARunAndSaysWhatItLeft_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Stop button") << false;
    QTest::newRow("Esc") << true;
}

// A new map stopped after some tiles: the button and Esc stop it, the fields
// are locked meanwhile, and the end says it was stopped, with the same count
// in the bar, the label and the messages. The incomplete map it left can be
// verified, shown and removed, and removing takes only its files.
void MainFormTest::StopEndsARunAndSaysWhatItLeft()
{
    QFETCH(bool, escape);
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    QStringList shown;
    form.SetShowMapHandler([&shown](const QString& path) { shown << path; });
    PrepareSmallRun(form, dir.path());
    form.ComboBox4->setCurrentIndex(2);
    // Another map in the same folders, which "Remove" must not touch.
    for (const char* folder : {"data/other", "maps", "marks", "points"})
        QVERIFY(QDir().mkpath(dir.filePath(QLatin1String(folder))));
    for (const char* file : {"data/other/0.png", "maps/other.map", "marks/other.txt", "points/other.txt"})
        WriteBytes(dir.filePath(QLatin1String(file)), "x");
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    TTileGate gate(2);
    form.SetTileStoredHook(gate.Hook());
    QCOMPARE(form.Button1->text(), QStringLiteral("Generate!"));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(gate.WaitReached());
    QCOMPARE(form.Button1->text(), QStringLiteral("Stop"));
    QVERIFY(form.Button1->isEnabled());
    for (QWidget* control : SettingControls(form))
        QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    QVERIFY(form.TrackBar1->isEnabled());  // the quality still applies to the tiles to come
    if (escape)
        QTest::keyClick(&form, Qt::Key_Escape);
    else
        QTest::mouseClick(form.Button1, Qt::LeftButton);
    // The run's thread is still held at the gate, so the stop is asked for but not yet done. The
    // button is disabled meanwhile, which keeps a second press from being taken for a new
    // Generate.
    QVERIFY(form.Running());
    QVERIFY(!form.Button1->isEnabled());
    gate.Open();
    QVERIFY(WaitForRun(form));

    QCOMPARE(form.Button1->text(), QStringLiteral("Generate!"));
    QVERIFY(form.Button1->isEnabled());
    for (QWidget* control : SettingControls(form))
        QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
    const QString map = dir.filePath(QStringLiteral("maps/osm.map"));
    const QString summary = form.Label19->text();
    QVERIFY2(summary.startsWith(QStringLiteral("The run was stopped. Interrupted: the store holds the first 2 of 20 tiles")),
             qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("An incomplete map was left: \"") + map + QStringLiteral("\" holds 2 of its 20 tiles.")),
             qPrintable(summary));
    QVERIFY(!summary.contains(QStringLiteral("Done!")));
    // One count everywhere: the bar, the label beside the button, the messages.
    QCOMPARE(form.ProgressBar1->value(), 2);
    QCOMPARE(form.ProgressBar1->format(), QStringLiteral("%v of %m tiles stored, %p%"));
    QCOMPARE(form.Label11->text(), QStringLiteral("Stored: Processed 2"));
    QCOMPARE(dialogs.Messages.size(), 1);
    QCOMPARE(dialogs.Messages[0], summary);
    // Split into lines because each may carry its own count: a message that disagreed with the bar
    // on the second line would otherwise be missed.
    for (const QString& line : summary.split(QLatin1Char('\n')))
        QVERIFY2(CountOf20(line) == -1 || CountOf20(line) == form.ProgressBar1->value(), qPrintable(line));
    QVERIFY(dialogs.Errors.isEmpty());

    QCOMPARE(form.IncompleteMap(), map);
    // A stopped map is kept apart from a finished one: IncompleteMap() names it and LastMap()
    // stays empty. Verify, show and remove have to work from the former.
    QVERIFY(form.LastMap().isEmpty());
    QVERIFY(form.Button7->isEnabled());
    QVERIFY(form.Button8->isEnabled());
    QVERIFY(!form.Button9->isHidden());
    QVERIFY(!form.Button10->isHidden());
    QTest::mouseClick(form.Button8, Qt::LeftButton);
    // Verify checks the map left: its store holds fewer tiles than the descriptor names.
    QCOMPARE(dialogs.Errors.size(), 1);
    QVERIFY2(dialogs.Errors[0].contains(dir.filePath(QStringLiteral("data/osm/"))) &&
                 dialogs.Errors[0].contains(QStringLiteral("2 of its 20 tiles")),
             qPrintable(dialogs.Errors[0]));
    QTest::mouseClick(form.Button9, Qt::LeftButton);
    QCOMPARE(shown, QStringList{map});

    // Remove asks first; No keeps everything.
    const QStringList before = FilesUnder(dir.path());
    // No answer is queued, so the question gets No. The same click with a Yes then removes the
    // map, and the files of the other map are all that is left.
    QTest::mouseClick(form.Button10, Qt::LeftButton);
    QCOMPARE(dialogs.Questions.size(), 1);
    QVERIFY2(dialogs.Questions[0].contains(map), qPrintable(dialogs.Questions[0]));
    QCOMPARE(FilesUnder(dir.path()), before);
    dialogs.AskAnswers << true;
    QTest::mouseClick(form.Button10, Qt::LeftButton);
    QCOMPARE(FilesUnder(dir.path()),
             (QStringList{"data/other/0.png", "maps/other.map", "marks/other.txt", "points/other.txt"}));
    QVERIFY(form.IncompleteMap().isEmpty());
    QVERIFY(form.Button10->isHidden());
    QVERIFY(!form.Button8->isEnabled());
    QVERIFY2(form.Label19->text().endsWith(QStringLiteral("The incomplete map was removed.")),
             qPrintable(form.Label19->text()));
}

// A new map whose run fails after some tiles is left for the tiles stored:
// the failure says so, with the count the bar shows.
void MainFormTest::FailedNewMapLeavesAnIncompleteMap()
{
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    PrepareSmallRun(form, dir.path());
    form.ComboBox4->setCurrentIndex(2);
    // The hook runs on the run's thread after the tile is stored, so the exception ends the run
    // there with 3 tiles already in the store. That is why the message and the bar both say 3 and
    // not 2.
    form.SetTileStoredHook([](int count) {
        if (count == 3)
            throw std::runtime_error("the disk went away");
    });
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(WaitForRun(form));
    const QString map = dir.filePath(QStringLiteral("maps/osm.map"));
    QVERIFY2(form.Label19->text().startsWith(QStringLiteral("Failed: the disk went away")), qPrintable(form.Label19->text()));
    const QString left = QStringLiteral("An incomplete map was left: \"") + map + QStringLiteral("\" holds 3 of its 20 tiles.");
    QVERIFY2(form.Label19->text().contains(left), qPrintable(form.Label19->text()));
    QCOMPARE(dialogs.Errors.size(), 1);
    QVERIFY2(dialogs.Errors[0].contains(left), qPrintable(dialogs.Errors[0]));
    QCOMPARE(form.ProgressBar1->value(), 3);
    QCOMPARE(form.IncompleteMap(), map);
    QVERIFY(form.Button8->isEnabled());
    QVERIFY(!form.Button10->isHidden());
}

void MainFormTest::SummaryGoesWhenTheSettingsChange_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("typedName");  // the name no longer follows the source
    QTest::newRow("source") << QStringLiteral("Edit1") << false;
    QTest::newRow("source, name typed") << QStringLiteral("Edit1") << true;
    QTest::newRow("name") << QStringLiteral("Edit4") << false;
    QTest::newRow("output folder") << QStringLiteral("Edit3") << false;
}

// The summary and "Show map" of the last run belong to its settings: a
// different picture, name or folder does not keep the earlier "Done!".
void MainFormTest::SummaryGoesWhenTheSettingsChange()
{
    QFETCH(QString, field);
    QFETCH(bool, typedName);
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.SetShowMapHandler([](const QString&) {});
    PrepareSmallRun(form, dir.path());
    if (typedName) {
        // The name is emptied and typed with keys so that it counts as the user's own; setText()
        // in PrepareSmallRun() does not stand for typing.
        form.Edit4->clear();
        QTest::keyClicks(form.Edit4, QStringLiteral("osm"));
    }
    form.ComboBox4->setCurrentIndex(2);
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(WaitForRun(form));
    // The window is not shown in this test, and isVisible() is false for every child of a hidden
    // window. isHidden() tells whether the widget itself was put away.
    QVERIFY(!form.Summary->isHidden());
    QVERIFY(!form.Button9->isHidden());
    QVERIFY(form.Label19->text().startsWith(QStringLiteral("Done!")));
    auto* edit = form.findChild<QLineEdit*>(field);
    QVERIFY(edit);
    // One more letter is enough to make the settings differ from those of the run. For the source
    // the name becomes "osm-300x200-24bpp.bmpx", of which the last four characters go, leaving the
    // name with the dot that is expected below.
    edit->setText(edit->text() + QStringLiteral("x"));
    // A typed name stays with its picture; another picture is named after itself.
    if (typedName)
        QCOMPARE(form.Edit4->text(), field == QStringLiteral("Edit1") ? QStringLiteral("osm-300x200-24bpp.") : QStringLiteral("osm"));
    QVERIFY(form.Summary->isHidden());
    QVERIFY(form.Button9->isHidden());
    QVERIFY(form.Label19->text().isEmpty());
    QVERIFY(form.LastMap().isEmpty());
    QCOMPARE(form.ProgressBar1->value(), 0);
}

// What the reader noted of the picture (empty tiles of a sparse TIFF, read as
// black) is in the summary, as the command line prints it.
void MainFormTest::ReaderNotesAreShown()
{
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.Edit1->setText(TestData(QStringLiteral("pictures/tiff/sparse-tiled.tif")));
    form.Edit3->setText(dir.path());
    form.ComboBox2->setCurrentText(QStringLiteral("64"));
    form.ComboBox3->setCurrentText(QStringLiteral("64"));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(WaitForRun(form));
    QVERIFY2(form.Label19->text().startsWith(QStringLiteral("Done!")), qPrintable(form.Label19->text()));
    QVERIFY2(form.Label19->text().contains(QStringLiteral("has 2 empty tiles")), qPrintable(form.Label19->text()));
    QCOMPARE(dialogs.Messages.size(), 1);
    QVERIFY(dialogs.Messages[0].contains(QStringLiteral("has 2 empty tiles")));
}

// A set's summary shows every map on its own line, scrolling when the lines
// need more room than the window gives, each with its own Verify and Show map.
void MainFormTest::SetSummaryGivesEachMapItsActions()
{
    QTemporaryDir dir;
    QStringList pictures = SetPictures(dir, 5);
    const QString broken = dir.filePath(QStringLiteral("broken.bmp"));
    WriteBytes(broken, QByteArray("BM not a bitmap"));
    // Put at index 2, the broken picture is row 3 of the summary, and the good ones are rows 1, 2,
    // 4, 5 and 6.
    pictures.insert(2, broken);
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    QStringList shown;
    form.SetShowMapHandler([&shown](const QString& path) { shown << path; });
    form.Edit3->setText(dir.filePath(QStringLiteral("out")));
    form.ComboBox2->setCurrentText(QStringLiteral("64"));
    form.ComboBox3->setCurrentText(QStringLiteral("64"));
    form.SetSources(pictures);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(WaitForRun(form));
    QCOMPARE(form.Summary->Rows(), 6);
    QVERIFY(form.Label19->text().startsWith(QStringLiteral("5 of 6 maps made, 1 failed.")));
    // One action row for the set: the folder; verify and show are each map's.
    QVERIFY(form.Button7->isEnabled());
    QVERIFY(form.Button8->isHidden());
    QVERIFY(form.Button9->isHidden());
    auto* scroll = form.Summary->findChild<QScrollArea*>(QStringLiteral("SummaryScroll"));
    QVERIFY(scroll);
    // The window grows to show every line, as far as the screen allows; beyond, they scroll.
    QVERIFY(form.height() > 436);
    // How far the window can grow depends on the screen the test runs on. The scroll bar may be
    // needed only if the window has reached the bottom of the space available; otherwise all the
    // lines must fit.
    const bool screenFull = form.frameGeometry().bottom() >= form.screen()->availableGeometry().bottom();
    QTRY_VERIFY(scroll->verticalScrollBar()->maximum() == 0 || screenFull);
    for (int row = 1; row <= 6; ++row) {
        // Rows after the broken one are a step ahead of the pictures' numbers: row 2 is p2, but
        // row 4 is p3.
        const QString map = dir.filePath(QStringLiteral("out/maps/%1.map").arg(row == 3 ? QStringLiteral("broken")
                                                                                       : QStringLiteral("p%1").arg(row < 3 ? row : row - 1)));
        // The buttons' names count from 1, while RowLabel() and the list of pictures count from 0,
        // hence the row - 1 further down.
        auto* verify = form.Summary->findChild<QPushButton*>(QStringLiteral("Verify%1").arg(row));
        auto* show = form.Summary->findChild<QPushButton*>(QStringLiteral("ShowMap%1").arg(row));
        QVERIFY(verify && show);
        QVERIFY(form.Summary->findChild<QPushButton*>(QStringLiteral("Remove%1").arg(row))->isHidden());
        // Every line can be brought into view.
        scroll->ensureWidgetVisible(verify);
        // The region is empty for a widget scrolled out of sight, so this shows that the line can
        // really be reached and clicked.
        QVERIFY(!verify->visibleRegion().isEmpty());
        const QString file = QFileInfo(pictures[row - 1]).fileName();
        QVERIFY(form.Summary->RowLabel(row - 1)->text().startsWith(file + (row == 3 ? QStringLiteral(": FAILED: ") : QStringLiteral(": made, 4 tiles, "))));
        if (row == 3) {
            QVERIFY(!verify->isEnabled());
            QVERIFY(!show->isEnabled());
            continue;
        }
        QVERIFY(verify->isEnabled());
        QTest::mouseClick(verify, Qt::LeftButton);
        // The box names the map it checked.
        QVERIFY2(dialogs.Messages.last().startsWith(map + QStringLiteral(": OK: 4 tiles")), qPrintable(dialogs.Messages.last()));
        QTest::mouseClick(show, Qt::LeftButton);
        QCOMPARE(shown.last(), map);
    }
    // The failed row skips its clicks, so the handler was called for the five maps made and for no
    // other.
    QCOMPARE(shown.size(), 5);
}

void MainFormTest::SetReplaceQuestion_data()
{
    // Answers: Y yes, A yes to all, N no, Z no to all, C cancel. "More": the
    // "to all" buttons were offered. Replaced: the maps made again.
    QTest::addColumn<QString>("answers");
    // One digit for each question asked. The last map gets 0 because nothing is left for "to all"
    // to cover.
    QTest::addColumn<QString>("more");
    QTest::addColumn<QString>("replaced");
    QTest::newRow("yes to all") << "A" << "1" << "123";
    QTest::newRow("one by one") << "YNY" << "110" << "13";
    // N keeps p1, and A on p2 answers for p3 as well, so there are two questions and the maps 2
    // and 3 are made again.
    QTest::newRow("no, then yes to all") << "NA" << "11" << "23";
    QTest::newRow("yes, then no to all") << "YZ" << "11" << "1";
    QTest::newRow("no to all: nothing to make") << "Z" << "1" << "";
    // Cancel calls off the whole set: p1 is not replaced either, although its question was
    // answered Yes. So all the answers have to be in before the first map is touched.
    QTest::newRow("cancel") << "YC" << "11" << "";
}

// Several maps of a set exist already: one question for each, or one for all.
void MainFormTest::SetReplaceQuestion()
{
    QFETCH(QString, answers);
    QFETCH(QString, more);
    QFETCH(QString, replaced);
    QTemporaryDir dir;
    const QStringList pictures = SetPictures(dir, 3);
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    const QString out = dir.filePath(QStringLiteral("out"));
    form.Edit3->setText(out);
    form.ComboBox2->setCurrentText(QStringLiteral("64"));
    form.ComboBox3->setCurrentText(QStringLiteral("64"));
    form.SetSources(pictures);
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(WaitForRun(form));
    QVERIFY(dialogs.ReplaceQuestions.isEmpty());
    QList<QByteArray> before;
    for (int i = 1; i <= 3; ++i)
        before << ReadBytes(out + QStringLiteral("/maps/p%1.map").arg(i));

    // Made again with other tiles: each existing map is asked about.
    form.ComboBox2->setCurrentText(QStringLiteral("96"));
    const QHash<QChar, TReplaceAnswer> codes = {{'Y', TReplaceAnswer::Yes}, {'A', TReplaceAnswer::YesToAll},
                                                {'N', TReplaceAnswer::No}, {'Z', TReplaceAnswer::NoToAll},
                                                {'C', TReplaceAnswer::Cancel}};
    // One answer for each question expected, in the order of the maps.
    for (QChar c : answers)
        dialogs.ReplaceAnswers << codes[c];
    dialogs.Messages.clear();
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    // For "no to all" and "cancel" no run starts, and the wait is over at once.
    QVERIFY(WaitForRun(form));
    QCOMPARE(dialogs.ReplaceQuestions.size(), answers.size());
    for (int i = 0; i < answers.size(); ++i) {
        QCOMPARE(dialogs.ReplaceQuestions[i].More, more[i] == '1');
        QVERIFY(dialogs.ReplaceQuestions[i].Text.startsWith(QStringLiteral("The map \"p%1\" in ").arg(i + 1)));
        // The grid changes with the tiles: the question says so.
        const QString grids = QStringLiteral("The existing map is 2 \u00D7 2 tiles of 64 \u00D7 64 pixels; "
                                             "the new map of %1 will be 2 \u00D7 2 tiles of 96 \u00D7 64 pixels.")
                                  .arg(pictures[i]);
        QVERIFY2(dialogs.ReplaceQuestions[i].Text.contains(grids), qPrintable(dialogs.ReplaceQuestions[i].Text));
    }
    QVERIFY(dialogs.Questions.isEmpty());
    for (int i = 1; i <= 3; ++i) {
        const bool made = replaced.contains(QString::number(i));
        // A map counts as made again when its descriptor changed, which the new tile width makes
        // sure of: the grid stays 2 x 2, as 100 / 96 still rounds up to 2, but the tile size in
        // the file differs.
        QCOMPARE(ReadBytes(out + QStringLiteral("/maps/p%1.map").arg(i)) != before[i - 1], made);
    }
    if (answers == QStringLiteral("Z"))
        QCOMPARE(dialogs.Messages, QStringList{"Every map of the set exists and is kept as it was: nothing to make."});
    else if (!replaced.isEmpty())  // one map left to make has the summary of one map
        QCOMPARE(form.Summary->Rows(), replaced.size() > 1 ? replaced.size() : 0);
    if (replaced == QStringLiteral("13"))
        QVERIFY(form.Label19->text().contains(QStringLiteral("kept %1 as it was").arg(out + QStringLiteral("/maps/p2.map"))));
}

// The maps of a set are captioned with their own names; the caption box rests
// meanwhile and has its text back for one picture.
void MainFormTest::SetMapsAreCaptionedWithTheirNames()
{
    QTemporaryDir dir;
    const QStringList pictures = SetPictures(dir, 2);
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    const QString out = dir.filePath(QStringLiteral("out"));
    form.Edit3->setText(out);
    form.Edit2->setText(QStringLiteral("Harbour"));
    form.SetSources(pictures);
    QVERIFY(!form.Edit2->isEnabled());
    QCOMPARE(form.Edit2->text(), QString());
    QCOMPARE(form.Edit2->placeholderText(), QStringLiteral("each map is captioned with its name"));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(WaitForRun(form));
    // The run's end enables the settings again, but this box has to stay at rest as long as the
    // set is the source.
    QVERIFY(!form.Edit2->isEnabled());
    QCOMPARE(CaptionLine(out + QStringLiteral("/maps/p1.map")), QByteArray("caption\t=p1"));
    QCOMPARE(CaptionLine(out + QStringLiteral("/maps/p2.map")), QByteArray("caption\t=p2"));
    // The text typed before the set must have been put by while the box was empty, since it was
    // not entered again.
    form.SetSources({pictures[0]});
    QVERIFY(form.Edit2->isEnabled());
    QCOMPARE(form.Edit2->text(), QStringLiteral("Harbour"));
}

// A typed name and a crop belong to their picture: another picture starts
// without them, going back gives them back, and so does the next start.
void MainFormTest::PictureSettingsStayWithTheirPicture()
{
    TFakeDialogs dialogs;
    // The files need not exist, because no run is started: the names and the settings kept for
    // each picture depend on the path alone.
    const QString a = QStringLiteral("/maps/alps.png"), b = QStringLiteral("/maps/jura.png");
    {
        TForm1 form(dialogs);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.SetSources({a});
        form.Edit4->setFocus();
        form.Edit4->selectAll();
        QTest::keyClicks(form.Edit4, QStringLiteral("mine"));
        form.Edit5->setText(QStringLiteral("10,10,500,400"));
        form.SetSources({b});
        QCOMPARE(form.Edit4->text(), QStringLiteral("jura"));
        QCOMPARE(form.Edit5->text(), QString());
        form.Edit5->setText(QStringLiteral("1,2,3,4"));
        // Several pictures, then one again: its name and crop come back.
        form.SetSources({a, b});
        QCOMPARE(form.Edit4->text(), QString());
        QCOMPARE(form.Edit5->text(), QString());
        form.SetSources({a});
        QCOMPARE(form.Edit4->text(), QStringLiteral("mine"));
        QCOMPARE(form.Edit5->text(), QStringLiteral("10,10,500,400"));
        // Emptied and left, the name refills from the source.
        form.Edit4->setFocus();
        form.Edit4->selectAll();
        QTest::keyClick(form.Edit4, Qt::Key_Delete);
        // Moving the focus away is what refills the name here. In NameFollowsTheSource the same
        // happens through a change of the source.
        form.Edit5->setFocus();
        QCOMPARE(form.Edit4->text(), QStringLiteral("alps"));
        form.Edit4->setFocus();
        form.Edit4->selectAll();
        // Typed once more, as the name has just gone back to following the picture. The next
        // window must find "mine" and not "alps".
        QTest::keyClicks(form.Edit4, QStringLiteral("mine"));
        QVERIFY(form.close());
    }
    {
        TForm1 again(dialogs);
        QCOMPARE(again.Edit1->text(), a);
        QCOMPARE(again.Edit4->text(), QStringLiteral("mine"));
        QCOMPARE(again.Edit5->text(), QStringLiteral("10,10,500,400"));
        // The crop for the second picture was set before several pictures were chosen and before
        // the restart, so it has to be stored by picture and not just as the last value of the
        // field.
        again.SetSources({b});
        QCOMPARE(again.Edit4->text(), QStringLiteral("jura"));
        QCOMPARE(again.Edit5->text(), QStringLiteral("1,2,3,4"));
        QVERIFY(again.close());
    }
    // The next start with the other picture does not take the first one's.
    TForm1 third(dialogs);
    QCOMPARE(third.Edit1->text(), b);
    QCOMPARE(third.Edit4->text(), QStringLiteral("jura"));
    QCOMPARE(third.Edit5->text(), QStringLiteral("1,2,3,4"));
}

void MainFormTest::UnsavedListsAreAskedAboutOnClose_data()
{
    // What is edited ("w" waymarks, "p" points, "l" a list loaded, "s" saved
    // after the edit), the answer, the file boxes answered, and the outcome.
    QTest::addColumn<QString>("edits");
    QTest::addColumn<int>("answer");  // TSaveAnswer
    QTest::addColumn<int>("files");   // save boxes answered with a path
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("saved");   // list files written
    // In the rows where nothing is to be asked, the queued answer is Cancel on purpose: a question
    // that came up all the same would keep the window open and fail the check on closing.
    QTest::newRow("nothing edited") << "" << int(TSaveAnswer::Cancel) << 0 << false << true << 0;
    QTest::newRow("loaded only") << "l" << int(TSaveAnswer::Cancel) << 0 << false << true << 0;
    QTest::newRow("saved after the edit") << "ws" << int(TSaveAnswer::Cancel) << 0 << false << true << 1;
    QTest::newRow("discard") << "w" << int(TSaveAnswer::Discard) << 0 << true << true << 0;
    QTest::newRow("cancel") << "p" << int(TSaveAnswer::Cancel) << 0 << true << false << 0;
    QTest::newRow("save both") << "wp" << int(TSaveAnswer::Save) << 2 << true << true << 2;
    // The first list is written, then the second box finds no answer and counts as cancelled. The
    // window must stay open, or the second list would be lost, and the file already written
    // remains.
    QTest::newRow("save, file box cancelled") << "wp" << int(TSaveAnswer::Save) << 1 << true << false << 1;
}

// Edits of the lists not saved to a file are asked about on close.
void MainFormTest::UnsavedListsAreAskedAboutOnClose()
{
    QFETCH(QString, edits);
    QFETCH(int, answer);
    QFETCH(int, files);
    QFETCH(bool, asked);
    QFETCH(bool, closed);
    QFETCH(int, saved);
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    if (edits.contains('l')) {
        const QString list = dir.filePath(QStringLiteral("in.txt"));
        WriteBytes(list, "Pier:1,2\r\n");
        dialogs.OpenAnswers << list;
        // Loading replaces the text of the memo, but the text is then the same as in a file, so it
        // must not count as an unsaved edit.
        QTest::mouseClick(form.Button3, Qt::LeftButton);
        QCOMPARE(MemoText(*form.MemoW), QStringLiteral("Pier:1,2\n"));
    }
    if (edits.contains('w')) {
        form.MemoW->setFocus();
        QTest::keyClicks(form.MemoW, QStringLiteral("Pier:10,20"));
    }
    if (edits.contains('p')) {
        AppendMemoLine(*form.MemoP, QStringLiteral("Col:5,5"));  // as the picker adds a place
    }
    int written = 0;
    if (edits.contains('s')) {
        dialogs.SaveAnswers << dir.filePath(QStringLiteral("s.txt"));
        form.PageControl1->setCurrentIndex(0);
        QTest::mouseClick(form.Button4, Qt::LeftButton);
    }
    // The lists are saved in the order of their pages, so out0.txt takes the waymarks and out1.txt
    // the points.
    for (int i = 0; i < files; ++i)
        dialogs.SaveAnswers << dir.filePath(QStringLiteral("out%1.txt").arg(i));
    dialogs.SaveQuestionAnswers << TSaveAnswer(answer);
    QCOMPARE(form.close(), closed);
    QCOMPARE(dialogs.SaveQuestions.size(), asked ? 1 : 0);
    if (edits == QStringLiteral("wp"))
        QCOMPARE(dialogs.SaveQuestions[0], QStringLiteral("The lists \"Waymarks\" and \"Points\" have changes not saved to a file; "
                                                          "the window does not keep the lists.\n\nSave them before closing?"));
    // Counts the files that saving wrote. The list loaded at the start, in.txt, lies in the same
    // folder and is not one of them.
    for (const QString& f : FilesUnder(dir.path()))
        written += f.startsWith(QStringLiteral("out")) || f == QStringLiteral("s.txt");
    QCOMPARE(written, saved);
    if (files == 2)
        QCOMPARE(ReadBytes(dir.filePath(QStringLiteral("out1.txt"))), QByteArray("Col:5,5\r\n"));
}

// The window's place and size are kept for the next start.
void MainFormTest::WindowPlaceIsRemembered()
{
    TFakeDialogs dialogs;
    {
        TForm1 form(dialogs);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Larger than the window's minimum size, so a default or smallest window could not pass
        // for the remembered one.
        form.resize(1000, 600);
        QTRY_COMPARE(form.size(), QSize(1000, 600));
        QVERIFY(form.close());
    }
    // The size is checked without showing the window, so it has to be restored while the window is
    // built.
    TForm1 again(dialogs);
    QCOMPARE(again.size(), QSize(1000, 600));
}

// Closing during a run stops it; when the question about an unsaved list is
// then answered Cancel, the window stays, and the next run does not close it.
void MainFormTest::CloseCancelledAfterAStopKeepsTheWindow()
{
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    PrepareSmallRun(form, dir.path());
    form.show();
    // The added place is an unsaved edit, so closing has a second question to ask. It lies inside
    // the picture and is well formed, so the run itself asks nothing.
    AppendMemoLine(*form.MemoW, QStringLiteral("Pier:10,20"));
    TTileGate gate(2);
    form.SetTileStoredHook(gate.Hook());
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(gate.WaitReached());
    dialogs.AskAnswers << true;  // stop the run and close
    dialogs.SaveQuestionAnswers << TSaveAnswer::Cancel;
    QVERIFY(!form.close());
    gate.Open();
    QVERIFY(WaitForRun(form));
    // This question comes only after the stopped run has ended, as the window then tries to close
    // again. That happens through events, hence the retry.
    QTRY_COMPARE(dialogs.SaveQuestions.size(), 1);
    QVERIFY(form.isVisible());
    // Another run ends with its summary, the window open.
    form.SetTileStoredHook({});
    dialogs.AskAnswers << true;  // replace the stopped map
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(WaitForRun(form));
    // Time for a close that was still pending. The wish to close must have been dropped with the
    // Cancel; otherwise the end of this run would shut the window.
    QTest::qWait(50);
    QVERIFY(form.isVisible());
    QVERIFY(form.Label19->text().startsWith(QStringLiteral("Done!")));
}


// A list loaded over typed places, or reopened from a map, is one step that
// Ctrl+Z takes back; Ctrl+Shift+Z (redo) puts it again.
void MainFormTest::ListChangesCanBeUndone()
{
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.MemoW->setFocus();
    QTest::keyClicks(form.MemoW, QStringLiteral("Typed:1,2"));
    const QString file = dir.filePath(QStringLiteral("list.txt"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("Loaded:3,4\r\n");
    out.close();
    dialogs.OpenAnswers << file;
    form.Button3Click();
    QVERIFY(MemoText(*form.MemoW).startsWith(QStringLiteral("Loaded:3,4")));
    // One step has to bring back the whole typed text. This rules out filling the memo with
    // setPlainText(), which clears the undo history; the text must be replaced as an edit of the
    // document.
    form.MemoW->undo();
    QCOMPARE(MemoText(*form.MemoW), QStringLiteral("Typed:1,2"));
    form.MemoW->redo();
    QVERIFY(MemoText(*form.MemoW).startsWith(QStringLiteral("Loaded:3,4")));
}

// A picture that cannot be read is said at once: no question about the
// earlier map of its name comes first, and that map stays as it was.
void MainFormTest::UnreadableSourceIsSaidBeforeTheReplaceQuestion()
{
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    PrepareSmallRun(form, dir.path());
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(WaitForRun(form));
    const QByteArray descriptor = ReadBytes(dir.filePath(QStringLiteral("maps/osm.map")));
    const QString bad = dir.filePath(QStringLiteral("bad.bmp"));
    QFile file(bad);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("this is no picture");
    file.close();
    form.Edit1->setText(bad);
    // Set after the source, which had just renamed the map to "bad". Only with the name of the
    // existing map could the question about replacing it come up.
    form.Edit4->setText(QStringLiteral("osm"));
    // These answers must remain unused. If a question were asked, Yes would let things go on
    // towards the earlier map, and the checks on the questions and on the descriptor would both
    // notice.
    dialogs.AskAnswers << true << true;
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(!form.Running());
    QVERIFY2(dialogs.Questions.isEmpty(), qPrintable(dialogs.Questions.join(QLatin1Char('|'))));
    QCOMPARE(dialogs.Errors.size(), 1);
    QVERIFY2(dialogs.Errors[0].contains(QStringLiteral("bad.bmp")), qPrintable(dialogs.Errors[0]));
    QCOMPARE(ReadBytes(dir.filePath(QStringLiteral("maps/osm.map"))), descriptor);
}

// Each list line that is no place "title:X,Y" is marked as typed; empty lines
// and places are not.
void MainFormTest::LinesThatAreNoPlaceAreMarked()
{
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    // Only a line with nothing in it is exempt: the one made of three spaces is marked. "No
    // comma:12" has a title but just one number, and the last line shows that a negative number is
    // still a place.
    SetMemoText(*form.MemoW, QStringLiteral("Bad line\nGood:1,2\n\n   \nNo comma:12\nTower:-5,7"));
    const bool marked[] = {true, false, false, true, true, false};
    QTextBlock block = form.MemoW->document()->begin();
    for (bool expected : marked) {
        QVERIFY(block.isValid());
        // The mark is read from the formats that the block's layout carries on top of the text.
        // They change only how the line looks, so the text that is saved stays as typed.
        const bool hasMark = !block.layout()->formats().isEmpty();
        QVERIFY2(hasMark == expected, qPrintable(block.text()));
        block = block.next();
    }
}

// Makes the application object, runs the slots and returns the number of failures. The generated
// file is included below because the class with Q_OBJECT is declared in this source file, and Qt
// Test finds the slots through the meta-object it defines.
QTEST_MAIN(MainFormTest)
#include "mainform_test.moc"

// The point picker on the offscreen platform: loading, marks, clicks, keys,
// zoom.
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QWheelEvent>

#include "ui/picker.h"
#include "support/fake_dialogs.h"
#include "support/ui_support.h"
#include "ui/mainform.h"
#include "ui/memo.h"
#include "support/picker_fixtures.h"
// Drives the picker dialog with synthetic mouse and key events and judges it by three things: the
// text of the memo it edits, the pixels it paints and the calls recorded by the fake dialogs. Each
// test builds its own fixture, so no memo text, view or queued answer passes from one to the next.
// The usual path is to fill the memo, call ShowPoints to load picture and marks, send input, then
// compare. Answers to the title prompt must be queued before the click that raises it. Tests that
// depend on real window layout or keyboard input show the picker first and wait until it is
// exposed.
class PickerTest : public QObject {
    Q_OBJECT

private slots:
    void WindowFollowsTheDesign();
    void ShowPointsMarksEveryLine();
    void LineWithoutPositionMarksTheCorner();
    void ClickAppendsTheLineAndMarks_data();
    void ClickAppendsTheLineAndMarks();
    void CancelAddsAndDrawsNothing();
    void TitleRefusedInThePrompt_data();
    void TitleRefusedInThePrompt();
    void TypedLineWithColonFailsTheOpening();
    void ArrowKeysMoveThePictureWithoutBounds();
    void EscapeCloses();
    void PngAndJpegAreShown();
    void LoadFailuresNameTheCause();
    void ViewIsKeptBetweenOpenings();
    void IconShownMetafileEmpty();
    void CancelledReadingOpensNothing();
    void PictureChangedWhileOpenIsReported();
    void DragPansClickAdds_data();
    void DragPansClickAdds();
    void MarksMoveAndGoWithTheirLines();
    void ShiftDragSetsTheCrop();
    void PictureWithoutExtensionOpensByContent();
    void ReopeningKeepsThePicture();
};

void PickerTest::WindowFollowsTheDesign()
{
    TPickerFixture f;
    QCOMPARE(f.Picker.windowTitle(), QStringLiteral("add points to map"));
    // Read before the window is shown, so no window system has had a chance to place it elsewhere.
    QCOMPARE(f.Picker.geometry().topLeft(), QPoint(192, 107));
    QCOMPARE(f.Picker.Image1->cursor().shape(), Qt::CrossCursor);
    // This is the colour seen wherever the picture does not cover the viewport; the arrow key test
    // looks for it beside the moved picture.
    QCOMPARE(f.Picker.ScrollBox1->viewport()->palette().color(QPalette::Window), kLime);
    f.Picker.ShowPoints(f.Path, &f.Memo);
    // The label is exactly as large as the 400 by 300 picture, so a point on the label is the same
    // pixel of the picture. The click and colour checks on this picture use one set of numbers for
    // both.
    QCOMPARE(f.Picker.Image1->size(), QSize(400, 300));
    QCOMPARE(f.Picker.PictureSize(), QSize(400, 300));
    // The picker holds a pointer to the caller's memo and edits it directly, so the memo has to
    // outlive its use by the picker.
    QCOMPARE(f.Picker.Points, &f.Memo);
}

// Checks chosen pixels of the drawn crosses instead of comparing whole images. For the mark at
// (120,45) the arm ends are 120±5 and 45±5, giving columns 115 and 125 and rows 40 and 50.
void PickerTest::ShowPointsMarksEveryLine()
{
    TPickerFixture f;
    SetMemoText(f.Memo, QStringLiteral("Home:120,45\nFar:300,200\n"));
    f.Picker.ShowPoints(f.Path, &f.Memo);
    // Both diagonals through the centre and their ends, 5 pixels out.
    for (const QPoint& p : {QPoint(120, 45), QPoint(115, 40), QPoint(125, 50), QPoint(125, 40), QPoint(115, 50),
                            QPoint(300, 200)})
        QCOMPARE(f.At(p.x(), p.y()), kRed);
    // Between the arms and away from the marks the picture is untouched.
    QCOMPARE(f.At(120, 40), kGrey);
    QCOMPARE(f.At(10, 10), kGrey);
    // The title is drawn below and right of the cross, without a box.
    int titlePixels = 0;
    // The scan starts at (125,50), the end of the lower-right arm, and covers the 35 by 16 pixels
    // where the title is expected. Mostly red pixels are counted rather than exact ones, so
    // smoothed letter edges may count too.
    for (int y = 50; y < 66; ++y) {
        for (int x = 125; x < 160; ++x)
            titlePixels += f.At(x, y).red() > 200 && f.At(x, y).green() < 100;
    }
    // The arm's end at (125,50) is itself one of the pixels counted, so a bare cross must not be
    // enough. The exact number depends on the font and is left open.
    QVERIFY(titlePixels > 10);
    QCOMPARE(f.At(160, 66), kGrey);
    // Opening only reads the memo: the text, its closing line break included, comes back
    // unchanged.
    QCOMPARE(MemoText(f.Memo), QStringLiteral("Home:120,45\nFar:300,200\n"));
}

// An empty line still gets a mark, which keeps mark numbers in step with line numbers. Its cross
// at (-1,-1) reaches 5 pixels out to (4,4), so (2,2) lies on the visible arm.
void PickerTest::LineWithoutPositionMarksTheCorner()
{
    TPickerFixture f;
    SetMemoText(f.Memo, QStringLiteral("a:50,50\n\nb:100,100"));
    f.Picker.ShowPoints(f.Path, &f.Memo);
    // "<ERROR>" at (-1,-1): only the lower-right arm of its cross shows.
    QCOMPARE(f.At(2, 2), kRed);
    // The line after the empty one is still read and drawn.
    QCOMPARE(f.At(100, 100), kRed);
}

void PickerTest::ClickAppendsTheLineAndMarks_data()
{
    // The button travels as an int and is cast back to Qt::MouseButton in the test.
    QTest::addColumn<int>("button");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("line");
    // Pixel (0,0) here and (399,299) in the last row are the two extreme corners of the 400 by 300
    // picture; both must give their own coordinates, without an offset or clamping.
    QTest::newRow("top-left pixel") << int(Qt::LeftButton) << QPoint(0, 0) << "Gate" << "Gate:0,0";
    QTest::newRow("right button") << int(Qt::RightButton) << QPoint(200, 150) << "R" << "R:200,150";
    // The spaces at both ends and the comma stay in the line. A comma in the title does no harm,
    // since the position is looked for after the colon.
    QTest::newRow("title kept as typed") << int(Qt::LeftButton) << QPoint(399, 299) << " Дом, 2 " << " Дом, 2 :399,299";
}

void PickerTest::ClickAppendsTheLineAndMarks()
{
    QFETCH(int, button);
    QFETCH(QPoint, at);
    QFETCH(QString, title);
    QFETCH(QString, line);
    TPickerFixture f;
    // The existing line has no break at its end, so the picker must first end it. Without that the
    // result would run together as "old:1,1Gate:0,0".
    SetMemoText(f.Memo, QStringLiteral("old:1,1"));
    f.Picker.ShowPoints(f.Path, &f.Memo);
    f.Dialogs.InputAnswers << title;
    ClickAt(f.Picker.Image1, static_cast<Qt::MouseButton>(button), at);
    QCOMPARE(f.Dialogs.InputCalls.size(), 1);
    QCOMPARE(f.Dialogs.InputCalls[0].Caption, QStringLiteral("Title of point"));
    // The prompt shows the picture coordinates that will be written, so the two cannot differ
    // unnoticed.
    QCOMPARE(f.Dialogs.InputCalls[0].Prompt, QStringLiteral("X %1, Y %2").arg(at.x()).arg(at.y()));
    QCOMPARE(f.Dialogs.InputCalls[0].MaxLength, 255);
    QCOMPARE(MemoText(f.Memo), QStringLiteral("old:1,1\n") + line + QLatin1Char('\n'));
    QCOMPARE(f.At(at.x(), at.y()), kRed);
}

void PickerTest::CancelAddsAndDrawsNothing()
{
    TPickerFixture f;
    f.Picker.ShowPoints(f.Path, &f.Memo);
    // An empty optional stands for a cancelled prompt. That differs from an empty string, which is
    // a title that gets refused and asked for again.
    f.Dialogs.InputAnswers << std::nullopt;
    ClickAt(f.Picker.Image1, Qt::LeftButton, QPoint(50, 60));
    QCOMPARE(f.Dialogs.InputCalls.size(), 1);
    QCOMPARE(MemoText(f.Memo), QString());
    QCOMPARE(f.Marked(), 0);
}

void PickerTest::TitleRefusedInThePrompt_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("reason");
    QTest::newRow("colon") << "Fort: North" << "\":\"";
    QTest::newRow("only a colon") << ":" << "\":\"";
    // Ł, ó and ź are all missing from Windows-1251; the message has to name the first of them,
    // U+0141.
    QTest::newRow("character Windows-1251 lacks") << "Łódź" << "U+0141";
    QTest::newRow("line break") << "a\nb" << "line break";
    QTest::newRow("empty") << "" << "needs a title";
    // Spaces around a title are kept, but a title made of nothing else counts as empty.
    QTest::newRow("only spaces") << "   " << "needs a title";
}

void PickerTest::TitleRefusedInThePrompt()
{
    QFETCH(QString, title);
    QFETCH(QString, reason);
    TPickerFixture f;
    // Two answers are queued because one click leads to two prompts: the first takes the bad
    // title, the second the good one.
    f.Picker.ShowPoints(f.Path, &f.Memo);
    // Refused, asked again with the reason, then mended.
    f.Dialogs.InputAnswers << title << QStringLiteral("Fort North");
    ClickAt(f.Picker.Image1, Qt::LeftButton, QPoint(10, 20));
    QCOMPARE(f.Dialogs.InputCalls.size(), 2);
    QCOMPARE(f.Dialogs.InputCalls[0].Prompt, QStringLiteral("X 10, Y 20"));
    const QString again = f.Dialogs.InputCalls[1].Prompt;
    // The second prompt keeps the position as its first line and adds the reason below it, so the
    // user still sees which point is being named.
    QVERIFY2(again.startsWith(QStringLiteral("X 10, Y 20\n")) && again.contains(reason), qPrintable(again));
    QCOMPARE(f.Dialogs.InputCalls[1].Caption, QStringLiteral("Title of point"));
    QCOMPARE(MemoText(f.Memo), QStringLiteral("Fort North:10,20\n"));

    // Refused, then cancelled: nothing is added or drawn.
    const int marked = f.Marked();
    f.Dialogs.InputAnswers << title << std::nullopt;
    ClickAt(f.Picker.Image1, Qt::LeftButton, QPoint(200, 150));
    // The fake keeps its record across clicks: two prompts from the first click and two from this
    // one make 4.
    QCOMPARE(f.Dialogs.InputCalls.size(), 4);
    QCOMPARE(MemoText(f.Memo), QStringLiteral("Fort North:10,20\n"));
    QCOMPARE(f.Marked(), marked);
}

// Shows why a title may not hold a colon. The title of "a:b:10,20" ends at the first colon, so
// everything from there to the comma, "b:10", is taken as X and fails as a number. ShowPoints then
// throws instead of opening with a wrong mark.
void PickerTest::TypedLineWithColonFailsTheOpening()
{
    TPickerFixture f;
    SetMemoText(f.Memo, QStringLiteral("a:b:10,20\n"));
    try {
        f.Picker.ShowPoints(f.Path, &f.Memo);
        QFAIL("opened on a line with a bad number");
    } catch (const std::exception& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("'b:10' is not a valid integer value"));
    }
}

// Each arrow key press shifts the picture by 100 pixels, against the arrow's direction: Left moves
// it right. The place may leave the viewport on any side tried here, as no limit is applied.
void PickerTest::ArrowKeysMoveThePictureWithoutBounds()
{
    TPickerFixture f;
    f.Picker.ShowPoints(f.Path, &f.Memo);
    f.Picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.Picker));
    QCOMPARE(f.ImagePlace(), QPoint(0, 0));
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(&f.Picker, Qt::Key_Left);
    // Three presses of Left: 3 × 100 = 300.
    QCOMPARE(f.ImagePlace(), QPoint(300, 0));
    // A lime strip to the left of the picture.
    const QImage view = f.Picker.ScrollBox1->viewport()->grab().toImage();
    QCOMPARE(view.pixelColor(10, 10), kLime);
    // Column 310 of the viewport is column 10 of the picture, now that it starts at 300.
    QCOMPARE(view.pixelColor(310, 10), kGrey);

    QTest::keyClick(&f.Picker, Qt::Key_Up);
    QCOMPARE(f.ImagePlace(), QPoint(300, 100));
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(&f.Picker, Qt::Key_Right);
    QTest::keyClick(&f.Picker, Qt::Key_Down);
    QTest::keyClick(&f.Picker, Qt::Key_Down);
    // From (300,100), five presses of Right give 300 - 500 = -200 and two of Down give 100 - 200 =
    // -100.
    QCOMPARE(f.ImagePlace(), QPoint(-200, -100));
    QTest::keyClick(&f.Picker, Qt::Key_A);
    QTest::keyClick(&f.Picker, Qt::Key_PageDown);
    // A letter and PageDown leave the picture where it was; in particular PageDown must not scroll
    // the box by its own default.
    QCOMPARE(f.ImagePlace(), QPoint(-200, -100));

    // A click lands on the picture's pixel, wherever the picture was moved.
    f.Dialogs.InputAnswers << QStringLiteral("P");
    // The point is given in the label's coordinates. With the picture at (-200,-100), it appears
    // at (50,50) in the viewport, and the line must hold 250,150 rather than that.
    ClickAt(f.Picker.Image1, Qt::LeftButton, QPoint(250, 150));
    QCOMPARE(MemoText(f.Memo), QStringLiteral("P:250,150\n"));
}

// Return must neither close the dialog nor accept it, while Escape closes it as rejected.
void PickerTest::EscapeCloses()
{
    TPickerFixture f;
    f.Picker.ShowPoints(f.Path, &f.Memo);
    f.Picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.Picker));
    QTest::keyClick(&f.Picker, Qt::Key_Return);
    QVERIFY(f.Picker.isVisible());
    QTest::keyClick(&f.Picker, Qt::Key_Escape);
    QVERIFY(!f.Picker.isVisible());
    QCOMPARE(f.Picker.result(), int(QDialog::Rejected));
}

void PickerTest::PngAndJpegAreShown()
{
    TPickerFixture f;
    SetMemoText(f.Memo, QStringLiteral("x:20,20"));
    // The upper-case extension checks that the letter case of a name does not matter.
    const QString png = f.Dir.filePath(QStringLiteral("blue.PNG"));
    QImage blue(64, 48, QImage::Format_RGB32);
    blue.fill(QColor(0, 0, 255));
    QVERIFY(blue.save(png, "PNG"));
    f.Picker.ShowPoints(png, &f.Memo);
    QCOMPARE(f.Picker.PictureSize(), QSize(64, 48));
    // A pixel well away from the mark at (20,20) and its title, so it shows the picture's own
    // colour.
    QCOMPARE(f.At(60, 5), QColor(0, 0, 255));
    QCOMPARE(f.At(20, 20), kRed);

    // The same picker takes a second picture, which must replace the size and content of the
    // first.
    f.Picker.ShowPoints(TestData(QStringLiteral("bluemarble-world-2700x1350.jpg")), &f.Memo);
    QCOMPARE(f.Picker.PictureSize(), QSize(2700, 1350));
    // At this size the picture is shown reduced, so picture pixel (20,20) lies elsewhere on the
    // label and has to be converted before its colour is read.
    const QPoint mark = f.Picker.Zoom().ShownAt(20, 20);  // at fit
    QCOMPARE(f.At(mark.x(), mark.y()), kRed);
}

// Each case must throw, and its message must begin as listed. Only the beginning is compared,
// which leaves room for details after it. One picker goes through all cases, so a failed load must
// not stop it from trying the next file.
void PickerTest::LoadFailuresNameTheCause()
{
    TPickerFixture f;
    const struct {
        QString Path;
        QString Start;
    } cases[] = {
        // Pictures are told by their first bytes, whatever their names.
        {f.Dir.filePath(QStringLiteral("map.gif")),
         QStringLiteral("\"%1\" is a GIF picture").arg(f.Dir.filePath(QStringLiteral("map.gif")))},
        {QString(), QStringLiteral("Cannot open file \"\"")},
        {f.Dir.filePath(QStringLiteral("noext")), QStringLiteral("Cannot open file \"%1").arg(f.Dir.path())},
        {f.Dir.filePath(QStringLiteral("missing.bmp")), QStringLiteral("Cannot open file \"%1").arg(f.Dir.path())},
        {f.Dir.filePath(QStringLiteral("text.bmp")),
         QStringLiteral("\"%1\" is not a picture Tessellor can read").arg(f.Dir.filePath(QStringLiteral("text.bmp")))},
        {f.Dir.filePath(QStringLiteral("bad.bmp")), QStringLiteral("Bitmap image is not valid")},
        {f.Dir.filePath(QStringLiteral("text.png")),
         QStringLiteral("\"%1\" is not a picture Tessellor can read").arg(f.Dir.filePath(QStringLiteral("text.png")))},
        {f.Dir.filePath(QStringLiteral("text.jpg")),
         QStringLiteral("\"%1\" is not a picture Tessellor can read").arg(f.Dir.filePath(QStringLiteral("text.jpg")))},
    };
    // These three have picture names but no picture signature. The files noext and missing.bmp are
    // not written at all here and must fail earlier, on opening.
    for (const char* name : {"text.bmp", "text.png", "text.jpg"})
        WriteBytes(f.Dir.filePath(QString::fromLatin1(name)), QByteArray("no picture at all, just some text"));
    WriteBytes(f.Dir.filePath(QStringLiteral("map.gif")), QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00;"));
    // Begins with the BM signature, so it is taken for a bitmap and then found invalid. That gives
    // a different message from text.bmp, which is not recognised as a picture.
    WriteBytes(f.Dir.filePath(QStringLiteral("bad.bmp")), QByteArray("BM but no more"));
    for (const auto& c : cases) {
        try {
            f.Picker.ShowPoints(c.Path, &f.Memo);
            QFAIL(qPrintable("loaded " + c.Path));
        } catch (const std::exception& e) {
            const QString message = QString::fromUtf8(e.what());
            QVERIFY2(message.startsWith(c.Start), qPrintable(message));
        }
    }
}

void PickerTest::ViewIsKeptBetweenOpenings()
{
    TPickerFixture f;
    // Larger than the window, so that the scroll bar has a range that reaches 500.
    WriteBmp24(f.Path, 2000, 1500, kGrey);
    f.Picker.ShowPoints(f.Path, &f.Memo);
    f.Picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.Picker));
    // At one to one a scroll position equals a number of picture rows, which makes the expected
    // place below exact.
    AtOneToOne(f.Picker);
    f.Picker.ScrollBox1->verticalScrollBar()->setValue(500);
    QTest::keyClick(&f.Picker, Qt::Key_Left);
    // The place joins two separate offsets: 100 from the Left key and -500 from the scroll bar.
    // Both have to survive hiding and opening again.
    QCOMPARE(f.ImagePlace(), QPoint(100, -500));
    f.Picker.hide();
    f.Picker.ShowPoints(f.Path, &f.Memo);
    f.Picker.show();
    QCOMPARE(f.ImagePlace(), QPoint(100, -500));
}

// An icon is decoded and marked like other pictures, while a metafile opens successfully but shows
// nothing.
void PickerTest::IconShownMetafileEmpty()
{
    TPickerFixture f;
    SetMemoText(f.Memo, QStringLiteral("x:20,20"));
    const QString icon = f.Dir.filePath(QStringLiteral("map.ico"));
    QImage blue(32, 24, QImage::Format_ARGB32);
    blue.fill(QColor(0, 0, 255));
    QVERIFY(blue.save(icon, "ICO"));
    f.Picker.ShowPoints(icon, &f.Memo);
    QCOMPARE(f.Picker.PictureSize(), QSize(32, 24));
    QCOMPARE(f.At(2, 2), QColor(0, 0, 255));
    QCOMPARE(f.At(20, 20), kRed);

    for (const char* name : {"map.emf", "map.WMF"}) {
        const QString metafile = f.Dir.filePath(QString::fromLatin1(name));
        WriteBytes(metafile, QByteArray("whatever a metafile holds"));
        QVERIFY(f.Picker.ShowPoints(metafile, &f.Memo));
        // An empty picture has size (0,0). This is not the same as QSize(), which is (-1,-1) and
        // stands for no picture loaded, as in the cancelled reading test.
        QCOMPARE(f.Picker.PictureSize(), QSize(0, 0));
        QCOMPARE(f.Picker.Image1->size(), QSize(0, 0));
    }
    // Showing nothing does not mean the file goes unchecked: a metafile that does not exist must
    // still fail.
    try {
        f.Picker.ShowPoints(f.Dir.filePath(QStringLiteral("missing.emf")), &f.Memo);
        QFAIL("opened a missing metafile");
    } catch (const std::exception& e) {
        QVERIFY2(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Cannot open file")), e.what());
    }
}

// Cancelling makes ShowPoints return false rather than throw, and leaves no picture behind. With
// cancelling switched off, the same picker must then be able to open the same file.
void PickerTest::CancelledReadingOpensNothing()
{
    TPickerFixture f;
    f.Dialogs.CancelProgressAt = 1;
    QVERIFY(!f.Picker.ShowPoints(f.Path, &f.Memo));
    QCOMPARE(f.Dialogs.ProgressTexts, QStringList{QStringLiteral("Reading grey.bmp")});
    QCOMPARE(f.Picker.PictureSize(), QSize());
    f.Dialogs.CancelProgressAt = -1;
    QVERIFY(f.Picker.ShowPoints(f.Path, &f.Memo));
    // Progress has to be reported more than once during a reading, or there would be no point
    // along the way at which to cancel.
    QVERIFY(f.Dialogs.ProgressSteps >= 2);
}

// Picture rows are read as they are needed for painting, so the file can change under an open
// picker. The test makes a late read fail and expects one error and a closed window.
void PickerTest::PictureChangedWhileOpenIsReported()
{
    TZoomFixture f;
    f.Open();
    f.Show();
    // Rewritten shorter: the rows not read yet are gone.
    WriteBmp24(f.Path, 2000, 10, kGrey);
    f.Picker.ScrollBox1->verticalScrollBar()->setValue(1000);
    // Painting at row 1000 needs rows that a file of 10 rows no longer has; repaint forces this
    // now instead of waiting for the next paint event.
    f.Picker.Image1->repaint();
    // QTRY_VERIFY runs the event loop while it waits, so the window may close after the paint has
    // finished rather than inside it.
    QTRY_VERIFY(!f.Picker.isVisible());
    QCOMPARE(f.Dialogs.Errors.size(), 1);
    QVERIFY2(f.Dialogs.Errors[0].contains(QStringLiteral("changed")), qPrintable(f.Dialogs.Errors[0]));
}


// The same press and release is a click or a drag depending on the distance between them: (1,1)
// still counts as a click, (-60,-40) does not.
void PickerTest::DragPansClickAdds_data()
{
    QTest::addColumn<QPoint>("move");
    QTest::addColumn<bool>("adds");
    QTest::newRow("no movement") << QPoint(0, 0) << true;
    QTest::newRow("a pixel's tremble") << QPoint(1, 1) << true;
    QTest::newRow("a drag") << QPoint(-60, -40) << false;
}

void PickerTest::DragPansClickAdds()
{
    QFETCH(QPoint, move);
    QFETCH(bool, adds);
    TZoomFixture f;
    f.Open();
    f.Show();
    // Queued for every row, though the drag must leave it unused.
    f.Dialogs.InputAnswers << QStringLiteral("P");
    const QPoint before = f.Picker.Image1->pos();
    DragOn(f.Picker.Image1, QPoint(100, 100), QPoint(100, 100) + move);
    QCOMPARE(f.Dialogs.InputCalls.size(), adds ? 1 : 0);
    QCOMPARE(MemoText(f.Memo), adds ? QStringLiteral("P:100,100\n") : QString());
    if (!adds)
        QCOMPARE(f.Picker.Image1->pos(), before + move);
}

// Marks are tied to memo lines by their order, so each move or deletion must keep the two in step.
// The steps build on one another, and the memo text expected at each stage is the start of the
// next.
void PickerTest::MarksMoveAndGoWithTheirLines()
{
    TPickerFixture f;
    f.Picker.resize(500, 400);
    SetMemoText(f.Memo, QStringLiteral("A:50,50\n\nB:200,100\nC:300,200"));
    QVERIFY(f.Picker.ShowPoints(f.Path, &f.Memo));
    f.Picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.Picker));
    // Dragged from its cross: the mark and its line move, nothing is asked.
    DragOn(f.Picker.Image1, QPoint(201, 101), QPoint(251, 131));
    QVERIFY(f.Dialogs.InputCalls.isEmpty());
    // The mark moves by the pointer's distance and does not jump to it. It was grabbed at
    // (201,101), one pixel off its centre (200,100), and dragged by (50,30), so it ends at
    // (250,130) and not at (251,131).
    QCOMPARE(MemoText(f.Memo), QStringLiteral("A:50,50\n\nB:250,130\nC:300,200"));
    QCOMPARE(f.Picker.Marks()[2].X, 250);  // [1] is the empty line's, at the corner
    // Delete with the pointer over a mark removes it and its line.
    QMouseEvent hover(QEvent::MouseMove, QPointF(50, 50), QPointF(f.Picker.Image1->mapToGlobal(QPoint(50, 50))),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // Delete works on the mark under the pointer, so the picker must first receive a move without
    // a button held.
    QApplication::sendEvent(f.Picker.Image1, &hover);
    QTest::keyClick(&f.Picker, Qt::Key_Delete);
    // The line goes together with its break. The empty line is now first, which is why the text
    // starts with a line break.
    QCOMPARE(MemoText(f.Memo), QStringLiteral("\nB:250,130\nC:300,200"));
    // The later marks follow their lines: C is still found and moved.
    DragOn(f.Picker.Image1, QPoint(300, 200), QPoint(310, 210));
    QCOMPARE(MemoText(f.Memo), QStringLiteral("\nB:250,130\nC:310,210"));
    // The picture shows the marks where they are now.
    QCOMPARE(f.Picker.Marks().size(), std::size_t(3));
    // The deleted mark's old place must show the picture again, not a leftover cross.
    QVERIFY(f.At(50, 50) == kGrey);
    QVERIFY(f.At(310, 210) != kGrey);
    // A mark added then deleted with the key: the last added goes.
    f.Dialogs.InputAnswers << QStringLiteral("D");
    ClickAt(f.Picker.Image1, Qt::LeftButton, QPoint(100, 250));
    // C's line had no break at its end; adding D supplies one before and one after the new line.
    QCOMPARE(MemoText(f.Memo), QStringLiteral("\nB:250,130\nC:310,210\nD:100,250\n"));
    QMouseEvent away(QEvent::MouseMove, QPointF(390, 10), QPointF(f.Picker.Image1->mapToGlobal(QPoint(390, 10))),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // The click left the pointer on D. Moving it to an empty spot makes the next Delete take the
    // last added mark, not the one being pointed at.
    QApplication::sendEvent(f.Picker.Image1, &away);
    QTest::keyClick(&f.Picker, Qt::Key_Delete);
    QCOMPARE(MemoText(f.Memo), QStringLiteral("\nB:250,130\nC:310,210\n"));
}

void PickerTest::ShiftDragSetsTheCrop()
{
    TPickerFixture f;
    f.Picker.resize(500, 400);
    QRect crop;
    f.Picker.SetCropHandler([&crop](QRect r) { crop = r; });
    QVERIFY(f.Picker.ShowPoints(f.Path, &f.Memo));
    f.Picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.Picker));
    // Drawn from either corner: the same rectangle, both corner pixels in it.
    DragOn(f.Picker.Image1, QPoint(120, 80), QPoint(20, 10), Qt::ShiftModifier);
    // Both end pixels count: 20 to 120 is 101 columns and 10 to 80 is 71 rows. The drag ran from
    // lower right to upper left, so the corners had to be put in order as well.
    QCOMPARE(crop, QRect(20, 10, 101, 71));
    QVERIFY(MemoText(f.Memo).isEmpty());
    QVERIFY(f.Dialogs.InputCalls.isEmpty());
    // In the main window it becomes the crop field's text.
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.Edit1->setText(f.Path);
    // Large enough for the whole 400 by 300 picture, so label points and picture pixels agree here
    // too.
    form.Form2().resize(500, 400);
    // Runs while the main window has the picker open, so it must be set before the button is
    // clicked. A check that fails inside leaves only this lambda, but the test is still marked as
    // failed.
    dialogs.OnModal = [](QDialog& picker) {
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        DragOn(static_cast<TForm2&>(picker).Image1, QPoint(10, 20), QPoint(73, 84), Qt::ShiftModifier);
    };
    QTest::mouseClick(form.Button5, Qt::LeftButton);
    // The field holds left, top, width and height: 10 to 73 is 64 columns and 20 to 84 is 65 rows.
    QCOMPARE(form.Edit5->text(), QStringLiteral("10,20,64,65"));
    // Opened again from the main window: that crop is framed, and the other
    // list is drawn.
    AppendMemoLine(*form.MemoW, QStringLiteral("W:300,200"));
    // The current tab decides which list a click adds to. The waymark list is then not the one
    // being edited, yet its mark must still be drawn in its own colour.
    form.PageControl1->setCurrentIndex(1);
    dialogs.OnModal = [](QDialog& picker) {
        auto& form2 = static_cast<TForm2&>(picker);
        QCOMPARE(form2.Crop(), QRect(10, 20, 64, 65));
        QVERIFY(form2.ListLine->text().startsWith(QStringLiteral("A click adds to: Points")));
        QCOMPARE(form2.Image1->grab().toImage().pixelColor(300, 200), TForm2::kWaymarkColour);
    };
    QTest::mouseClick(form.Button5, Qt::LeftButton);
}

// The content decides the format: a JPEG opens under a name without an extension, and a BMP opens
// although it is called .png.
void PickerTest::PictureWithoutExtensionOpensByContent()
{
    TPickerFixture f;
    const QString bare = f.Dir.filePath(QStringLiteral("scan"));
    QVERIFY(QFile::copy(TestData(QStringLiteral("bluemarble-world-2700x1350.jpg")), bare));
    QVERIFY(f.Picker.ShowPoints(bare, &f.Memo));
    QCOMPARE(f.Picker.PictureSize(), QSize(2700, 1350));
    const QString bmp = f.Dir.filePath(QStringLiteral("grey.png"));  // a BMP by its content
    QVERIFY(QFile::copy(f.Path, bmp));
    QVERIFY(f.Picker.ShowPoints(bmp, &f.Memo));
    QCOMPARE(f.Picker.PictureSize(), QSize(400, 300));
}

// The recorded progress texts serve as a count of readings: unchanged means the loaded picture was
// used again, one more means the file was read.
void PickerTest::ReopeningKeepsThePicture()
{
    TPickerFixture f;
    QVERIFY(f.Picker.ShowPoints(f.Path, &f.Memo));
    QCOMPARE(f.Dialogs.ProgressTexts.size(), 1);
    f.Picker.show();
    f.Picker.hide();
    QVERIFY(f.Picker.ShowPoints(f.Path, &f.Memo));
    QCOMPARE(f.Dialogs.ProgressTexts.size(), 1);  // not read again
    // A picture changed since is read anew.
    QTest::qWait(20);
    // The short pause gives this write a later modification time than the first, and the size
    // differs too, 200 by 100 against 400 by 300.
    WriteBmp24(f.Path, 200, 100, kGrey);
    QVERIFY(f.Picker.ShowPoints(f.Path, &f.Memo));
    QCOMPARE(f.Dialogs.ProgressTexts.size(), 2);
    QCOMPARE(f.Picker.PictureSize(), QSize(200, 100));
}


// Supplies main with an application object and runs the slots above. The .moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(PickerTest)
#include "picker_test.moc"

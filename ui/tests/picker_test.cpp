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

namespace {

const QColor kRed(255, 0, 0);
const QColor kGrey(128, 128, 128);
const QColor kLime(0, 255, 0);

// 1:1 with the picture's top-left corner at the viewport's.
void AtOneToOne(TForm2& picker)
{
    picker.ZoomBy(picker.Zoom().Step(), QPoint(0, 0));
    picker.ScrollBox1->PlaceChild(QPoint(0, 0));
}

// A picker on a grey picture of 400 x 300 pixels.
struct TPickerFixture {
    QTemporaryDir Dir;
    TFakeDialogs Dialogs;
    TForm2 Picker{Dialogs};
    QPlainTextEdit Memo;
    QString Path = Dir.filePath(QStringLiteral("grey.bmp"));

    TPickerFixture() { WriteBmp24(Path, 400, 300, kGrey); }
    // The picture as shown, marks and all.
    QImage Shown() const { return Picker.Image1->grab().toImage(); }
    QColor At(int x, int y) const { return Shown().pixelColor(x, y); }
    // Pixels shown that are not grey.
    int Marked() const
    {
        int count = 0;
        const QImage shown = Shown();
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x)
                count += shown.pixelColor(x, y) != kGrey;
        }
        return count;
    }
    // Where the viewport shows the picture's top-left corner.
    QPoint ImagePlace() const { return Picker.Image1->pos(); }
};

// Four quarters of one colour each, none red.
const QColor kQuarters[2][2] = {{QColor(0, 0, 255), QColor(255, 255, 0)}, {QColor(0, 128, 128), QColor(255, 255, 255)}};

// A picker on a 2000 x 1500 picture in quarters, in a window whose picture
// area is 300 x 200: fit is 2/15, so the zoom steps are 1:1, 1:2, 1:4, fit.
struct TZoomFixture {
    QTemporaryDir Dir;
    TFakeDialogs Dialogs;
    TForm2 Picker{Dialogs};
    QPlainTextEdit Memo;
    QString Path = Dir.filePath(QStringLiteral("quarters.bmp"));

    explicit TZoomFixture(const TZoomedPictureLimits& limits = {})
    {
        WriteBmp24(Path, 2000, 1500, [](int x, int y) { return kQuarters[y >= 750][x >= 1000]; });
        Picker.SetPictureLimits(limits);
        // The lines and buttons round the area take their own room.
        for (int i = 0; i < 2; ++i) {
            for (QLayout* layout : {Picker.layout(), Picker.View->layout()}) {
                layout->invalidate();
                layout->activate();
            }
            Picker.resize(Picker.size() + QSize(300, 200) - Picker.ScrollBox1->maximumViewportSize());
        }
    }
    // Opens at fit (checked in OpensAtFit), then goes to 1:1 at the
    // picture's top-left corner, where the tests below start.
    void Open()
    {
        QVERIFY(Picker.ShowPoints(Path, &Memo));
        QCOMPARE(Picker.ScrollBox1->maximumViewportSize(), QSize(300, 200));
        QCOMPARE(Picker.Zoom().Step(), Picker.Zoom().FitStep());
        AtOneToOne(Picker);
    }
    void Show()
    {
        Picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Picker));
    }
    // To `step`, about the viewport's top-left corner.
    void ZoomTo(int step) { Picker.ZoomBy(Picker.Zoom().Step() - step, QPoint(0, 0)); }
    QImage Shown() const { return Picker.Image1->grab().toImage(); }
};

// The smallest limits that still hold a view: blocks of 64, a cache of 256 KB,
// the reduced copy at most 256 pixels a side (1:8 for 2000 x 1500).
TZoomedPictureLimits SmallLimits()
{
    TZoomedPictureLimits limits;
    limits.BlockSide = 64;
    limits.CacheBytes = 256 << 10;
    limits.ReducedSide = 256;
    limits.BandBytes = 64 << 10;
    return limits;
}

}  // namespace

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
    void ZoomStepsRunFromOneToOneToFit_data();
    void ZoomStepsRunFromOneToOneToFit();
    void ClickGivesThePixelUnderThePointer_data();
    void ClickGivesThePixelUnderThePointer();
    void EveryZoomShowsThePicture_data();
    void EveryZoomShowsThePicture();
    void MarksKeepTheirSizeAtEveryZoom();
    void WheelZoomsAboutThePointer_data();
    void WheelZoomsAboutThePointer();
    void KeysZoomAboutTheCentre();
    void FitFollowsTheWindow();
    void HeldPixelsStayBounded();
    void IconShownMetafileEmpty();
    void CancelledReadingOpensNothing();
    void PictureChangedWhileOpenIsReported();
    void DragPansClickAdds_data();
    void DragPansClickAdds();
    void MarksMoveAndGoWithTheirLines();
    void ShiftDragSetsTheCrop();
    void PictureWithoutExtensionOpensByContent();
    void ReopeningKeepsThePicture();
    void StatusLineShowsZoomAndPixel();
    void OpensAtFit_data();
    void OpensAtFit();
    void BothListsDrawnInTheirColours_data();
    void BothListsDrawnInTheirColours();
    void CropShownAfterReleaseAndOnReopening();
    void UndoAndRedoRestoreTheList_data();
    void UndoAndRedoRestoreTheList();
    void UndoneEditsGoWhenThePickerOpensAgain();
};

void PickerTest::WindowFollowsTheDesign()
{
    TPickerFixture f;
    QCOMPARE(f.Picker.windowTitle(), QStringLiteral("add points to map"));
    QCOMPARE(f.Picker.geometry().topLeft(), QPoint(192, 107));
    QCOMPARE(f.Picker.Image1->cursor().shape(), Qt::CrossCursor);
    QCOMPARE(f.Picker.ScrollBox1->viewport()->palette().color(QPalette::Window), kLime);
    f.Picker.ShowPoints(f.Path, &f.Memo);
    QCOMPARE(f.Picker.Image1->size(), QSize(400, 300));
    QCOMPARE(f.Picker.PictureSize(), QSize(400, 300));
    QCOMPARE(f.Picker.Points, &f.Memo);
}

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
    for (int y = 50; y < 66; ++y) {
        for (int x = 125; x < 160; ++x)
            titlePixels += f.At(x, y).red() > 200 && f.At(x, y).green() < 100;
    }
    QVERIFY(titlePixels > 10);
    QCOMPARE(f.At(160, 66), kGrey);
    QCOMPARE(MemoText(f.Memo), QStringLiteral("Home:120,45\nFar:300,200\n"));
}

void PickerTest::LineWithoutPositionMarksTheCorner()
{
    TPickerFixture f;
    SetMemoText(f.Memo, QStringLiteral("a:50,50\n\nb:100,100"));
    f.Picker.ShowPoints(f.Path, &f.Memo);
    // "<ERROR>" at (-1,-1): only the lower-right arm of its cross shows.
    QCOMPARE(f.At(2, 2), kRed);
    QCOMPARE(f.At(100, 100), kRed);
}

void PickerTest::ClickAppendsTheLineAndMarks_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("line");
    QTest::newRow("top-left pixel") << int(Qt::LeftButton) << QPoint(0, 0) << "Gate" << "Gate:0,0";
    QTest::newRow("right button") << int(Qt::RightButton) << QPoint(200, 150) << "R" << "R:200,150";
    QTest::newRow("title kept as typed") << int(Qt::LeftButton) << QPoint(399, 299) << " Дом, 2 " << " Дом, 2 :399,299";
}

void PickerTest::ClickAppendsTheLineAndMarks()
{
    QFETCH(int, button);
    QFETCH(QPoint, at);
    QFETCH(QString, title);
    QFETCH(QString, line);
    TPickerFixture f;
    SetMemoText(f.Memo, QStringLiteral("old:1,1"));
    f.Picker.ShowPoints(f.Path, &f.Memo);
    f.Dialogs.InputAnswers << title;
    ClickAt(f.Picker.Image1, static_cast<Qt::MouseButton>(button), at);
    QCOMPARE(f.Dialogs.InputCalls.size(), 1);
    QCOMPARE(f.Dialogs.InputCalls[0].Caption, QStringLiteral("Title of point"));
    QCOMPARE(f.Dialogs.InputCalls[0].Prompt, QStringLiteral("X %1, Y %2").arg(at.x()).arg(at.y()));
    QCOMPARE(f.Dialogs.InputCalls[0].MaxLength, 255);
    QCOMPARE(MemoText(f.Memo), QStringLiteral("old:1,1\n") + line + QLatin1Char('\n'));
    QCOMPARE(f.At(at.x(), at.y()), kRed);
}

void PickerTest::CancelAddsAndDrawsNothing()
{
    TPickerFixture f;
    f.Picker.ShowPoints(f.Path, &f.Memo);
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
    QTest::newRow("character Windows-1251 lacks") << "Łódź" << "U+0141";
    QTest::newRow("line break") << "a\nb" << "line break";
    QTest::newRow("empty") << "" << "needs a title";
    QTest::newRow("only spaces") << "   " << "needs a title";
}

void PickerTest::TitleRefusedInThePrompt()
{
    QFETCH(QString, title);
    QFETCH(QString, reason);
    TPickerFixture f;
    f.Picker.ShowPoints(f.Path, &f.Memo);
    // Refused, asked again with the reason, then mended.
    f.Dialogs.InputAnswers << title << QStringLiteral("Fort North");
    ClickAt(f.Picker.Image1, Qt::LeftButton, QPoint(10, 20));
    QCOMPARE(f.Dialogs.InputCalls.size(), 2);
    QCOMPARE(f.Dialogs.InputCalls[0].Prompt, QStringLiteral("X 10, Y 20"));
    const QString again = f.Dialogs.InputCalls[1].Prompt;
    QVERIFY2(again.startsWith(QStringLiteral("X 10, Y 20\n")) && again.contains(reason), qPrintable(again));
    QCOMPARE(f.Dialogs.InputCalls[1].Caption, QStringLiteral("Title of point"));
    QCOMPARE(MemoText(f.Memo), QStringLiteral("Fort North:10,20\n"));

    // Refused, then cancelled: nothing is added or drawn.
    const int marked = f.Marked();
    f.Dialogs.InputAnswers << title << std::nullopt;
    ClickAt(f.Picker.Image1, Qt::LeftButton, QPoint(200, 150));
    QCOMPARE(f.Dialogs.InputCalls.size(), 4);
    QCOMPARE(MemoText(f.Memo), QStringLiteral("Fort North:10,20\n"));
    QCOMPARE(f.Marked(), marked);
}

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

void PickerTest::ArrowKeysMoveThePictureWithoutBounds()
{
    TPickerFixture f;
    f.Picker.ShowPoints(f.Path, &f.Memo);
    f.Picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.Picker));
    QCOMPARE(f.ImagePlace(), QPoint(0, 0));
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(&f.Picker, Qt::Key_Left);
    QCOMPARE(f.ImagePlace(), QPoint(300, 0));
    // A lime strip to the left of the picture.
    const QImage view = f.Picker.ScrollBox1->viewport()->grab().toImage();
    QCOMPARE(view.pixelColor(10, 10), kLime);
    QCOMPARE(view.pixelColor(310, 10), kGrey);

    QTest::keyClick(&f.Picker, Qt::Key_Up);
    QCOMPARE(f.ImagePlace(), QPoint(300, 100));
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(&f.Picker, Qt::Key_Right);
    QTest::keyClick(&f.Picker, Qt::Key_Down);
    QTest::keyClick(&f.Picker, Qt::Key_Down);
    QCOMPARE(f.ImagePlace(), QPoint(-200, -100));
    QTest::keyClick(&f.Picker, Qt::Key_A);
    QTest::keyClick(&f.Picker, Qt::Key_PageDown);
    QCOMPARE(f.ImagePlace(), QPoint(-200, -100));

    // A click lands on the picture's pixel, wherever the picture was moved.
    f.Dialogs.InputAnswers << QStringLiteral("P");
    ClickAt(f.Picker.Image1, Qt::LeftButton, QPoint(250, 150));
    QCOMPARE(MemoText(f.Memo), QStringLiteral("P:250,150\n"));
}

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
    const QString png = f.Dir.filePath(QStringLiteral("blue.PNG"));
    QImage blue(64, 48, QImage::Format_RGB32);
    blue.fill(QColor(0, 0, 255));
    QVERIFY(blue.save(png, "PNG"));
    f.Picker.ShowPoints(png, &f.Memo);
    QCOMPARE(f.Picker.PictureSize(), QSize(64, 48));
    QCOMPARE(f.At(60, 5), QColor(0, 0, 255));
    QCOMPARE(f.At(20, 20), kRed);

    f.Picker.ShowPoints(TestData(QStringLiteral("bluemarble-world-2700x1350.jpg")), &f.Memo);
    QCOMPARE(f.Picker.PictureSize(), QSize(2700, 1350));
    const QPoint mark = f.Picker.Zoom().ShownAt(20, 20);  // at fit
    QCOMPARE(f.At(mark.x(), mark.y()), kRed);
}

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
    for (const char* name : {"text.bmp", "text.png", "text.jpg"})
        WriteBytes(f.Dir.filePath(QString::fromLatin1(name)), QByteArray("no picture at all, just some text"));
    WriteBytes(f.Dir.filePath(QStringLiteral("map.gif")), QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00;"));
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
    WriteBmp24(f.Path, 2000, 1500, kGrey);
    f.Picker.ShowPoints(f.Path, &f.Memo);
    f.Picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.Picker));
    AtOneToOne(f.Picker);
    f.Picker.ScrollBox1->verticalScrollBar()->setValue(500);
    QTest::keyClick(&f.Picker, Qt::Key_Left);
    QCOMPARE(f.ImagePlace(), QPoint(100, -500));
    f.Picker.hide();
    f.Picker.ShowPoints(f.Path, &f.Memo);
    f.Picker.show();
    QCOMPARE(f.ImagePlace(), QPoint(100, -500));
}

void PickerTest::ZoomStepsRunFromOneToOneToFit_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QList<QSize>>("steps");
    QTest::newRow("larger than the area")
        << QSize(2000, 1500) << QList<QSize>{{2000, 1500}, {1000, 750}, {500, 375}, {267, 200}};
    QTest::newRow("fit exactly 1:2") << QSize(600, 400) << QList<QSize>{{600, 400}, {300, 200}};
    QTest::newRow("just over 1:4") << QSize(1199, 10) << QList<QSize>{{1199, 10}, {600, 5}, {300, 3}};
    QTest::newRow("one pixel wider than the area") << QSize(301, 100) << QList<QSize>{{301, 100}, {300, 100}};
    QTest::newRow("smaller than the area") << QSize(200, 100) << QList<QSize>{{200, 100}};
    QTest::newRow("one pixel") << QSize(1, 1) << QList<QSize>{{1, 1}};
}

void PickerTest::ZoomStepsRunFromOneToOneToFit()
{
    QFETCH(QSize, picture);
    QFETCH(QList<QSize>, steps);
    TZoomFixture f;
    WriteBmp24(f.Path, picture.width(), picture.height(), kGrey);
    f.Open();
    f.Show();
    QCOMPARE(f.Picker.Zoom().FitStep(), steps.size() - 1);
    QCOMPARE(f.Picker.Image1->size(), steps[0]);
    // Out to fit and one press past it, then in to 1:1.
    for (qsizetype i = 1; i <= steps.size(); ++i) {
        QTest::keyClick(&f.Picker, Qt::Key_Minus);
        QCOMPARE(f.Picker.Image1->size(), steps[std::min(i, steps.size() - 1)]);
    }
    QCOMPARE(f.Picker.Zoom().Step(), f.Picker.Zoom().FitStep());
    for (qsizetype i = steps.size() - 2; i >= 0; --i) {
        QTest::keyClick(&f.Picker, i % 2 ? Qt::Key_Plus : Qt::Key_Equal);
        QCOMPARE(f.Picker.Image1->size(), steps[i]);
    }
    QCOMPARE(f.Picker.Zoom().Step(), 0);
    QCOMPARE(f.Picker.Zoom().Scale(), 1.0);
    // Past 1:1: 2:1 and 4:1 for precise picking, and no further.
    for (const int times : {2, 4, 4}) {
        QTest::keyClick(&f.Picker, Qt::Key_Plus);
        QCOMPARE(f.Picker.Image1->size(), steps[0] * times);
        QCOMPARE(f.Picker.Zoom().Scale(), double(times));
    }
    QCOMPARE(f.Picker.Zoom().Step(), TPickerZoom::kFinestStep);
}

void PickerTest::ClickGivesThePixelUnderThePointer_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QString>("line");
    // Magnified, every picture pixel is a square of shown ones.
    QTest::newRow("2:1") << -1 << QPoint(21, 40) << "P:10,20";
    QTest::newRow("1:1") << 0 << QPoint(10, 20) << "P:10,20";
    QTest::newRow("1:1 last pixel") << 0 << QPoint(1999, 1499) << "P:1999,1499";
    QTest::newRow("1:2") << 1 << QPoint(10, 20) << "P:21,41";
    // A shown pixel covers 4 x 4 picture pixels: the click names the one
    // under its centre.
    QTest::newRow("1:4") << 2 << QPoint(10, 20) << "P:42,82";
    QTest::newRow("1:4 first pixel") << 2 << QPoint(0, 0) << "P:2,2";
    QTest::newRow("1:4 last pixel") << 2 << QPoint(499, 374) << "P:1998,1498";
    // 7.5 picture pixels a shown one.
    QTest::newRow("fit") << 3 << QPoint(100, 50) << "P:753,378";
    QTest::newRow("fit first pixel") << 3 << QPoint(0, 0) << "P:3,3";
    QTest::newRow("fit last pixel") << 3 << QPoint(266, 199) << "P:1998,1496";
}

void PickerTest::ClickGivesThePixelUnderThePointer()
{
    QFETCH(int, step);
    QFETCH(QPoint, at);
    QFETCH(QString, line);
    TZoomFixture f;
    f.Open();
    f.ZoomTo(step);
    QCOMPARE(f.Picker.Zoom().Step(), step);
    f.Dialogs.InputAnswers << QStringLiteral("P");
    ClickAt(f.Picker.Image1, Qt::LeftButton, at);
    QCOMPARE(MemoText(f.Memo), line + QLatin1Char('\n'));
    // The new mark is centred on the pixel clicked.
    QCOMPARE(f.Shown().pixelColor(at), kRed);
}

void PickerTest::EveryZoomShowsThePicture_data()
{
    QTest::addColumn<bool>("small");
    QTest::newRow("reduced copy at 1:4") << false;
    QTest::newRow("reduced copy at 1:8, small cache") << true;
}

void PickerTest::EveryZoomShowsThePicture()
{
    QFETCH(bool, small);
    TZoomFixture f(small ? SmallLimits() : TZoomedPictureLimits{});
    f.Open();
    const double scales[] = {1.0, 0.5, 0.25, 2.0 / 15};
    for (int step = 0; step <= 3; ++step) {
        f.ZoomTo(step);
        const QImage shown = f.Shown();
        QCOMPARE(shown.size(), f.Picker.Image1->size());
        // The middle of each quarter, and points 4 picture pixels in from
        // the corners.
        for (int qy = 0; qy < 2; ++qy) {
            for (int qx = 0; qx < 2; ++qx) {
                for (const QPoint& p : {QPoint(500 + 1000 * qx, 375 + 750 * qy),
                                        QPoint(qx ? 1995 : 4, qy ? 1495 : 4)}) {
                    const QPoint at(int(p.x() * scales[step]), int(p.y() * scales[step]));
                    QVERIFY2(shown.pixelColor(at) == kQuarters[qy][qx],
                             qPrintable(QStringLiteral("step %1 at %2,%3").arg(step).arg(at.x()).arg(at.y())));
                }
            }
        }
    }
}

void PickerTest::MarksKeepTheirSizeAtEveryZoom()
{
    TZoomFixture f;
    SetMemoText(f.Memo, QStringLiteral("Home:1500,1125\n"));
    f.Open();
    for (int step = 0; step <= 3; ++step) {
        f.ZoomTo(step);
        const QPoint c = f.Picker.Zoom().ShownAt(1500, 1125);
        const QImage shown = f.Shown();
        // The cross is 10 screen pixels across at every zoom.
        for (const QPoint& arm : {QPoint(0, 0), QPoint(-5, -5), QPoint(5, 5), QPoint(5, -5), QPoint(-5, 5)})
            QVERIFY2(shown.pixelColor(c + arm) == kRed, qPrintable(QStringLiteral("step %1").arg(step)));
        QCOMPARE(shown.pixelColor(c + QPoint(0, -5)), QColor(255, 255, 255));
        QCOMPARE(shown.pixelColor(c + QPoint(-8, -8)), QColor(255, 255, 255));
        // The title, in letters of the same size.
        int title = 0;
        for (int y = c.y() + 5; y < c.y() + 21 && y < shown.height(); ++y) {
            for (int x = c.x() + 5; x < c.x() + 40 && x < shown.width(); ++x)
                title += shown.pixelColor(x, y).red() > 200 && shown.pixelColor(x, y).blue() < 100;
        }
        QVERIFY2(title > 20, qPrintable(QStringLiteral("step %1: %2 pixels").arg(step).arg(title)));
    }
    QCOMPARE(f.Picker.Zoom().ShownAt(1500, 1125), QPoint(200, 150));
}

void PickerTest::WheelZoomsAboutThePointer_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::newRow("wheel") << int(Qt::NoModifier);
    QTest::newRow("Ctrl+wheel") << int(Qt::ControlModifier);
}

void PickerTest::WheelZoomsAboutThePointer()
{
    QFETCH(int, modifiers);
    const auto zoomKey = static_cast<Qt::KeyboardModifiers>(modifiers);
    TZoomFixture f;
    f.Open();
    // An area of 700 x 450: the steps are 1:1, 1:2 and fit at 0.3.
    f.Picker.resize(f.Picker.size() + QSize(700, 450) - f.Picker.ScrollBox1->maximumViewportSize());
    f.Show();
    f.Picker.ScrollBox1->horizontalScrollBar()->setValue(700);
    f.Picker.ScrollBox1->verticalScrollBar()->setValue(500);
    QCOMPARE(f.Picker.Image1->pos(), QPoint(-700, -500));
    auto wheel = [&f](int delta, Qt::KeyboardModifiers modifiers, QPoint at) {
        // Over the picture, as from the desktop: only such an event passes on
        // to the scroll box when the picture ignores it.
        QWidget* image = f.Picker.Image1;
        const QPoint local = at - image->pos();
        QWheelEvent event(local, image->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&event);
        qApp->notify(image, &event);  // sendEvent would make it not spontaneous
    };
    auto under = [&f](QPoint at) { return f.Picker.Zoom().PictureAt(at - f.Picker.Image1->pos()); };
    // The picture pixel (1000, 700) under the pointer stays under it.
    const QPoint pointer(300, 200);
    QCOMPARE(under(pointer), QPoint(1000, 700));
    wheel(-120, zoomKey, pointer);
    QCOMPARE(f.Picker.Zoom().Step(), 1);
    QCOMPARE(f.Picker.Image1->pos(), QPoint(-200, -150));
    QCOMPARE(under(pointer), QPoint(1001, 701));  // the centre of a 2 x 2 square
    // Half a notch does nothing until the other half comes.
    wheel(-60, zoomKey, pointer);
    QCOMPARE(f.Picker.Zoom().Step(), 1);
    wheel(-60, zoomKey, pointer);
    QVERIFY(f.Picker.Zoom().AtFit());
    // 600 x 450 fits the area: no scrolling, the picture at the top-left.
    QCOMPARE(f.Picker.Image1->size(), QSize(600, 450));
    QCOMPARE(f.Picker.Image1->pos(), QPoint(0, 0));
    const QPoint atFit = under(pointer);
    QCOMPARE(atFit, QPoint(1001, 668));
    // Two notches in: 1:1, with that pixel under the pointer.
    wheel(240, zoomKey, pointer);
    QCOMPARE(f.Picker.Zoom().Step(), 0);
    QCOMPARE(under(pointer), atFit);
    f.Dialogs.InputAnswers << QStringLiteral("P");
    ClickAt(f.Picker.Image1, Qt::LeftButton, pointer - f.Picker.Image1->pos());
    QCOMPARE(MemoText(f.Memo), QStringLiteral("P:1001,668\n"));
    // With Shift the wheel scrolls.
    const QPoint before = f.Picker.Image1->pos();
    wheel(-120, Qt::ShiftModifier, pointer);
    QCOMPARE(f.Picker.Zoom().Step(), 0);
    QVERIFY(f.Picker.Image1->pos().y() < before.y());
}

void PickerTest::KeysZoomAboutTheCentre()
{
    TZoomFixture f;
    f.Open();
    f.Show();
    QCursor::setPos(0, 0);  // away from the picker
    f.Picker.ScrollBox1->horizontalScrollBar()->setValue(850);
    f.Picker.ScrollBox1->verticalScrollBar()->setValue(650);
    const QPoint centre = f.Picker.ScrollBox1->viewport()->rect().center();
    const QPoint under = f.Picker.Zoom().PictureAt(centre - f.Picker.Image1->pos());
    QTest::keyClick(&f.Picker, Qt::Key_Minus);
    QCOMPARE(f.Picker.Zoom().Step(), 1);
    const QPoint after = f.Picker.Zoom().PictureAt(centre - f.Picker.Image1->pos());
    QVERIFY2((after - under).manhattanLength() <= 2,
             qPrintable(QStringLiteral("%1,%2 -> %3,%4").arg(under.x()).arg(under.y()).arg(after.x()).arg(after.y())));
    // The arrow keys still move by 100 screen pixels.
    const QPoint place = f.Picker.Image1->pos();
    QTest::keyClick(&f.Picker, Qt::Key_Left);
    QCOMPARE(f.Picker.Image1->pos(), place + QPoint(100, 0));
}

void PickerTest::FitFollowsTheWindow()
{
    TZoomFixture f;
    f.Open();
    f.Show();
    f.ZoomTo(3);
    QCOMPARE(f.Picker.Image1->size(), QSize(267, 200));
    const int frame = 2 * f.Picker.ScrollBox1->frameWidth();
    f.Picker.resize(600 + frame, 600 + frame);
    QTRY_COMPARE(f.Picker.Image1->size(), QSize(600, 450));
    QVERIFY(f.Picker.Zoom().AtFit());
    // 1:2 is now fit's neighbour, 1:4 is gone.
    QTest::keyClick(&f.Picker, Qt::Key_Plus);
    QCOMPARE(f.Picker.Image1->size(), QSize(1000, 750));
}

void PickerTest::HeldPixelsStayBounded()
{
    const TZoomedPictureLimits limits = SmallLimits();
    TZoomFixture f(limits);
    f.Open();
    // Far less than the 9 MB picture: the cache and the reduced copies.
    const std::size_t bound = limits.CacheBytes + 2 * std::size_t(limits.ReducedSide) * limits.ReducedSide * 3;
    for (int step : {0, 1, 2, 3, 0}) {
        f.ZoomTo(step);
        const QImage shown = f.Shown();  // every block of the view
        QVERIFY2(f.Picker.PictureBytes() <= bound,
                 qPrintable(QStringLiteral("step %1: %2 bytes").arg(step).arg(f.Picker.PictureBytes())));
        QCOMPARE(shown.pixelColor(shown.width() - 1, shown.height() - 1), kQuarters[1][1]);
    }
    QCOMPARE(f.Shown().pixelColor(0, 0), kQuarters[0][0]);
}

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
        QCOMPARE(f.Picker.PictureSize(), QSize(0, 0));
        QCOMPARE(f.Picker.Image1->size(), QSize(0, 0));
    }
    try {
        f.Picker.ShowPoints(f.Dir.filePath(QStringLiteral("missing.emf")), &f.Memo);
        QFAIL("opened a missing metafile");
    } catch (const std::exception& e) {
        QVERIFY2(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Cannot open file")), e.what());
    }
}

void PickerTest::CancelledReadingOpensNothing()
{
    TPickerFixture f;
    f.Dialogs.CancelProgressAt = 1;
    QVERIFY(!f.Picker.ShowPoints(f.Path, &f.Memo));
    QCOMPARE(f.Dialogs.ProgressTexts, QStringList{QStringLiteral("Reading grey.bmp")});
    QCOMPARE(f.Picker.PictureSize(), QSize());
    f.Dialogs.CancelProgressAt = -1;
    QVERIFY(f.Picker.ShowPoints(f.Path, &f.Memo));
    QVERIFY(f.Dialogs.ProgressSteps >= 2);
}

void PickerTest::PictureChangedWhileOpenIsReported()
{
    TZoomFixture f;
    f.Open();
    f.Show();
    // Rewritten shorter: the rows not read yet are gone.
    WriteBmp24(f.Path, 2000, 10, kGrey);
    f.Picker.ScrollBox1->verticalScrollBar()->setValue(1000);
    f.Picker.Image1->repaint();
    QTRY_VERIFY(!f.Picker.isVisible());
    QCOMPARE(f.Dialogs.Errors.size(), 1);
    QVERIFY2(f.Dialogs.Errors[0].contains(QStringLiteral("changed")), qPrintable(f.Dialogs.Errors[0]));
}

namespace {

// A press at `from`, moves in steps to `to`, a release there: a drag as the
// mouse makes it, in the widget's pixels.
void DragOn(QWidget* widget, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, buttons, modifiers);
        QApplication::sendEvent(widget, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    const QPoint origin = widget->pos();
    for (int i = 1; i <= 4; ++i) {
        // The widget moves as the view pans: the pointer stays on the screen's path.
        const QPoint at = from + (to - from) * i / 4 - (widget->pos() - origin);
        send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
    }
    send(QEvent::MouseButtonRelease, to - (widget->pos() - origin), Qt::LeftButton, Qt::NoButton);
}

}  // namespace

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
    f.Dialogs.InputAnswers << QStringLiteral("P");
    const QPoint before = f.Picker.Image1->pos();
    DragOn(f.Picker.Image1, QPoint(100, 100), QPoint(100, 100) + move);
    QCOMPARE(f.Dialogs.InputCalls.size(), adds ? 1 : 0);
    QCOMPARE(MemoText(f.Memo), adds ? QStringLiteral("P:100,100\n") : QString());
    if (!adds)
        QCOMPARE(f.Picker.Image1->pos(), before + move);
}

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
    QCOMPARE(MemoText(f.Memo), QStringLiteral("A:50,50\n\nB:250,130\nC:300,200"));
    QCOMPARE(f.Picker.Marks()[2].X, 250);  // [1] is the empty line's, at the corner
    // Delete with the pointer over a mark removes it and its line.
    QMouseEvent hover(QEvent::MouseMove, QPointF(50, 50), QPointF(f.Picker.Image1->mapToGlobal(QPoint(50, 50))),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(f.Picker.Image1, &hover);
    QTest::keyClick(&f.Picker, Qt::Key_Delete);
    QCOMPARE(MemoText(f.Memo), QStringLiteral("\nB:250,130\nC:300,200"));
    // The later marks follow their lines: C is still found and moved.
    DragOn(f.Picker.Image1, QPoint(300, 200), QPoint(310, 210));
    QCOMPARE(MemoText(f.Memo), QStringLiteral("\nB:250,130\nC:310,210"));
    // The picture shows the marks where they are now.
    QCOMPARE(f.Picker.Marks().size(), std::size_t(3));
    QVERIFY(f.At(50, 50) == kGrey);
    QVERIFY(f.At(310, 210) != kGrey);
    // A mark added then deleted with the key: the last added goes.
    f.Dialogs.InputAnswers << QStringLiteral("D");
    ClickAt(f.Picker.Image1, Qt::LeftButton, QPoint(100, 250));
    QCOMPARE(MemoText(f.Memo), QStringLiteral("\nB:250,130\nC:310,210\nD:100,250\n"));
    QMouseEvent away(QEvent::MouseMove, QPointF(390, 10), QPointF(f.Picker.Image1->mapToGlobal(QPoint(390, 10))),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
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
    QCOMPARE(crop, QRect(20, 10, 101, 71));
    QVERIFY(MemoText(f.Memo).isEmpty());
    QVERIFY(f.Dialogs.InputCalls.isEmpty());
    // In the main window it becomes the crop field's text.
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.Edit1->setText(f.Path);
    form.Form2().resize(500, 400);
    dialogs.OnModal = [](QDialog& picker) {
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        DragOn(static_cast<TForm2&>(picker).Image1, QPoint(10, 20), QPoint(73, 84), Qt::ShiftModifier);
    };
    QTest::mouseClick(form.Button5, Qt::LeftButton);
    QCOMPARE(form.Edit5->text(), QStringLiteral("10,20,64,65"));
    // Opened again from the main window: that crop is framed, and the other
    // list is drawn.
    AppendMemoLine(*form.MemoW, QStringLiteral("W:300,200"));
    form.PageControl1->setCurrentIndex(1);
    dialogs.OnModal = [](QDialog& picker) {
        auto& form2 = static_cast<TForm2&>(picker);
        QCOMPARE(form2.Crop(), QRect(10, 20, 64, 65));
        QVERIFY(form2.ListLine->text().startsWith(QStringLiteral("A click adds to: Points")));
        QCOMPARE(form2.Image1->grab().toImage().pixelColor(300, 200), TForm2::kWaymarkColour);
    };
    QTest::mouseClick(form.Button5, Qt::LeftButton);
}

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
    WriteBmp24(f.Path, 200, 100, kGrey);
    QVERIFY(f.Picker.ShowPoints(f.Path, &f.Memo));
    QCOMPARE(f.Dialogs.ProgressTexts.size(), 2);
    QCOMPARE(f.Picker.PictureSize(), QSize(200, 100));
}

void PickerTest::StatusLineShowsZoomAndPixel()
{
    TZoomFixture f;
    f.Open();
    f.Show();
    QVERIFY2(f.Picker.StatusLine->text().startsWith(QStringLiteral("1:1")), qPrintable(f.Picker.StatusLine->text()));
    QMouseEvent hover(QEvent::MouseMove, QPointF(12, 34), QPointF(f.Picker.Image1->mapToGlobal(QPoint(12, 34))),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(f.Picker.Image1, &hover);
    QVERIFY2(f.Picker.StatusLine->text().startsWith(QStringLiteral("1:1   X 12, Y 34")),
             qPrintable(f.Picker.StatusLine->text()));
    // F: the whole picture; 1: back to 1:1.
    QTest::keyClick(&f.Picker, Qt::Key_F);
    QVERIFY(f.Picker.Zoom().AtFit());
    QVERIFY2(f.Picker.StatusLine->text().startsWith(QStringLiteral("fit (1:7.5)")), qPrintable(f.Picker.StatusLine->text()));
    QTest::keyClick(&f.Picker, Qt::Key_1);
    QCOMPARE(f.Picker.Zoom().Step(), 0);
    QCOMPARE(f.Picker.Image1->size(), QSize(2000, 1500));
    QTest::keyClick(&f.Picker, Qt::Key_Plus);
    QVERIFY2(f.Picker.StatusLine->text().startsWith(QStringLiteral("2:1")), qPrintable(f.Picker.StatusLine->text()));
}


void PickerTest::OpensAtFit_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("shown");
    // The area is 300 x 200.
    QTest::newRow("6000 x 4000") << QSize(6000, 4000) << QSize(300, 200);
    QTest::newRow("tall strip") << QSize(100, 4000) << QSize(5, 200);
    QTest::newRow("smaller than the area: 1:1") << QSize(200, 100) << QSize(200, 100);
}

void PickerTest::OpensAtFit()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, shown);
    TZoomFixture f;
    WriteBmp24(f.Path, picture.width(), picture.height(), kGrey);
    QVERIFY(f.Picker.ShowPoints(f.Path, &f.Memo));
    f.Show();
    QCOMPARE(f.Picker.Zoom().Step(), f.Picker.Zoom().FitStep());
    QCOMPARE(f.Picker.Image1->size(), shown);
    QCOMPARE(f.Picker.Image1->pos(), QPoint(0, 0));
    // Another picture opens at fit again, wherever the last one was left.
    QTest::keyClick(&f.Picker, Qt::Key_1);
    const QString other = f.Dir.filePath(QStringLiteral("other.bmp"));
    WriteBmp24(other, picture.width(), picture.height(), kGrey);
    QVERIFY(f.Picker.ShowPoints(other, &f.Memo));
    QCOMPARE(f.Picker.Zoom().Step(), f.Picker.Zoom().FitStep());
    QCOMPARE(f.Picker.Image1->pos(), QPoint(0, 0));
}

void PickerTest::BothListsDrawnInTheirColours_data()
{
    QTest::addColumn<bool>("waymarksShown");
    QTest::newRow("Waymarks on show") << true;
    QTest::newRow("Points on show") << false;
}

void PickerTest::BothListsDrawnInTheirColours()
{
    QFETCH(bool, waymarksShown);
    TPickerFixture f;
    QPlainTextEdit waymarks;
    QPlainTextEdit points;
    QLineEdit crop;
    SetMemoText(waymarks, QStringLiteral("Gate:50,50\n"));
    SetMemoText(points, QStringLiteral("Well:200,150\n"));
    f.Picker.SetLists(&waymarks, &points, &crop);
    QVERIFY(f.Picker.ShowPoints(f.Path, waymarksShown ? &waymarks : &points));
    // Each list in its own colour, whichever is on show.
    QCOMPARE(f.At(50, 50), TForm2::kWaymarkColour);
    QCOMPARE(f.At(200, 150), TForm2::kPointColour);
    QVERIFY(TForm2::kWaymarkColour != TForm2::kPointColour);
    const QString list = waymarksShown ? QStringLiteral("Waymarks") : QStringLiteral("Points");
    QVERIFY2(f.Picker.ListLine->text().startsWith(QStringLiteral("A click adds to: ") + list),
             qPrintable(f.Picker.ListLine->text()));
    // A click adds to that list only; the other list's mark is not taken.
    f.Dialogs.InputAnswers << QStringLiteral("New");
    ClickAt(f.Picker.Image1, Qt::LeftButton, QPoint(300, 100));
    QCOMPARE(MemoText(waymarks), waymarksShown ? QStringLiteral("Gate:50,50\nNew:300,100\n") : QStringLiteral("Gate:50,50\n"));
    QCOMPARE(MemoText(points), waymarksShown ? QStringLiteral("Well:200,150\n") : QStringLiteral("Well:200,150\nNew:300,100\n"));
    QCOMPARE(f.At(300, 100), waymarksShown ? TForm2::kWaymarkColour : TForm2::kPointColour);
    QCOMPARE(f.Picker.Marks().size(), std::size_t(2));
}

namespace {

// Yellow pixels of the crop's dashed frame along row `y` from x0 to x1.
int FramePixels(const QImage& shown, int y, int x0, int x1)
{
    int count = 0;
    for (int x = x0; x <= x1; ++x)
        count += shown.pixelColor(x, y) == QColor(255, 255, 0);
    return count;
}

}  // namespace

void PickerTest::CropShownAfterReleaseAndOnReopening()
{
    TPickerFixture f;
    f.Picker.resize(500, 400);
    QPlainTextEdit waymarks;
    QPlainTextEdit points;
    QLineEdit crop;
    f.Picker.SetLists(&waymarks, &points, &crop);
    f.Picker.SetCropHandler([&crop](QRect r) {
        crop.setText(QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
    });
    QVERIFY(f.Picker.ShowPoints(f.Path, &waymarks));
    f.Picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.Picker));
    QCOMPARE(FramePixels(f.Shown(), 10, 0, 399) + FramePixels(f.Shown(), 9, 0, 399), 0);
    DragOn(f.Picker.Image1, QPoint(20, 10), QPoint(220, 110), Qt::ShiftModifier);
    QCOMPARE(f.Picker.Crop(), QRect(20, 10, 201, 101));
    // Released, the frame stays: its top edge on rows 9-10, its bottom on
    // 110-111, nothing inside it.
    const QImage after = f.Shown();
    QVERIFY(FramePixels(after, 9, 20, 220) + FramePixels(after, 10, 20, 220) > 50);
    QVERIFY(FramePixels(after, 110, 20, 220) + FramePixels(after, 111, 20, 220) > 50);
    QCOMPARE(after.pixelColor(120, 60), kGrey);
    f.Picker.hide();
    // Opened again with that crop set: shown at once, before any drag.
    QVERIFY(f.Picker.ShowPoints(f.Path, &waymarks));
    f.Picker.show();
    QCOMPARE(f.Picker.Crop(), QRect(20, 10, 201, 101));
    const QImage reopened = f.Shown();
    QVERIFY(FramePixels(reopened, 9, 20, 220) + FramePixels(reopened, 10, 20, 220) > 50);
    // A crop emptied or not valid shows none.
    for (const QString& text : {QString(), QStringLiteral("20,10,0,5"), QStringLiteral("nonsense")}) {
        crop.setText(text);
        QVERIFY(f.Picker.ShowPoints(f.Path, &waymarks));
        QCOMPARE(f.Picker.Crop(), QRect());
        QCOMPARE(FramePixels(f.Shown(), 9, 20, 220) + FramePixels(f.Shown(), 10, 20, 220), 0);
    }
}

void PickerTest::UndoAndRedoRestoreTheList_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("redoKey");
    QTest::addColumn<int>("redoModifiers");
    QTest::addColumn<QString>("after");
    const QString shiftZ = QStringLiteral("Ctrl+Shift+Z");
    for (const bool y : {false, true}) {
        const int key = y ? Qt::Key_Y : Qt::Key_Z;
        const int modifiers = y ? int(Qt::ControlModifier) : int(Qt::ControlModifier | Qt::ShiftModifier);
        const char* redo = y ? ", redo Ctrl+Y" : ", redo Ctrl+Shift+Z";
        QTest::addRow("add%s", redo) << "add" << key << modifiers << "A\u00a0a:50,50\n\nB:200,100\nC:300,200\nD:100,250\n";
        QTest::addRow("move%s", redo) << "move" << key << modifiers << "A\u00a0a:50,50\n\nB:250,130\nC:300,200";
        QTest::addRow("delete key%s", redo) << "delete key" << key << modifiers << "\nB:200,100\nC:300,200";
        QTest::addRow("delete from the menu%s", redo) << "delete menu" << key << modifiers
                                                      << "A\u00a0a:50,50\n\nB:200,100\n";
    }
}

void PickerTest::UndoAndRedoRestoreTheList()
{
    QFETCH(QString, edit);
    QFETCH(int, redoKey);
    QFETCH(int, redoModifiers);
    QFETCH(QString, after);
    TPickerFixture f;
    f.Picker.resize(500, 400);
    // A no-break space and no break at the end: restored as they were, not
    // tidied.
    const QString before = QStringLiteral("A\u00a0a:50,50\n\nB:200,100\nC:300,200");
    SetMemoText(f.Memo, before);
    QVERIFY(f.Picker.ShowPoints(f.Path, &f.Memo));
    f.Picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.Picker));
    QVERIFY(!f.Picker.CanUndo());
    if (edit == QLatin1String("add")) {
        f.Dialogs.InputAnswers << QStringLiteral("D");
        ClickAt(f.Picker.Image1, Qt::LeftButton, QPoint(100, 250));
    } else if (edit == QLatin1String("move")) {
        DragOn(f.Picker.Image1, QPoint(201, 101), QPoint(251, 131));
    } else if (edit == QLatin1String("delete key")) {
        QMouseEvent hover(QEvent::MouseMove, QPointF(50, 50), QPointF(f.Picker.Image1->mapToGlobal(QPoint(50, 50))),
                          Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(f.Picker.Image1, &hover);
        QTest::keyClick(&f.Picker, Qt::Key_Delete);
    } else {
        f.Picker.DeleteMark(3);  // what the mark's menu calls
    }
    QCOMPARE(MemoText(f.Memo), after);
    const std::size_t marks = f.Picker.Marks().size();
    const QImage edited = f.Shown();
    QTest::keyClick(&f.Picker, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(MemoText(f.Memo), before);
    QCOMPARE(f.Picker.Marks().size(), std::size_t(4));
    QCOMPARE(f.Picker.Marks()[2].X, 200);
    QVERIFY(f.At(200, 100) != kGrey);
    QVERIFY(!f.Picker.CanUndo());
    // Nothing more to undo: the list stays.
    QTest::keyClick(&f.Picker, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(MemoText(f.Memo), before);
    QTest::keyClick(&f.Picker, static_cast<Qt::Key>(redoKey), static_cast<Qt::KeyboardModifiers>(redoModifiers));
    QCOMPARE(MemoText(f.Memo), after);
    QCOMPARE(f.Picker.Marks().size(), marks);
    QCOMPARE(f.Shown(), edited);
    QVERIFY(!f.Picker.CanRedo());
    // The marks follow the restored lines: a mark moved after a redo changes
    // its own line.
    QTest::keyClick(&f.Picker, Qt::Key_Z, Qt::ControlModifier);
    DragOn(f.Picker.Image1, QPoint(300, 200), QPoint(310, 210));
    QCOMPARE(MemoText(f.Memo), QStringLiteral("A\u00a0a:50,50\n\nB:200,100\nC:310,210"));
    QVERIFY(!f.Picker.CanRedo());  // a new edit ends what could be redone
}

void PickerTest::UndoneEditsGoWhenThePickerOpensAgain()
{
    TPickerFixture f;
    QPlainTextEdit waymarks;
    QPlainTextEdit points;
    f.Picker.SetLists(&waymarks, &points, nullptr);
    QVERIFY(f.Picker.ShowPoints(f.Path, &waymarks));
    f.Dialogs.InputAnswers << QStringLiteral("W");
    ClickAt(f.Picker.Image1, Qt::LeftButton, QPoint(30, 40));
    QVERIFY(f.Picker.CanUndo());
    // Undo on the other list must not write the first list's text into it.
    QVERIFY(f.Picker.ShowPoints(f.Path, &points));
    QVERIFY(!f.Picker.CanUndo());
    f.Picker.Undo();
    QCOMPARE(MemoText(points), QString());
    QCOMPARE(MemoText(waymarks), QStringLiteral("W:30,40\n"));
    // Nor, opened again on the same list, undo a line typed in between.
    f.Dialogs.InputAnswers << QStringLiteral("P");
    ClickAt(f.Picker.Image1, Qt::LeftButton, QPoint(30, 40));
    AppendMemoLine(points, QStringLiteral("Typed:1,2"));
    QVERIFY(f.Picker.ShowPoints(f.Path, &points));
    QTest::keyClick(&f.Picker, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(MemoText(points), QStringLiteral("P:30,40\nTyped:1,2\n"));
}

QTEST_MAIN(PickerTest)
#include "picker_test.moc"

// The point picker on the offscreen platform: loading, marks, clicks, keys.
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "ui/picker.h"
#include "support/fake_dialogs.h"
#include "support/ui_support.h"
#include "ui/memo.h"

namespace {

const QColor kRed(255, 0, 0);
const QColor kGrey(128, 128, 128);
const QColor kLime(0, 255, 0);

// A picker on a grey picture of 400 x 300 pixels.
struct TPickerFixture {
    QTemporaryDir Dir;
    TFakeDialogs Dialogs;
    TForm2 Picker{Dialogs};
    QPlainTextEdit Memo;
    QString Path = Dir.filePath(QStringLiteral("grey.bmp"));

    TPickerFixture() { WriteBmp24(Path, 400, 300, kGrey); }
    QColor At(int x, int y) const { return Picker.Picture().pixelColor(x, y); }
    // Pixels of the picture that are no longer grey.
    int Marked() const
    {
        int count = 0;
        const QImage& picture = Picker.Picture();
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x)
                count += picture.pixelColor(x, y) != kGrey;
        }
        return count;
    }
    // Where the viewport shows the picture's top-left corner.
    QPoint ImagePlace() const { return Picker.Image1->pos(); }
};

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
    void TitleWithColonFailsTheNextOpening();
    void ArrowKeysMoveThePictureWithoutBounds();
    void EscapeDoesNotClose();
    void PngAndJpegAreShown();
    void LoadFailuresNameTheCause();
    void ViewIsKeptBetweenOpenings();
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
    QCOMPARE(f.Picker.Picture().size(), QSize(400, 300));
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
    QTest::newRow("empty title") << int(Qt::LeftButton) << QPoint(7, 9) << "" << ":7,9";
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
    QCOMPARE(f.Dialogs.InputCalls[0].Prompt, QString());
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

void PickerTest::TitleWithColonFailsTheNextOpening()
{
    TPickerFixture f;
    f.Picker.ShowPoints(f.Path, &f.Memo);
    f.Dialogs.InputAnswers << QStringLiteral("a:b");
    ClickAt(f.Picker.Image1, Qt::LeftButton, QPoint(10, 20));
    QCOMPARE(MemoText(f.Memo), QStringLiteral("a:b:10,20\n"));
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

void PickerTest::EscapeDoesNotClose()
{
    TPickerFixture f;
    f.Picker.ShowPoints(f.Path, &f.Memo);
    f.Picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.Picker));
    QTest::keyClick(&f.Picker, Qt::Key_Escape);
    QTest::keyClick(&f.Picker, Qt::Key_Return);
    QVERIFY(f.Picker.isVisible());
    f.Picker.close();
    QVERIFY(!f.Picker.isVisible());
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
    QCOMPARE(f.Picker.Picture().size(), QSize(64, 48));
    QCOMPARE(f.At(60, 5), QColor(0, 0, 255));
    QCOMPARE(f.At(20, 20), kRed);

    f.Picker.ShowPoints(TestData(QStringLiteral("bluemarble-world-2700x1350.jpg")), &f.Memo);
    QCOMPARE(f.Picker.Picture().size(), QSize(2700, 1350));
    QCOMPARE(f.At(20, 20), kRed);
}

void PickerTest::LoadFailuresNameTheCause()
{
    TPickerFixture f;
    const struct {
        QString Path;
        QString Start;
    } cases[] = {
        {f.Dir.filePath(QStringLiteral("map.gif")), QStringLiteral("Unknown picture file extension (.gif)")},
        {QString(), QStringLiteral("Unknown picture file extension (.)")},
        {f.Dir.filePath(QStringLiteral("noext")), QStringLiteral("Unknown picture file extension (.)")},
        {f.Dir.filePath(QStringLiteral("missing.bmp")), QStringLiteral("Cannot open file \"%1").arg(f.Dir.path())},
        {f.Dir.filePath(QStringLiteral("text.bmp")), QStringLiteral("Bitmap image is not valid")},
        {f.Dir.filePath(QStringLiteral("text.png")), QStringLiteral("PNG image is not valid")},
        {f.Dir.filePath(QStringLiteral("text.jpg")), QStringLiteral("JPEG image is not valid")},
    };
    for (const char* name : {"text.bmp", "text.png", "text.jpg"})
        WriteBytes(f.Dir.filePath(QString::fromLatin1(name)), QByteArray("no picture at all, just some text"));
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
    f.Picker.ScrollBox1->verticalScrollBar()->setValue(500);
    QTest::keyClick(&f.Picker, Qt::Key_Left);
    QCOMPARE(f.ImagePlace(), QPoint(100, -500));
    f.Picker.hide();
    f.Picker.ShowPoints(f.Path, &f.Memo);
    f.Picker.show();
    QCOMPARE(f.ImagePlace(), QPoint(100, -500));
}

QTEST_MAIN(PickerTest)
#include "picker_test.moc"

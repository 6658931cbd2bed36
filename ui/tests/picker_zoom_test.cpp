// The point picker's zoom on the offscreen platform: steps, the pixel under
// a click, the wheel and keys, the status line, opening at fit.
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QWheelEvent>

#include "support/fake_dialogs.h"
#include "support/picker_fixtures.h"
#include "support/ui_support.h"
#include "ui/memo.h"
#include "ui/picker.h"

// Drives the point picker with keys, wheel and mouse events and compares the result with sizes,
// places and pixels worked out by hand. Each test builds its own TZoomFixture, opens a picture,
// sets a step and then reads back Zoom(), the size and place of Image1, the drawn pixels, the memo
// or the status line. Steps count outwards from 0 at 1:1 to FitStep(), and negative steps magnify.
// Unless a test writes another picture or resizes the window, it works with 2000 x 1500 pixels in
// an area of 300 x 200, so the steps are 1:1, 1:2, 1:4 and fit at 2/15.
class PickerZoomTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with the one of the same name ending in _data: that one fills a table
    // first, then the test runs once for each row of it.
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
    void StatusLineShowsZoomAndPixel();
    void OpensAtFit_data();
    void OpensAtFit();
};

// Each list holds the expected size of Image1 from 1:1 outwards, and its last entry is fit.
// Halvings are listed only while they stay larger than fit, and sizes are rounded: 2000 x 1500
// fits 300 x 200 at 2/15, which gives 266.67 x 200, shown as 267 x 200.
void PickerZoomTest::ZoomStepsRunFromOneToOneToFit_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QList<QSize>>("steps");
    QTest::newRow("larger than the area")
        << QSize(2000, 1500) << QList<QSize>{{2000, 1500}, {1000, 750}, {500, 375}, {267, 200}};
    // Fit is exactly 1:2 here, so the two share one step and the list has two entries, not three.
    QTest::newRow("fit exactly 1:2") << QSize(600, 400) << QList<QSize>{{600, 400}, {300, 200}};
    // Fit is 300/1199, a little over 0.25, so 1:4 would be smaller than fit and is no step. The
    // heights round up from 5 and 2.5 to 5 and 3.
    QTest::newRow("just over 1:4") << QSize(1199, 10) << QList<QSize>{{1199, 10}, {600, 5}, {300, 3}};
    QTest::newRow("one pixel wider than the area") << QSize(301, 100) << QList<QSize>{{301, 100}, {300, 100}};
    // A picture that fits at 1:1 is not enlarged to fill the area, so 1:1 and fit are the same
    // step 0.
    QTest::newRow("smaller than the area") << QSize(200, 100) << QList<QSize>{{200, 100}};
    QTest::newRow("one pixel") << QSize(1, 1) << QList<QSize>{{1, 1}};
}

void PickerZoomTest::ZoomStepsRunFromOneToOneToFit()
{
    QFETCH(QSize, picture);
    QFETCH(QList<QSize>, steps);
    TZoomFixture f;
    // Replaces the picture at the fixture's path, so it has to come before Open().
    WriteBmp24(f.Path, picture.width(), picture.height(), kGrey);
    f.Open();
    f.Show();
    QCOMPARE(f.Picker.Zoom().FitStep(), steps.size() - 1);
    QCOMPARE(f.Picker.Image1->size(), steps[0]);
    // Out to fit and one press past it, then in to 1:1.
    for (qsizetype i = 1; i <= steps.size(); ++i) {
        QTest::keyClick(&f.Picker, Qt::Key_Minus);
        // The index stops at the last entry, so the final press, made at fit already, must leave
        // the size as it is. With a single entry even the first press changes nothing.
        QCOMPARE(f.Picker.Image1->size(), steps[std::min(i, steps.size() - 1)]);
    }
    QCOMPARE(f.Picker.Zoom().Step(), f.Picker.Zoom().FitStep());
    for (qsizetype i = steps.size() - 2; i >= 0; --i) {
        // Takes Key_Plus for odd i and Key_Equal for even i, so that both keys are shown to zoom
        // in. With four steps the presses are Equal, Plus, Equal.
        QTest::keyClick(&f.Picker, i % 2 ? Qt::Key_Plus : Qt::Key_Equal);
        QCOMPARE(f.Picker.Image1->size(), steps[i]);
    }
    QCOMPARE(f.Picker.Zoom().Step(), 0);
    QCOMPARE(f.Picker.Zoom().Scale(), 1.0);
    // Past 1:1: 2:1 and 4:1 for precise picking, and no further.
    for (const int times : {2, 4, 4}) {
        QTest::keyClick(&f.Picker, Qt::Key_Plus);
        // Measured from the 1:1 size: 2000 x 1500 grows to 4000 x 3000, then 8000 x 6000, and the
        // third press must leave it there.
        QCOMPARE(f.Picker.Image1->size(), steps[0] * times);
        QCOMPARE(f.Picker.Zoom().Scale(), double(times));
    }
    QCOMPARE(f.Picker.Zoom().Step(), TPickerZoom::kFinestStep);
}

// The expected pixel is the one under the centre of the shown pixel: add 0.5, divide by the scale
// and cut off the fraction. At 2:1 the shown x of 21 gives 21.5 / 2 = 10.75, so 10.
void PickerZoomTest::ClickGivesThePixelUnderThePointer_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QString>("line");
    // Magnified, every picture pixel is a square of shown ones.
    QTest::newRow("2:1") << -1 << QPoint(21, 40) << "P:10,20";
    QTest::newRow("1:1") << 0 << QPoint(10, 20) << "P:10,20";
    QTest::newRow("1:1 last pixel") << 0 << QPoint(1999, 1499) << "P:1999,1499";
    // (10 + 0.5) * 2 = 21 and (20 + 0.5) * 2 = 41.
    QTest::newRow("1:2") << 1 << QPoint(10, 20) << "P:21,41";
    // A shown pixel covers 4 x 4 picture pixels: the click names the one
    // under its centre.
    QTest::newRow("1:4") << 2 << QPoint(10, 20) << "P:42,82";
    QTest::newRow("1:4 first pixel") << 2 << QPoint(0, 0) << "P:2,2";
    // 499.5 * 4 = 1998 and 374.5 * 4 = 1498: even the last shown pixel names one inside the
    // picture.
    QTest::newRow("1:4 last pixel") << 2 << QPoint(499, 374) << "P:1998,1498";
    // 7.5 picture pixels a shown one.
    QTest::newRow("fit") << 3 << QPoint(100, 50) << "P:753,378";
    // 0.5 * 7.5 = 3.75, cut to 3. In the row above, 100.5 * 7.5 = 753.75 gives 753, while a scale
    // taken from the rounded width, 2000 / 267, would give 752.
    QTest::newRow("fit first pixel") << 3 << QPoint(0, 0) << "P:3,3";
    QTest::newRow("fit last pixel") << 3 << QPoint(266, 199) << "P:1998,1496";
}

void PickerZoomTest::ClickGivesThePixelUnderThePointer()
{
    QFETCH(int, step);
    QFETCH(QPoint, at);
    QFETCH(QString, line);
    TZoomFixture f;
    f.Open();
    f.ZoomTo(step);
    QCOMPARE(f.Picker.Zoom().Step(), step);
    // The answer has to be queued before the click, because the click is what asks for the point's
    // name. It then stands before the colon in the memo line.
    f.Dialogs.InputAnswers << QStringLiteral("P");
    ClickAt(f.Picker.Image1, Qt::LeftButton, at);
    QCOMPARE(MemoText(f.Memo), line + QLatin1Char('\n'));
    // The new mark is centred on the pixel clicked.
    QCOMPARE(f.Shown().pixelColor(at), kRed);
}

void PickerZoomTest::EveryZoomShowsThePicture_data()
{
    QTest::addColumn<bool>("small");
    QTest::newRow("reduced copy at 1:4") << false;
    QTest::newRow("reduced copy at 1:8, small cache") << true;
}

void PickerZoomTest::EveryZoomShowsThePicture()
{
    QFETCH(bool, small);
    TZoomFixture f(small ? SmallLimits() : TZoomedPictureLimits{});
    f.Open();
    // Indexed by step. The last one is fit, 200 / 1500 = 2/15, which is smaller than 300 / 2000
    // and so decides.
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
                    // Cutting off the fraction keeps the point inside the shown picture: at fit
                    // 1995 becomes 266 and 1495 becomes 199, the last column and row of 267 x 200.
                    const QPoint at(int(p.x() * scales[step]), int(p.y() * scales[step]));
                    // kQuarters is indexed by row first, then by column.
                    QVERIFY2(shown.pixelColor(at) == kQuarters[qy][qx],
                             qPrintable(QStringLiteral("step %1 at %2,%3").arg(step).arg(at.x()).arg(at.y())));
                }
            }
        }
    }
}

// The mark sits in the middle of the bottom right quarter, which is white, so the cross and its
// title stand out from one plain colour at each step.
void PickerZoomTest::MarksKeepTheirSizeAtEveryZoom()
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
        // Straight above the centre there is no line, since the arms are diagonal, and at (-8, -8)
        // the arm has already ended. Both would turn red if the cross grew with the picture.
        QCOMPARE(shown.pixelColor(c + QPoint(0, -5)), QColor(255, 255, 255));
        QCOMPARE(shown.pixelColor(c + QPoint(-8, -8)), QColor(255, 255, 255));
        // The title, in letters of the same size.
        int title = 0;
        // Looks at a box of 35 x 16 screen pixels below and to the right of the centre, cut at the
        // picture's edge. It has the same size at each step because the letters do not scale.
        for (int y = c.y() + 5; y < c.y() + 21 && y < shown.height(); ++y) {
            for (int x = c.x() + 5; x < c.x() + 40 && x < shown.width(); ++x)
                title += shown.pixelColor(x, y).red() > 200 && shown.pixelColor(x, y).blue() < 100;
        }
        // The tip of one arm, c + (5, 5), lies in this box too, so a count just above zero would
        // not prove that the title was drawn.
        QVERIFY2(title > 20, qPrintable(QStringLiteral("step %1: %2 pixels").arg(step).arg(title)));
    }
    // The loop ended at fit, where 1500 * 2/15 = 200 and 1125 * 2/15 = 150.
    QCOMPARE(f.Picker.Zoom().ShownAt(1500, 1125), QPoint(200, 150));
}

void PickerZoomTest::WheelZoomsAboutThePointer_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::newRow("wheel") << int(Qt::NoModifier);
    QTest::newRow("Ctrl+wheel") << int(Qt::ControlModifier);
}

void PickerZoomTest::WheelZoomsAboutThePointer()
{
    QFETCH(int, modifiers);
    // The table carries the modifiers as a plain int, so they are turned back into Qt's flags
    // here.
    const auto zoomKey = static_cast<Qt::KeyboardModifiers>(modifiers);
    TZoomFixture f;
    f.Open();
    // An area of 700 x 450: the steps are 1:1, 1:2 and fit at 0.3.
    f.Picker.resize(f.Picker.size() + QSize(700, 450) - f.Picker.ScrollBox1->maximumViewportSize());
    // Fit is the smaller of 700 / 2000 = 0.35 and 450 / 1500 = 0.3. As 1:4 is below 0.3, fit is
    // step 2 in this test.
    f.Show();
    f.Picker.ScrollBox1->horizontalScrollBar()->setValue(700);
    f.Picker.ScrollBox1->verticalScrollBar()->setValue(500);
    // Image1 lies at minus the scroll values, and the positions below rely on that.
    QCOMPARE(f.Picker.Image1->pos(), QPoint(-700, -500));
    auto wheel = [&f](int delta, Qt::KeyboardModifiers modifiers, QPoint at) {
        // Over the picture, as from the desktop: only such an event passes on
        // to the scroll box when the picture ignores it.
        QWidget* image = f.Picker.Image1;
        // The pointer is given in the viewport's coordinates and the event needs the picture's:
        // (300, 200) with the picture at (-700, -500) becomes (1000, 700).
        const QPoint local = at - image->pos();
        // The delta goes in as the angle delta, where 120 is one notch of a common wheel. The
        // pixel delta is left empty.
        QWheelEvent event(local, image->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&event);
        qApp->notify(image, &event);  // sendEvent would make it not spontaneous
    };
    // Takes a viewport point to the picture pixel shown there, at whatever step and scroll
    // position hold at the time of the call.
    auto under = [&f](QPoint at) { return f.Picker.Zoom().PictureAt(at - f.Picker.Image1->pos()); };
    // The picture pixel (1000, 700) under the pointer stays under it.
    const QPoint pointer(300, 200);
    QCOMPARE(under(pointer), QPoint(1000, 700));
    wheel(-120, zoomKey, pointer);
    QCOMPARE(f.Picker.Zoom().Step(), 1);
    // At 1:2 pixel (1000, 700) is shown at (500, 350). To keep it at (300, 200) the picture has to
    // start at (-200, -150).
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
    // With the picture fixed at (0, 0) the pointer can't keep its old pixel: 300.5 / 0.3 gives
    // 1001, but 200.5 / 0.3 gives 668 instead of 701.
    QCOMPARE(atFit, QPoint(1001, 668));
    // Two notches in: 1:1, with that pixel under the pointer.
    wheel(240, zoomKey, pointer);
    QCOMPARE(f.Picker.Zoom().Step(), 0);
    // Both notches arrive in one event, yet the pixel must be the one noted at fit, not one
    // rounded again at 1:2 on the way.
    QCOMPARE(under(pointer), atFit);
    f.Dialogs.InputAnswers << QStringLiteral("P");
    ClickAt(f.Picker.Image1, Qt::LeftButton, pointer - f.Picker.Image1->pos());
    QCOMPARE(MemoText(f.Memo), QStringLiteral("P:1001,668\n"));
    // With Shift the wheel scrolls.
    const QPoint before = f.Picker.Image1->pos();
    wheel(-120, Qt::ShiftModifier, pointer);
    QCOMPARE(f.Picker.Zoom().Step(), 0);
    // Scrolling down moves the picture up, so its y gets smaller while the step stays at 0.
    QVERIFY(f.Picker.Image1->pos().y() < before.y());
}

void PickerZoomTest::KeysZoomAboutTheCentre()
{
    TZoomFixture f;
    f.Open();
    f.Show();
    QCursor::setPos(0, 0);  // away from the picker
    // Scrolled to near the middle of the picture, so that after zooming out there is still room on
    // each side to keep the centre and to move by 100.
    f.Picker.ScrollBox1->horizontalScrollBar()->setValue(850);
    f.Picker.ScrollBox1->verticalScrollBar()->setValue(650);
    const QPoint centre = f.Picker.ScrollBox1->viewport()->rect().center();
    const QPoint under = f.Picker.Zoom().PictureAt(centre - f.Picker.Image1->pos());
    QTest::keyClick(&f.Picker, Qt::Key_Minus);
    QCOMPARE(f.Picker.Zoom().Step(), 1);
    const QPoint after = f.Picker.Zoom().PictureAt(centre - f.Picker.Image1->pos());
    // At 1:2 a shown pixel names the one under its centre, which can lie one further in x and in
    // y, as 1000,700 becomes 1001,701. That is a distance of 2.
    QVERIFY2((after - under).manhattanLength() <= 2,
             qPrintable(QStringLiteral("%1,%2 -> %3,%4").arg(under.x()).arg(under.y()).arg(after.x()).arg(after.y())));
    // The arrow keys still move by 100 screen pixels.
    const QPoint place = f.Picker.Image1->pos();
    QTest::keyClick(&f.Picker, Qt::Key_Left);
    // Left moves the view to the left, so the picture itself moves right and its x grows.
    QCOMPARE(f.Picker.Image1->pos(), place + QPoint(100, 0));
}

void PickerZoomTest::FitFollowsTheWindow()
{
    TZoomFixture f;
    f.Open();
    f.Show();
    f.ZoomTo(3);
    QCOMPARE(f.Picker.Image1->size(), QSize(267, 200));
    // The frame takes its width on both sides, so it is added to the wanted area.
    const int frame = 2 * f.Picker.ScrollBox1->frameWidth();
    f.Picker.resize(600 + frame, 600 + frame);
    // Waits for the new layout to arrive through the event loop. The width decides the fit: 600 /
    // 2000 = 0.3, which makes the height 450.
    QTRY_COMPARE(f.Picker.Image1->size(), QSize(600, 450));
    QVERIFY(f.Picker.Zoom().AtFit());
    // 1:2 is now fit's neighbour, 1:4 is gone.
    QTest::keyClick(&f.Picker, Qt::Key_Plus);
    QCOMPARE(f.Picker.Image1->size(), QSize(1000, 750));
}

void PickerZoomTest::HeldPixelsStayBounded()
{
    const TZoomedPictureLimits limits = SmallLimits();
    TZoomFixture f(limits);
    // The limits have to be handed to the fixture before this, since the picture is opened under
    // them.
    f.Open();
    // Far less than the 9 MB picture: the cache and the reduced copies.
    const std::size_t bound = limits.CacheBytes + 2 * std::size_t(limits.ReducedSide) * limits.ReducedSide * 3;
    // Goes back to 1:1 at the end, so blocks are read again after the other steps have used the
    // cache.
    for (int step : {0, 1, 2, 3, 0}) {
        f.ZoomTo(step);
        const QImage shown = f.Shown();  // every block of the view
        QVERIFY2(f.Picker.PictureBytes() <= bound,
                 qPrintable(QStringLiteral("step %1: %2 bytes").arg(step).arg(f.Picker.PictureBytes())));
        // The last pixel must have its quarter's colour, so staying within the bound may not cost
        // any part of the picture.
        QCOMPARE(shown.pixelColor(shown.width() - 1, shown.height() - 1), kQuarters[1][1]);
    }
    QCOMPARE(f.Shown().pixelColor(0, 0), kQuarters[0][0]);
}


void PickerZoomTest::StatusLineShowsZoomAndPixel()
{
    TZoomFixture f;
    f.Open();
    f.Show();
    // Only the start is compared, as the line may go on after the zoom.
    QVERIFY2(f.Picker.StatusLine->text().startsWith(QStringLiteral("1:1")), qPrintable(f.Picker.StatusLine->text()));
    QMouseEvent hover(QEvent::MouseMove, QPointF(12, 34), QPointF(f.Picker.Image1->mapToGlobal(QPoint(12, 34))),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // Sent straight to the picture, so no real cursor is needed. At 1:1 the place in the widget is
    // the picture pixel itself.
    QApplication::sendEvent(f.Picker.Image1, &hover);
    QVERIFY2(f.Picker.StatusLine->text().startsWith(QStringLiteral("1:1   X 12, Y 34")),
             qPrintable(f.Picker.StatusLine->text()));
    // F: the whole picture; 1: back to 1:1.
    QTest::keyClick(&f.Picker, Qt::Key_F);
    QVERIFY(f.Picker.Zoom().AtFit());
    // The ratio is the picture against the shown one: 1500 / 200 = 7.5.
    QVERIFY2(f.Picker.StatusLine->text().startsWith(QStringLiteral("fit (1:7.5)")), qPrintable(f.Picker.StatusLine->text()));
    QTest::keyClick(&f.Picker, Qt::Key_1);
    QCOMPARE(f.Picker.Zoom().Step(), 0);
    QCOMPARE(f.Picker.Image1->size(), QSize(2000, 1500));
    QTest::keyClick(&f.Picker, Qt::Key_Plus);
    QVERIFY2(f.Picker.StatusLine->text().startsWith(QStringLiteral("2:1")), qPrintable(f.Picker.StatusLine->text()));
}


void PickerZoomTest::OpensAtFit_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("shown");
    // The area is 300 x 200.
    QTest::newRow("6000 x 4000") << QSize(6000, 4000) << QSize(300, 200);
    // The height decides: 200 / 4000 = 1/20, so the width of 100 becomes 5.
    QTest::newRow("tall strip") << QSize(100, 4000) << QSize(5, 200);
    QTest::newRow("smaller than the area: 1:1") << QSize(200, 100) << QSize(200, 100);
}

void PickerZoomTest::OpensAtFit()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, shown);
    TZoomFixture f;
    WriteBmp24(f.Path, picture.width(), picture.height(), kGrey);
    // Calls ShowPoints directly: after the fixture's Open() the other tests start from 1:1, and
    // here the step the picker chooses by itself is what counts.
    QVERIFY(f.Picker.ShowPoints(f.Path, &f.Memo));
    f.Show();
    QCOMPARE(f.Picker.Zoom().Step(), f.Picker.Zoom().FitStep());
    QCOMPARE(f.Picker.Image1->size(), shown);
    QCOMPARE(f.Picker.Image1->pos(), QPoint(0, 0));
    // Another picture opens at fit again, wherever the last one was left.
    QTest::keyClick(&f.Picker, Qt::Key_1);
    // A second file, so that the first picture stays as it was. The key press before it leaves the
    // picker at 1:1, which differs from fit for the two large pictures.
    const QString other = f.Dir.filePath(QStringLiteral("other.bmp"));
    WriteBmp24(other, picture.width(), picture.height(), kGrey);
    QVERIFY(f.Picker.ShowPoints(other, &f.Memo));
    QCOMPARE(f.Picker.Zoom().Step(), f.Picker.Zoom().FitStep());
    QCOMPARE(f.Picker.Image1->pos(), QPoint(0, 0));
}


// Makes the main() that runs the slots. The moc file after it is needed because the Q_OBJECT class
// is declared in a .cpp file.
QTEST_MAIN(PickerZoomTest)
#include "picker_zoom_test.moc"

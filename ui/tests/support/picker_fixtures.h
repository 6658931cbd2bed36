#pragma once
// Fixtures of the picker's window tests: pictures in a picker, and a drag.
#include <QApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include "support/fake_dialogs.h"
#include "support/ui_support.h"
#include "ui/picker.h"

inline const QColor kRed(255, 0, 0);
inline const QColor kGrey(128, 128, 128);
inline const QColor kLime(0, 255, 0);

// 1:1 with the picture's top-left corner at the viewport's.
inline void AtOneToOne(TForm2& picker)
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
inline const QColor kQuarters[2][2] = {{QColor(0, 0, 255), QColor(255, 255, 0)}, {QColor(0, 128, 128), QColor(255, 255, 255)}};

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
inline TZoomedPictureLimits SmallLimits()
{
    TZoomedPictureLimits limits;
    limits.BlockSide = 64;
    limits.CacheBytes = 256 << 10;
    limits.ReducedSide = 256;
    limits.BandBytes = 64 << 10;
    return limits;
}



// A press at `from`, moves in steps to `to`, a release there: a drag as the
// mouse makes it, in the widget's pixels.
inline void DragOn(QWidget* widget, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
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


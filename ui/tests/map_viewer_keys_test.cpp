// The map viewer's keys on the offscreen platform: the picker's zoom keys,
// the wheel about the pointer, every control reached with Tab.
#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QTemporaryDir>
#include <QTest>

#include "support/fake_dialogs.h"
#include "support/ui_support.h"
#include "support/viewer_fixtures.h"
#include "ui/map_viewer.h"
#include "ui/picker.h"

class MapViewerKeysTest : public QObject {
    Q_OBJECT
private slots:
    // Every test starts from the viewer's first start: no switch remembered.
    void init() { QSettings().clear(); }
    void KeysZoomAsInThePicker_data();
    void KeysZoomAsInThePicker();
    void WheelZoomsAboutThePointer_data();
    void WheelZoomsAboutThePointer();
    void ControlsReachedWithTab();
};

void MapViewerKeysTest::KeysZoomAsInThePicker_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("step");
    // From 1:1; the steps are 4:1, 2:1, 1:1, 1:2 and fit (2).
    QTest::newRow("F: fit") << int(Qt::Key_F) << 2;
    QTest::newRow("0: fit") << int(Qt::Key_0) << 2;
    QTest::newRow("+: in") << int(Qt::Key_Plus) << -1;
    QTest::newRow("=: in") << int(Qt::Key_Equal) << -1;
    QTest::newRow("-: out") << int(Qt::Key_Minus) << 1;
    QTest::newRow("1: 1:1") << int(Qt::Key_1) << 0;
}

void MapViewerKeysTest::KeysZoomAsInThePicker()
{
    QFETCH(int, key);
    QFETCH(int, step);
    TViewerFixture f;
    f.Open();
    // The same key moves the picker the same way.
    TFakeDialogs dialogs;
    TForm2 picker(dialogs);
    QPlainTextEdit memo;
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("p.bmp"));
    WriteBmp24(picture, 2000, 1500, QColor(128, 128, 128));
    QVERIFY(picker.ShowPoints(picture, &memo));
    for (const bool focusOnBox : {false, true}) {
        f.Viewer.ZoomToStep(key == Qt::Key_1 ? 2 : 0);
        // With a switch focused the key still reaches the view.
        QWidget* target = focusOnBox ? static_cast<QWidget*>(f.Viewer.GridBox) : &f.Viewer;
        QTest::keyClick(target, static_cast<Qt::Key>(key));
        QCOMPARE(f.Viewer.Zoom().Step(), step);
        QCOMPARE(f.Viewer.Zoom().AtFit(), step == 2);
        QCOMPARE(f.Viewer.GridBox->isChecked(), false);
        picker.ZoomBy(picker.Zoom().Step() - (key == Qt::Key_1 ? picker.Zoom().FitStep() : 0), QPoint(0, 0));
        QTest::keyClick(&picker, static_cast<Qt::Key>(key));
        QCOMPARE(picker.Zoom().AtFit(), step == 2);
        if (step != 2)
            QCOMPARE(picker.Zoom().Step(), step);
    }
}

void MapViewerKeysTest::WheelZoomsAboutThePointer_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::newRow("wheel") << int(Qt::NoModifier);
    QTest::newRow("Ctrl+wheel") << int(Qt::ControlModifier);
}

void MapViewerKeysTest::WheelZoomsAboutThePointer()
{
    QFETCH(int, modifiers);
    TViewerFixture f;
    f.Open();
    f.Viewer.ZoomToStep(1);
    auto wheel = [&f](int delta, Qt::KeyboardModifiers keys, QPoint at) {
        // Spontaneous, as from the desktop: only such an event passes on from
        // the map to the scroll box.
        QWheelEvent event(at, f.Viewer.Image->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, keys,
                          Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&event);
        qApp->notify(f.Viewer.Image, &event);
    };
    // The map point under the pointer, in its pixels.
    auto under = [&f](QPoint at) { return f.Viewer.Zoom().PictureAtF(QPointF(at) + QPointF(0.5, 0.5) - QPointF(f.Viewer.Corner())); };
    const QPoint pointer(90, 40);
    const QPointF before = under(pointer);
    for (const int step : {0, -1, -2}) {
        wheel(120, static_cast<Qt::KeyboardModifiers>(modifiers), pointer);
        QCOMPARE(f.Viewer.Zoom().Step(), step);
        const QPointF after = under(pointer);
        // Within the pixel shown under the pointer. Only the height scrolls
        // (the map is 320 pixels wide in a view of 600): the width stays put
        // as far as the scroll bar reaches.
        QVERIFY2(std::abs(after.y() - before.y()) <= 1.0,
                 qPrintable(QStringLiteral("%1,%2 -> %3,%4").arg(before.x()).arg(before.y()).arg(after.x()).arg(after.y())));
    }
    wheel(-240, static_cast<Qt::KeyboardModifiers>(modifiers), pointer);
    QCOMPARE(f.Viewer.Zoom().Step(), 0);
    // With Shift the wheel scrolls and leaves the zoom.
    f.Viewer.ScrollBox->PlaceChild(QPoint(-100, -100));
    const QPoint corner = f.Viewer.Corner();
    wheel(-120, Qt::ShiftModifier, pointer);
    QCOMPARE(f.Viewer.Zoom().Step(), 0);
    QVERIFY(f.Viewer.Corner() != corner);
}

void MapViewerKeysTest::ControlsReachedWithTab()
{
    TViewerFixture f;
    f.Open();
    f.Viewer.ZoomToStep(0);  // every button enabled
    f.Viewer.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.Viewer));
    f.Viewer.setFocus();
    QList<QWidget*> reached;
    for (int i = 0; i < 12; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << QApplication::focusWidget();
    }
    for (QWidget* w : std::initializer_list<QWidget*>{f.Viewer.FitButton, f.Viewer.OneButton, f.Viewer.OutButton,
                                                      f.Viewer.InButton, f.Viewer.GridBox, f.Viewer.FormatsBox,
                                                      f.Viewer.PlacesBox})
        QVERIFY2(reached.contains(w), qPrintable(w->objectName() + QStringLiteral(" ") +
                                                 static_cast<QAbstractButton*>(w)->text()));
    // In that order, after the view itself.
    QCOMPARE(reached.indexOf(f.Viewer.FitButton) < reached.indexOf(f.Viewer.GridBox), true);
    // The focus shows, and Space works the control that has it.
    f.Viewer.setFocus();
    const QImage unfocused = f.Viewer.GridBox->grab().toImage();
    f.Viewer.GridBox->setFocus(Qt::TabFocusReason);
    QVERIFY(f.Viewer.GridBox->hasFocus());
    QVERIFY(f.Viewer.GridBox->grab().toImage() != unfocused);
    QTest::keyClick(f.Viewer.GridBox, Qt::Key_Space);
    QVERIFY(f.Viewer.GridBox->isChecked());
    QVERIFY(f.Viewer.Overlays() & kOverlayGrid);
    // The arrow keys still move the map, not the focus.
    f.Viewer.ScrollBox->PlaceChild(QPoint(0, 0));
    QTest::keyClick(f.Viewer.GridBox, Qt::Key_Down);
    QCOMPARE(f.Viewer.Corner(), QPoint(0, -100));
    QVERIFY(f.Viewer.GridBox->hasFocus());
    f.Viewer.FitButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.Viewer.FitButton, Qt::Key_Space);
    QVERIFY(f.Viewer.Zoom().AtFit());
    // A click on a control leaves the keys with the view.
    f.Viewer.setFocus();
    QTest::mouseClick(f.Viewer.OneButton, Qt::LeftButton);
    QVERIFY(!f.Viewer.OneButton->hasFocus());
    QCOMPARE(f.Viewer.Zoom().Step(), 0);
    // Each switch has its letter: Alt+G, Alt+N, Alt+P.
    for (const auto& [key, box] : {std::pair{Qt::Key_G, f.Viewer.GridBox}, std::pair{Qt::Key_N, f.Viewer.FormatsBox},
                                   std::pair{Qt::Key_P, f.Viewer.PlacesBox}}) {
        const bool before = box->isChecked();
        QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
        QTRY_COMPARE(box->isChecked(), !before);  // a click shown first
        QCOMPARE(f.Viewer.Zoom().Step(), 0);
    }
}

QTEST_MAIN(MapViewerKeysTest)
#include "map_viewer_keys_test.moc"

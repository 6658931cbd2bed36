// The point picker's marks on the offscreen platform: both lists in their
// colours, the crop's frame, undo and redo.
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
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

class PickerMarksTest : public QObject {
    Q_OBJECT
private slots:
    void BothListsDrawnInTheirColours_data();
    void BothListsDrawnInTheirColours();
    void CropShownAfterReleaseAndOnReopening();
    void UndoAndRedoRestoreTheList_data();
    void UndoAndRedoRestoreTheList();
    void UndoneEditsGoWhenThePickerOpensAgain();
};

void PickerMarksTest::BothListsDrawnInTheirColours_data()
{
    QTest::addColumn<bool>("waymarksShown");
    QTest::newRow("Waymarks on show") << true;
    QTest::newRow("Points on show") << false;
}

void PickerMarksTest::BothListsDrawnInTheirColours()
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

void PickerMarksTest::CropShownAfterReleaseAndOnReopening()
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

void PickerMarksTest::UndoAndRedoRestoreTheList_data()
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

void PickerMarksTest::UndoAndRedoRestoreTheList()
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

void PickerMarksTest::UndoneEditsGoWhenThePickerOpensAgain()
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


QTEST_MAIN(PickerMarksTest)
#include "picker_marks_test.moc"

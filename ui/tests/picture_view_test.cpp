// The picture view the picker and the map viewer share, the picker's title
// box with its code pages, its Tab chain and its place on a small screen.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "support/fake_dialogs.h"
#include "support/ui_support.h"
#include "ui/map_viewer.h"
#include "ui/memo.h"
#include "ui/picker.h"
#include "ui/picture_view.h"
#include "ui/title_prompt.h"

namespace {

const QColor kGrey(128, 128, 128);

// A picker on a grey picture of 2000 x 1500 pixels.
struct TPickerFixture {
    QTemporaryDir Dir;
    TFakeDialogs Dialogs;
    TForm2 Picker{Dialogs};
    QPlainTextEdit Memo;
    QString Path = Dir.filePath(QStringLiteral("grey.bmp"));

    TPickerFixture() { WriteBmp24(Path, 2000, 1500, kGrey); }
    void Show()
    {
        QVERIFY(Picker.ShowPoints(Path, &Memo));
        Picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Picker));
    }
};

// The widgets Tab reaches from the window, once round.
QList<QWidget*> TabChain(QWidget& window)
{
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        return {};
    window.setFocus();
    QList<QWidget*> reached;
    for (int i = 0; i < 12; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (reached.contains(now))
            break;
        reached << now;
    }
    return reached;
}

}  // namespace

class PictureViewTest : public QObject {
    Q_OBJECT
private slots:
    void KeysAndButtonsStepTheZoom_data();
    void KeysAndButtonsStepTheZoom();
    void StatusLineSaysZoomPixelAndTail();
    void ArrowsMoveThePictureFromAFocusedButton();
    void PickerControlsReachedWithTab();
    void PickerFitsTheScreen_data();
    void PickerFitsTheScreen();
    void TitleBoxOffersTheCodePages_data();
    void TitleBoxOffersTheCodePages();
    void TitleBoxOpensBesideThePlace_data();
    void TitleBoxOpensBesideThePlace();
};

void PictureViewTest::KeysAndButtonsStepTheZoom_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("step");
    // A picture of 2000 x 1500 in 300 x 200: 4:1, 2:1, 1:1, 1:2, 1:4, fit (3).
    QTest::newRow("F") << 0 << int(Qt::Key_F) << "Fit" << 3;
    QTest::newRow("1") << 3 << int(Qt::Key_1) << "1:1" << 0;
    QTest::newRow("+") << 0 << int(Qt::Key_Plus) << "+" << -1;
    QTest::newRow("-") << 0 << int(Qt::Key_Minus) << "−" << 1;
    QTest::newRow("+ at the finest") << -2 << int(Qt::Key_Plus) << "+" << -2;
    QTest::newRow("- at fit") << 3 << int(Qt::Key_Minus) << "−" << 3;
}

void PictureViewTest::KeysAndButtonsStepTheZoom()
{
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(QString, button);
    QFETCH(int, step);
    auto view = std::make_unique<TPictureView>();
    auto* content = new QWidget;
    view->SetContent(content, false);
    for (int i = 0; i < 2; ++i) {
        view->layout()->invalidate();
        view->layout()->activate();
        view->resize(view->size() + QSize(300, 200) - view->ScrollBox->maximumViewportSize());
    }
    view->SetPicture(QSize(2000, 1500));
    QCOMPARE(view->ScrollBox->maximumViewportSize(), QSize(300, 200));
    QVERIFY(view->Zoom().AtFit());
    for (const bool byButton : {false, true}) {
        view->ZoomToStep(from);
        QCOMPARE(view->Zoom().Step(), from);
        if (byButton) {
            QPushButton* pressed = nullptr;
            for (QPushButton* b : {view->FitButton, view->OneButton, view->OutButton, view->InButton})
                pressed = b->text() == button ? b : pressed;
            QVERIFY(pressed);
            // A step past either end is not offered.
            if (step == from) {
                QVERIFY(!pressed->isEnabled());
                continue;
            }
            QTest::mouseClick(pressed, Qt::LeftButton);
        } else {
            QTest::keyClick(view.get(), static_cast<Qt::Key>(key));
        }
        QCOMPARE(view->Zoom().Step(), step);
        QCOMPARE(content->size(), view->Zoom().Shown());
    }
}

void PictureViewTest::StatusLineSaysZoomPixelAndTail()
{
    TPictureView view;
    view.SetContent(new QWidget, true);
    view.resize(700, 500);
    QCOMPARE(view.StatusLine->text(), QString());  // nothing to show yet
    QVERIFY(!view.FitButton->isEnabled());
    view.SetPicture(QSize(100, 50));
    view.SetStatusTail([](std::optional<QPoint> pixel) {
        return pixel ? QStringLiteral("tile %1").arg(pixel->x() / 10) : QStringLiteral("off");
    });
    QCOMPARE(view.StatusLine->text(), QStringLiteral("1:1   off"));
    view.SetPointer(QPoint(42, 7));
    QCOMPARE(view.StatusLine->text(), QStringLiteral("1:1   X 42, Y 7   tile 4"));
    QTest::keyClick(&view, Qt::Key_Plus);
    QCOMPARE(view.StatusLine->text(), QStringLiteral("2:1   X 42, Y 7   tile 4"));
    view.SetPicture(QSize(7000, 100));
    QVERIFY2(view.StatusLine->text().startsWith(QStringLiteral("fit (1:")), qPrintable(view.StatusLine->text()));
}

void PictureViewTest::ArrowsMoveThePictureFromAFocusedButton()
{
    TPickerFixture f;
    f.Show();
    QTest::keyClick(&f.Picker, Qt::Key_1);
    f.Picker.ScrollBox1->PlaceChild(QPoint(0, 0));
    f.Picker.View->InButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.Picker.View->InButton, Qt::Key_Right);
    QCOMPARE(f.Picker.Image1->pos(), QPoint(-100, 0));
    QVERIFY(f.Picker.View->InButton->hasFocus());
    // Keys the button does not use go on to the view.
    QTest::keyClick(f.Picker.View->InButton, Qt::Key_F);
    QVERIFY(f.Picker.Zoom().AtFit());
}

void PictureViewTest::PickerControlsReachedWithTab()
{
    TPickerFixture f;
    f.Show();
    QTest::keyClick(&f.Picker, Qt::Key_1);  // every button enabled
    const QList<QWidget*> reached = TabChain(f.Picker);
    QList<QWidget*> buttons{f.Picker.View->FitButton, f.Picker.View->OneButton, f.Picker.View->OutButton,
                            f.Picker.View->InButton};
    for (QWidget* w : buttons)
        QVERIFY2(reached.contains(w), qPrintable(static_cast<QPushButton*>(w)->text()));
    for (int i = 1; i < buttons.size(); ++i)
        QVERIFY(reached.indexOf(buttons[i - 1]) < reached.indexOf(buttons[i]));
    // Space works the button that has the focus; the keys stay with the view.
    f.Picker.View->FitButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.Picker.View->FitButton, Qt::Key_Space);
    QVERIFY(f.Picker.Zoom().AtFit());
    f.Picker.View->OneButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.Picker.View->OneButton, Qt::Key_Space);
    QCOMPARE(f.Picker.Zoom().Step(), 0);
    // Enter works the focused button; with the focus on the window it adds
    // a place without the mouse, in the picture.
    QTest::keyClick(f.Picker.View->OneButton, Qt::Key_Minus);
    QTest::keyClick(f.Picker.View->OneButton, Qt::Key_Return);
    QCOMPARE(f.Picker.Zoom().Step(), 0);
    QCOMPARE(f.Dialogs.InputCalls.size(), 0);
    f.Picker.setFocus();
    f.Dialogs.InputAnswers << QStringLiteral("Keyed");
    QTest::keyClick(&f.Picker, Qt::Key_Return);
    QCOMPARE(f.Dialogs.InputCalls.size(), 1);
    const QStringList lines = MemoText(f.Memo).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QString title;
    int x = -1;
    int y = -1;
    TForm2::ParsePoint(lines[0], title, x, y);
    QCOMPARE(title, QStringLiteral("Keyed"));
    QVERIFY(x >= 0 && x < 2000 && y >= 0 && y < 1500);
    QCOMPARE(f.Picker.Marks().size(), std::size_t(1));
    f.Picker.View->OneButton->setFocus(Qt::TabFocusReason);
    // Escape still closes the picker from a button.
    QTest::keyClick(f.Picker.View->OneButton, Qt::Key_Escape);
    QVERIFY(!f.Picker.isVisible());
}

void PictureViewTest::PickerFitsTheScreen_data()
{
    QTest::addColumn<QRect>("asked");
    QTest::newRow("the design") << QRect(192, 107, 688, 453);
    QTest::newRow("larger than the screen") << QRect(0, 0, 4000, 3000);
    QTest::newRow("off the right edge") << QRect(5000, 100, 600, 400);
    QTest::newRow("above the top") << QRect(10, -500, 600, 400);
}

void PictureViewTest::PickerFitsTheScreen()
{
    QFETCH(QRect, asked);
    TPickerFixture f;
    f.Picker.setGeometry(asked);
    f.Show();
    const QRect free = f.Picker.screen()->availableGeometry();
    QVERIFY2(free.contains(f.Picker.geometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(f.Picker.x())
                            .arg(f.Picker.y())
                            .arg(f.Picker.width())
                            .arg(f.Picker.height())));
    if (free.contains(asked.adjusted(-8, -30, 8, 8)))
        QCOMPARE(f.Picker.geometry(), asked);
    // A window of its own the user may resize, minimise and maximise.
    const Qt::WindowFlags flags = f.Picker.windowFlags();
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowMaximizeButtonHint);
    QVERIFY(f.Picker.minimumSizeHint().width() < 400);
    QVERIFY(f.Picker.maximumWidth() > 4000);
    // The map viewer likewise.
    TMapViewer viewer(f.Dialogs);
    viewer.setGeometry(asked);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QVERIFY(free.contains(viewer.geometry()));
}

void PictureViewTest::TitleBoxOffersTheCodePages_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("codePage");
    QTest::addColumn<bool>("taken");
    QTest::newRow("Western name in WINDOWS-1252") << "Église Saint-Pierre" << "WINDOWS-1252" << true;
    QTest::newRow("Western name in ISO-8859-15") << "Zürich HB" << "ISO-8859-15" << true;
    QTest::newRow("Cyrillic code page") << "Église" << "KOI8-R" << false;
    QTest::newRow("no such code page") << "Église" << "NO-SUCH-PAGE" << false;
}

void PictureViewTest::TitleBoxOffersTheCodePages()
{
    QFETCH(QString, title);
    QFETCH(QString, codePage);
    QFETCH(bool, taken);
    TPickerFixture f;
    // The main window's box: its code pages and its choice.
    QComboBox box;
    box.setEditable(true);
    box.addItems({QStringLiteral("WINDOWS-1251"), QStringLiteral("WINDOWS-1252"), QStringLiteral("ISO-8859-15"),
                  QStringLiteral("KOI8-R")});
    box.setCurrentText(QStringLiteral("WINDOWS-1251"));
    f.Picker.SetCodePageBox(&box);
    QSignalSpy chosen(&f.Picker, &TForm2::CodePageChosen);
    f.Show();
    // The title refused under the main window's code page, the code page
    // changed in the same box: what was typed is kept.
    f.Dialogs.InputAnswers << title << title << std::nullopt;
    f.Dialogs.CodePageAnswers << QStringLiteral("WINDOWS-1251") << codePage;
    QTest::mouseClick(f.Picker.Image1, Qt::LeftButton, {}, QPoint(30, 40));
    QVERIFY(f.Dialogs.TitleQueries.size() >= 2);
    const TTitleQuery& first = f.Dialogs.TitleQueries[0];
    QCOMPARE(first.CodePages, QStringList({QStringLiteral("WINDOWS-1251"), QStringLiteral("WINDOWS-1252"),
                                           QStringLiteral("ISO-8859-15"), QStringLiteral("KOI8-R")}));
    QCOMPARE(first.CodePage, QStringLiteral("WINDOWS-1251"));
    QVERIFY2(f.Dialogs.TitleQueries[1].Prompt.contains(QStringLiteral("choose another code page below")),
             qPrintable(f.Dialogs.TitleQueries[1].Prompt));
    const QPoint pixel = f.Picker.Zoom().PictureAt(QPointF(30, 40));
    if (taken) {
        QCOMPARE(f.Dialogs.TitleQueries.size(), 2);
        QCOMPARE(MemoText(f.Memo), QStringLiteral("%1:%2,%3\n").arg(title).arg(pixel.x()).arg(pixel.y()));
        QCOMPARE(QString::fromStdString(f.Picker.CodePage()), codePage);
        QCOMPARE(box.currentText(), codePage);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen[0][0].toString(), codePage);
    } else {
        // Asked again with the title and the code page as typed; the main
        // window's choice stays until a title is taken.
        QCOMPARE(f.Dialogs.TitleQueries.size(), 3);
        QCOMPARE(f.Dialogs.TitleQueries[2].Title, title);
        QCOMPARE(f.Dialogs.TitleQueries[2].CodePage, codePage);
        QCOMPARE(QString::fromStdString(f.Picker.CodePage()), QStringLiteral("WINDOWS-1251"));
        QCOMPARE(MemoText(f.Memo), QString());
        QCOMPARE(box.currentText(), QStringLiteral("WINDOWS-1251"));
        QCOMPARE(chosen.size(), 0);
    }
}

void PictureViewTest::TitleBoxOpensBesideThePlace_data()
{
    QTest::addColumn<QPoint>("fromCorner");  // the place, from the free area's top-left
    QTest::newRow("near the top-left") << QPoint(100, 80);
    QTest::newRow("middle") << QPoint(400, 300);
    QTest::newRow("near the bottom-right") << QPoint(-20, -20);
}

void PictureViewTest::TitleBoxOpensBesideThePlace()
{
    QFETCH(QPoint, fromCorner);
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint place(fromCorner.x() >= 0 ? free.left() + fromCorner.x() : free.right() + fromCorner.x(),
                       fromCorner.y() >= 0 ? free.top() + fromCorner.y() : free.bottom() + fromCorner.y());
    TTitleQuery query;
    query.Caption = QStringLiteral("Title of point");
    query.Prompt = QStringLiteral("X 10, Y 20\n\"Łódź\" has U+0141, which WINDOWS-1251 cannot hold; choose another "
                                  "code page below");
    query.Title = QStringLiteral("Łódź");
    query.MaxLength = 255;
    query.CodePages = QStringList{QStringLiteral("WINDOWS-1251"), QStringLiteral("WINDOWS-1250")};
    query.CodePage = QStringLiteral("WINDOWS-1250");
    query.Near = place;
    TTitlePrompt box(nullptr, query);
    // Inside the free area, beside the place and not over it.
    const QRect outer = QRect(box.pos(), box.size() + QSize(16, 38));
    QVERIFY(free.contains(outer));
    QVERIFY(!outer.contains(place));
    QVERIFY((outer.center() - place).manhattanLength() < 600);
    // The caption whole, the reason wrapped rather than cut.
    QVERIFY(box.width() >= box.fontMetrics().horizontalAdvance(query.Caption) + 100);
    QVERIFY(box.PromptLabel->wordWrap());
    QCOMPARE(box.PromptLabel->text(), query.Prompt);
    QCOMPARE(box.TitleEdit->text(), query.Title);
    QCOMPARE(box.CodePageBox->count(), 2);
    QCOMPARE(box.CodePageBox->currentText(), QStringLiteral("WINDOWS-1250"));
    // Another code page typed is taken as typed.
    box.CodePageBox->setCurrentText(QStringLiteral(" ISO-8859-2 "));
    box.TitleEdit->setText(QStringLiteral("Kraków"));
    TTitleQuery answer;
    box.Take(answer);
    QCOMPARE(answer.Title, QStringLiteral("Kraków"));
    QCOMPARE(answer.CodePage, QStringLiteral("ISO-8859-2"));
}

QTEST_MAIN(PictureViewTest)
#include "picture_view_test.moc"

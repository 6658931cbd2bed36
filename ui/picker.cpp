#include "ui/picker.h"

#include <QComboBox>
#include <QCursor>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "generation/crop.h"
#include "generation/tile_source.h"
#include "platform/codepage.h"
#include "points/pointlist.h"
#include "ui/dialogs.h"
#include "ui/fonts.h"
#include "ui/memo.h"
#include "ui/picker_picture.h"

namespace {

constexpr int kTitleMaxLength = 255;

}  // namespace

const QColor TForm2::kWaymarkColour(255, 0, 0);
const QColor TForm2::kPointColour(0, 70, 255);

TForm2::TForm2(TDialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                          Qt::WindowCloseButtonHint),
      FDialogs(dialogs)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("add points to map"));
    setFont(WindowFont());
    setFocusPolicy(Qt::StrongFocus);

    View = new TPictureView(this);
    ScrollBox1 = View->ScrollBox;
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    // Lime wherever the picture does not cover the area.
    QPalette colours = ScrollBox1->viewport()->palette();
    colours.setColor(QPalette::Window, QColor(0, 255, 0));
    ScrollBox1->viewport()->setPalette(colours);
    Image1 = new TPickerImage;
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->resize(0, 0);
    View->SetContent(Image1, false);
    View->SetStatusTail([](std::optional<QPoint>) {
        return QStringLiteral("drag: move   click or Enter: add   Shift+drag: crop   wheel: zoom   F: fit   1: 1:1"
                              "   Ctrl+Z: undo");
    });
    ListLine = new QLabel(this);
    ListLine->setObjectName(QStringLiteral("ListLine"));
    ListLine->setTextFormat(Qt::PlainText);
    ListLine->setContentsMargins(4, 1, 4, 1);
    ListLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    ListLine->setText(QStringLiteral("A click adds to: Waymarks"));
    StatusLine = View->StatusLine;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ListLine);
    layout->addWidget(View, 1);
    Image1->setMouseTracking(true);
    connect(Image1, &TPickerImage::MouseDown, this, &TForm2::Image1MouseDown);
    connect(Image1, &TPickerImage::Panned, View, &TPictureView::Pan);
    connect(Image1, &TPickerImage::MarkMoving, this, [this](int index, int x, int y) {
        if (index < 0 || index >= static_cast<int>(FMarks.size()))
            return;
        Image1->update(Image1->MarkBounds(FMarks[static_cast<std::size_t>(index)]));
        FMarks[static_cast<std::size_t>(index)].X = x;
        FMarks[static_cast<std::size_t>(index)].Y = y;
        Image1->update(Image1->MarkBounds(FMarks[static_cast<std::size_t>(index)]));
    });
    connect(Image1, &TPickerImage::MarkMoved, this, &TForm2::MoveMark);
    connect(Image1, &TPickerImage::MarkMenu, this, [this](int index, QPoint global) {
        FSelected = index;
        QMenu menu(this);
        QAction* remove = menu.addAction(QStringLiteral("Delete \"%1\"").arg(FMarks[static_cast<std::size_t>(index)].Title));
        if (menu.exec(global) == remove)
            DeleteMark(index);
    });
    connect(Image1, &TPickerImage::CropDrawn, this, [this](QRect r) {
        if (r.width() <= 0 || r.height() <= 0)
            return;
        FCrop = r;
        Image1->update();
        if (FCropHandler)
            FCropHandler(r);
    });
    connect(Image1, &TPickerImage::Hovered, this, [this](int x, int y) {
        FHover = QPoint(x, y);
        View->SetPointer(FHover);
    });
    connect(Image1, &TPickerImage::Failed, this, &TForm2::PictureFailed, Qt::QueuedConnection);

    // Outer 696 x 480 at 192,107 on a desktop whose frames take 8 x 27.
    resize(688, 453);
    move(192, 107);
}

TForm2::~TForm2() = default;

void TForm2::SetLists(QPlainTextEdit* waymarks, QPlainTextEdit* points, QLineEdit* crop)
{
    FWaymarks = waymarks;
    FPointList = points;
    FCropEdit = crop;
}

std::vector<TPickerMark> TForm2::ListMarks(const QPlainTextEdit& list)
{
    std::vector<TPickerMark> marks;
    const std::vector<std::string> lines = ListLines(MemoText(list).toStdString());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        QString title;
        int x = 0;
        int y = 0;
        ParsePoint(QString::fromStdString(lines[i]), title, x, y);
        marks.push_back({title, x, y, static_cast<int>(i)});
    }
    return marks;
}

bool TForm2::ShowPoints(const QString& path, QPlainTextEdit* points)
{
    // Undo reaches back to this opening only: the list may have been edited
    // in the main window since.
    FUndo.clear();
    FRedo.clear();
    Points = points;
    FMarks.clear();
    FOthers.clear();
    FSelected = -1;
    FFailed = false;
    // The same picture, unchanged since: its reduced copy and the place in it
    // are kept.
    const QFileInfo info(path);
    const bool same = FPicture && !path.isEmpty() && info.absoluteFilePath() == FPath && info.size() == FPathSize &&
                      info.lastModified() == FPathTime;
    if (!same) {
        Image1->SetView(nullptr, &View->Zoom(), &FMarks);
        FPicture.reset();  // the old picture's memory is free before the new one is read
        FPath.clear();
        const std::unique_ptr<TProgress> progress =
            FDialogs.StartProgress(parentWidget(), QStringLiteral("Reading %1").arg(QFileInfo(path).fileName()));
        // One pass: a picture read only in order is cached as its reduced copy
        // is made; a JPEG's reduced copy is decoded small.
        bool cancelled = false;
        std::unique_ptr<TZoomedPicture> picture = OpenPickerView(
            path, FLimits, [&progress](int done, int total) { return progress->Step(done, total); }, cancelled);
        if (cancelled)
            return false;
        FPicture = std::move(picture);
        FPath = info.absoluteFilePath();
        FPathSize = info.size();
        FPathTime = info.lastModified();
    }
    // Which list a click adds to; the other one is drawn in its own colour.
    const bool waymarks = Points != FPointList;
    QPlainTextEdit* other = waymarks ? FPointList : FWaymarks;
    const QString shown = waymarks ? QStringLiteral("Waymarks") : QStringLiteral("Points");
    ListLine->setText(other ? QStringLiteral("A click adds to: %1 (%2 marks); %3 (%4) are shown, not changed")
                                  .arg(shown, waymarks ? QStringLiteral("red") : QStringLiteral("blue"),
                                       waymarks ? QStringLiteral("Points") : QStringLiteral("Waymarks"),
                                       waymarks ? QStringLiteral("blue") : QStringLiteral("red"))
                            : QStringLiteral("A click adds to: %1").arg(shown));
    FCrop = QRect();
    if (FCropEdit && !FCropEdit->text().trimmed().isEmpty()) {
        try {
            const TCrop crop = ParseCrop(FCropEdit->text().trimmed().toStdString());
            FCrop = QRect(crop.X, crop.Y, crop.Width, crop.Height);
        } catch (const std::exception&) {
            // A crop the main window will refuse shows no frame.
        }
    }
    Image1->SetView(FPicture.get(), &View->Zoom(), &FMarks);
    Image1->SetDecor(&FOthers, waymarks ? kWaymarkColour : kPointColour, waymarks ? kPointColour : kWaymarkColour,
                     &FCrop);
    if (!same)
        View->SetPicture(FPicture->Size());
    FMarks = ListMarks(*Points);
    if (other) {
        // The other list is only drawn: a line that is no place is passed
        // over here and named when that list is shown or used.
        try {
            FOthers = ListMarks(*other);
        } catch (const std::exception&) {
            FOthers.clear();
        }
    }
    Image1->update();
    return true;
}

void TForm2::Remember()
{
    if (!Points)
        return;
    FUndo.push_back(MemoText(*Points));
    FRedo.clear();
}

void TForm2::Restore(std::vector<QString>& from, std::vector<QString>& to)
{
    if (!Points || from.empty())
        return;
    to.push_back(MemoText(*Points));
    SetMemoText(*Points, from.back());
    from.pop_back();
    FMarks = ListMarks(*Points);
    FSelected = -1;
    Image1->update();
}

void TForm2::Undo()
{
    Restore(FUndo, FRedo);
}

void TForm2::Redo()
{
    Restore(FRedo, FUndo);
}

void TForm2::MoveMark(int index, int x, int y)
{
    if (index < 0 || index >= static_cast<int>(FMarks.size()))
        return;
    TPickerMark& mark = FMarks[static_cast<std::size_t>(index)];
    Image1->update(Image1->MarkBounds(mark));
    mark.X = x;
    mark.Y = y;
    Image1->update(Image1->MarkBounds(mark));
    FSelected = index;
    if (Points && mark.Line >= 0) {
        Remember();
        ReplaceMemoLine(*Points, mark.Line, QString::fromStdString(FormatPoint(mark.Title.toStdString(), x, y)));
        // A drag back to where it began changes nothing to undo.
        if (MemoText(*Points) == FUndo.back())
            FUndo.pop_back();
    }
}

void TForm2::DeleteMark(int index)
{
    if (index < 0 || index >= static_cast<int>(FMarks.size()))
        return;
    const TPickerMark mark = FMarks[static_cast<std::size_t>(index)];
    Image1->update(Image1->MarkBounds(mark));
    FMarks.erase(FMarks.begin() + index);
    FSelected = -1;
    if (Points && mark.Line >= 0) {
        Remember();
        RemoveMemoLine(*Points, mark.Line);
        for (TPickerMark& m : FMarks) {
            if (m.Line > mark.Line)
                --m.Line;
        }
    }
    // Titles left out beside it may show now.
    Image1->update();
}

void TForm2::ParsePoint(const QString& line, QString& title, int& x, int& y)
{
    std::string text;
    ::ParsePoint(line.toStdString(), text, x, y);
    title = QString::fromStdString(text);
}

void TForm2::DrawPoint(const QString& title, int x, int y)
{
    FMarks.push_back({title, x, y});
    Image1->update(Image1->MarkBounds(FMarks.back()));
}

void TForm2::SetCodePageBox(QComboBox* box)
{
    FCodePageBox = box;
}

bool TForm2::AskTitle(int x, int y, QString& title)
{
    const QString where = QStringLiteral("X %1, Y %2").arg(x).arg(y);
    TTitleQuery query;
    query.Caption = QStringLiteral("Title of point");
    query.Prompt = where;
    query.MaxLength = kTitleMaxLength;
    if (FCodePageBox) {
        for (int i = 0; i < FCodePageBox->count(); ++i)
            query.CodePages << FCodePageBox->itemText(i);
        if (!FCodePageBox->currentText().trimmed().isEmpty())
            FCodePage = FCodePageBox->currentText().trimmed().toStdString();
    }
    query.CodePage = QString::fromStdString(FCodePage);
    query.Near = Image1->mapToGlobal(View->Zoom().ShownAt(x, y));
    for (;;) {
        if (!FDialogs.InputTitle(this, query))
            return false;
        // The title is checked against the code page chosen in the box; both
        // are taken only together.
        const QString chosen = query.CodePage.trimmed();
        const std::string codepage = chosen.isEmpty() ? FCodePage : chosen.toStdString();
        std::string fault;
        try {
            CheckCodePage(codepage);
        } catch (const std::exception& e) {
            fault = e.what();
        }
        // A place is listed and found by its title: an empty one is asked
        // again rather than written as ":X,Y".
        if (fault.empty())
            fault = query.Title.trimmed().isEmpty() ? std::string("A place needs a title")
                                                    : PointTitleFault(query.Title.toStdString(), codepage);
        if (fault.empty()) {
            if (codepage != FCodePage) {
                FCodePage = codepage;
                if (FCodePageBox)
                    FCodePageBox->setCurrentText(chosen);
                emit CodePageChosen(chosen);
            }
            break;
        }
        if (fault.find("code page") != std::string::npos)
            fault += "; choose another code page below";
        // Asked again with the reason, the refused title and code page ready
        // to be mended.
        query.Prompt = where + QLatin1Char('\n') + QString::fromStdString(fault);
    }
    title = query.Title;
    return true;
}

void TForm2::Image1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)
{
    QString title;
    if (!AskTitle(x, y, title))
        return;
    Remember();
    if (Points)
        AppendMemoLine(*Points, QString::fromStdString(FormatPoint(title.toStdString(), x, y)));
    DrawPoint(title, x, y);
    // The line appended is the memo's last but the empty one after its break.
    if (Points)
        FMarks.back().Line = Points->document()->blockCount() - 2;
    FSelected = static_cast<int>(FMarks.size()) - 1;
}

void TForm2::FormKeyDown(int key, Qt::KeyboardModifiers shift)
{
    if (shift & Qt::ControlModifier) {
        if (key == Qt::Key_Z && (shift & Qt::ShiftModifier))
            Redo();
        else if (key == Qt::Key_Z)
            Undo();
        else if (key == Qt::Key_Y)
            Redo();
        return;
    }
    if (View->HandleKey(key, shift))
        return;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Insert: {
        // Enter works the button that has the focus; else it adds a place, as
        // a click does, at the pointer or, with the pointer elsewhere, at the
        // middle of the view: places can be added without the mouse.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && key != Qt::Key_Insert) {
            button->click();
            break;
        }
        const QWidget* view = ScrollBox1->viewport();
        QPoint at = view->mapFromGlobal(QCursor::pos());
        if (!view->rect().contains(at))
            at = view->rect().center();
        const QPoint pixel = View->Zoom().PictureAt(QPointF(at - View->Corner()));
        Image1MouseDown(Qt::LeftButton, Qt::NoModifier, pixel.x(), pixel.y());
        break;
    }
    case Qt::Key_Delete:
    case Qt::Key_Backspace: {
        // The mark under the pointer, else the one last added or moved.
        const int under = FHover.x() >= 0 ? Image1->MarkAt(View->Zoom().ShownAt(FHover.x(), FHover.y())) : -1;
        DeleteMark(under >= 0 ? under : FSelected);
        break;
    }
    case Qt::Key_Escape:
        reject();
        break;
    default:
        break;
    }
}

void TForm2::keyPressEvent(QKeyEvent* event)
{
    FormKeyDown(event->key(), event->modifiers());
    // Not consumed; Escape has closed the window above, and QDialog's own
    // keys (Enter) do nothing here.
    event->ignore();
}

void TForm2::showEvent(QShowEvent* event)
{
    FitWindowToScreen(*this);
    QDialog::showEvent(event);
}

void TForm2::PictureFailed(const QString& message)
{
    if (FFailed || !isVisible())
        return;
    FFailed = true;
    FDialogs.ShowError(this, message);
    reject();
}

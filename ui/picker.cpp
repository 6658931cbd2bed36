#include "ui/picker.h"

#include <QCursor>
#include <QFileInfo>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "generation/crop.h"
#include "generation/tile_source.h"
#include "platform/codepage.h"
#include "points/pointlist.h"
#include "ui/dialogs.h"
#include "ui/fonts.h"
#include "ui/memo.h"
#include "ui/picker_picture.h"

namespace {

constexpr int kArrowStep = 100;
constexpr int kTitleMaxLength = 255;
constexpr int kMarkArm = 5;
constexpr int kMarkPen = 3;
constexpr int kTitlePixels = 12;
constexpr int kWheelStep = 120;  // one notch of a wheel, in eighths of a degree

void DrawMark(QPainter& painter, QPoint centre, const QString& title, const QColor& colour, bool withTitle)
{
    QPen pen(colour);
    pen.setWidth(kMarkPen);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const int x = centre.x();
    const int y = centre.y();
    painter.drawLine(x - kMarkArm, y - kMarkArm, x + kMarkArm, y + kMarkArm);
    painter.drawLine(x + kMarkArm, y - kMarkArm, x - kMarkArm, y + kMarkArm);
    if (!withTitle)
        return;
    // Without a background box: only the letters cover the picture.
    painter.drawText(QRect(x + kMarkArm, y + kMarkArm, 1 << 20, 1 << 20),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title);
}

}  // namespace

const QColor TForm2::kWaymarkColour(255, 0, 0);
const QColor TForm2::kPointColour(0, 70, 255);

TPickerImage::TPickerImage(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::NoFocus);
    setFont(WindowFontPixels(kTitlePixels));
    // Every pixel is painted from the picture; nothing below needs clearing.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPickerImage::SetView(TZoomedPicture* picture, const TPickerZoom* zoom, const std::vector<TPickerMark>* marks)
{
    FPicture = picture;
    FZoom = zoom;
    FMarks = marks;
    update();
}

void TPickerImage::SetDecor(const std::vector<TPickerMark>* others, QColor colour, QColor otherColour,
                            const QRect* crop)
{
    FOthers = others;
    FColour = colour;
    FOtherColour = otherColour;
    FCrop = crop;
    update();
}

QRect TPickerImage::MarkBounds(const TPickerMark& mark) const
{
    return FZoom ? MarkBounds(mark, FZoom->ShownAt(mark.X, mark.Y), QFontMetrics(font())) : QRect();
}

QRect TPickerImage::MarkBounds(const TPickerMark& mark, QPoint centre, const QFontMetrics& metrics)
{
    const int reach = kMarkArm + kMarkPen;
    const QRect cross(centre.x() - reach, centre.y() - reach, 2 * reach + 1, 2 * reach + 1);
    const QRect text(centre.x() + kMarkArm, centre.y() + kMarkArm,
                     metrics.horizontalAdvance(mark.Title) + metrics.maxWidth(), metrics.height() + 2);
    return cross | text;
}

void TPickerImage::paintEvent(QPaintEvent* event)
{
    if (!FPicture || !FZoom)
        return;
    QPainter painter(this);
    try {
        for (const QRect& exposed : event->region())
            FPicture->Draw(painter, exposed, *FZoom);
    } catch (const std::exception& e) {
        painter.fillRect(event->rect(), Qt::black);
        emit Failed(QString::fromStdString(e.what()));
    }
    const QRect exposed = event->region().boundingRect();
    painter.setClipRegion(event->region());
    if (FCrop && !FCrop->isEmpty()) {
        // The crop stays framed, on a dark line under a light one so that it
        // shows on any picture.
        const QPoint a = FZoom->ShownAtF(QPointF(FCrop->topLeft())).toPoint();
        const QPoint b = FZoom->ShownAtF(QPointF(FCrop->x() + FCrop->width(), FCrop->y() + FCrop->height())).toPoint();
        const QRect frame = QRect(a, b - QPoint(1, 1));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0, 0, 0), 2));
        painter.drawRect(frame);
        QPen dash(QColor(255, 255, 0));
        dash.setStyle(Qt::DashLine);
        dash.setWidth(2);
        painter.setPen(dash);
        painter.drawRect(frame);
    }
    if (!FMarks)
        return;
    const QFontMetrics metrics(font());
    const int reach = kMarkArm + kMarkPen;
    // At a coarse zoom titles of nearby marks would overlap: a title that
    // would cover one already drawn is left out (its cross stays), so each
    // title shown stays readable. The whole list is weighed, not only the
    // exposed part, so that a title does not come and go as the view scrolls.
    std::vector<QRect> titles;
    const bool crowded = FZoom->Scale() < 1.0;
    // Titles of the list being edited are weighed first, so that they win
    // over the other list's.
    auto weigh = [&](const std::vector<TPickerMark>& list) {
        std::vector<bool> withTitle(list.size(), true);
        if (!crowded)
            return withTitle;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const QPoint centre = FZoom->ShownAt(list[i].X, list[i].Y);
            const QRect title(centre.x() + kMarkArm, centre.y() + kMarkArm, metrics.horizontalAdvance(list[i].Title),
                              metrics.height());
            withTitle[i] = std::none_of(titles.begin(), titles.end(), [&](const QRect& r) { return r.intersects(title); });
            if (withTitle[i])
                titles.push_back(title);
        }
        return withTitle;
    };
    auto draw = [&](const std::vector<TPickerMark>& list, const std::vector<bool>& withTitle, const QColor& colour) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const QPoint centre = FZoom->ShownAt(list[i].X, list[i].Y);
            // Marks right of, below or above the area are passed over without
            // measuring their titles: a long list stays quick to paint.
            if (centre.x() - reach > exposed.right() || centre.y() - reach > exposed.bottom() ||
                centre.y() + kMarkArm + metrics.height() + 2 < exposed.top())
                continue;
            if (MarkBounds(list[i], centre, metrics).intersects(exposed))
                DrawMark(painter, centre, list[i].Title, colour, withTitle[i]);
        }
    };
    const std::vector<bool> own = weigh(*FMarks);
    if (FOthers)
        draw(*FOthers, weigh(*FOthers), FOtherColour);
    draw(*FMarks, own, FColour);
    if (!FRubber.isNull()) {
        QPen pen(QColor(255, 255, 0));
        pen.setStyle(Qt::DashLine);
        pen.setWidth(2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(FRubber);
    }
}

int TPickerImage::MarkAt(QPoint at) const
{
    if (!FZoom || !FMarks)
        return -1;
    const int reach = kMarkArm + kMarkPen;
    for (std::size_t i = FMarks->size(); i-- > 0;) {
        const QPoint centre = FZoom->ShownAt((*FMarks)[i].X, (*FMarks)[i].Y);
        if (std::abs(at.x() - centre.x()) <= reach && std::abs(at.y() - centre.y()) <= reach)
            return static_cast<int>(i);
    }
    return -1;
}

QRect TPickerImage::PictureRect(QPoint a, QPoint b) const
{
    const QPoint p = FZoom->PictureAt(a);
    const QPoint q = FZoom->PictureAt(b);
    return QRect(std::min(p.x(), q.x()), std::min(p.y(), q.y()), std::abs(p.x() - q.x()) + 1,
                 std::abs(p.y() - q.y()) + 1);
}

QPoint TPickerImage::MarkPlace(QPoint pointer) const
{
    const QSize size = FPicture ? FPicture->Size() : QSize(1, 1);
    const QPoint p = pointer - FMarkOffset;
    return QPoint(std::clamp(p.x(), 0, std::max(0, size.width() - 1)),
                  std::clamp(p.y(), 0, std::max(0, size.height() - 1)));
}

// A press only starts something: a click without movement (on release) adds
// a place, a drag pans the view, moves the mark it started on, or with Shift
// draws the crop.
void TPickerImage::mousePressEvent(QMouseEvent* event)
{
    if (!FZoom || FDrag != TDrag::None)
        return;
    FDrag = TDrag::Pending;
    FButton = event->button();
    FModifiers = event->modifiers();
    FPressAt = event->position().toPoint();
    FLastGlobal = event->globalPosition().toPoint();
    FDragMark = FButton == Qt::LeftButton && !(FModifiers & Qt::ShiftModifier) ? MarkAt(FPressAt) : -1;
    // The mark keeps its place relative to the pointer, wherever on the cross
    // it was taken.
    if (FDragMark >= 0) {
        const TPickerMark& mark = (*FMarks)[static_cast<std::size_t>(FDragMark)];
        FMarkOffset = FZoom->PictureAt(event->position()) - QPoint(mark.X, mark.Y);
    }
}

void TPickerImage::mouseMoveEvent(QMouseEvent* event)
{
    if (!FZoom)
        return;
    const QPoint at = event->position().toPoint();
    const QPoint picture = FZoom->PictureAt(event->position());
    emit Hovered(picture.x(), picture.y());
    if (FDrag == TDrag::Pending) {
        if (FButton != Qt::LeftButton || (at - FPressAt).manhattanLength() < QApplication::startDragDistance())
            return;
        FDrag = FModifiers & Qt::ShiftModifier ? TDrag::Crop : FDragMark >= 0 ? TDrag::Mark : TDrag::Pan;
        if (FDrag == TDrag::Pan)
            setCursor(Qt::ClosedHandCursor);
    }
    switch (FDrag) {
    case TDrag::Pan: {
        const QPoint global = event->globalPosition().toPoint();
        emit Panned(global - FLastGlobal);
        FLastGlobal = global;
        break;
    }
    case TDrag::Mark: {
        const QPoint place = MarkPlace(picture);
        emit MarkMoving(FDragMark, place.x(), place.y());
        break;
    }
    case TDrag::Crop:
        update(FRubber.adjusted(-2, -2, 2, 2));
        FRubber = QRect(FPressAt, at).normalized();
        update(FRubber.adjusted(-2, -2, 2, 2));
        break;
    default:
        break;
    }
}

void TPickerImage::mouseReleaseEvent(QMouseEvent* event)
{
    if (!FZoom || FDrag == TDrag::None || event->button() != FButton)
        return;
    const TDrag drag = FDrag;
    FDrag = TDrag::None;
    setCursor(Qt::CrossCursor);
    const QPoint at = event->position().toPoint();
    const QPoint picture = FZoom->PictureAt(event->position());
    switch (drag) {
    case TDrag::Pending: {
        const int mark = MarkAt(at);
        if (FButton == Qt::RightButton && mark >= 0)
            emit MarkMenu(mark, event->globalPosition().toPoint());
        else
            emit MouseDown(FButton, FModifiers, FZoom->PictureAt(QPointF(FPressAt)).x(),
                           FZoom->PictureAt(QPointF(FPressAt)).y());
        break;
    }
    case TDrag::Mark: {
        const QPoint place = MarkPlace(picture);
        emit MarkMoved(FDragMark, place.x(), place.y());
        break;
    }
    case TDrag::Crop: {
        update(FRubber.adjusted(-2, -2, 2, 2));
        FRubber = QRect();
        // Both corner pixels belong to the rectangle.
        const QRect r = PictureRect(FPressAt, at);
        emit CropDrawn(r);
        break;
    }
    default:
        break;
    }
}

TPickerScrollBox::TPickerScrollBox(QWidget* parent) : QAbstractScrollArea(parent)
{
    // The window sees the arrow keys, not the scroll area.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setFocusPolicy(Qt::NoFocus);
    horizontalScrollBar()->setFocusPolicy(Qt::NoFocus);
    verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    QPalette colours = viewport()->palette();
    colours.setColor(QPalette::Window, QColor(0, 255, 0));
    viewport()->setPalette(colours);
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
}

void TPickerScrollBox::SetChild(QWidget* child)
{
    FChild = child;
    FChild->setParent(viewport());
    UpdateRange();
}

void TPickerScrollBox::UpdateRange()
{
    const QSize content = FPaged ? FPagedSize : FChild ? FChild->size() : QSize(0, 0);
    // A picture that fits the area without scroll bars needs none.
    const QSize whole = maximumViewportSize();
    const bool fits = content.width() <= whole.width() && content.height() <= whole.height();
    const QSize view = fits ? whole : viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - view.width()));
    horizontalScrollBar()->setPageStep(view.width());
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setRange(0, std::max(0, content.height() - view.height()));
    verticalScrollBar()->setPageStep(view.height());
    verticalScrollBar()->setSingleStep(20);
    Place();
}

void TPickerScrollBox::ScrollBy(int dx, int dy)
{
    FShift += QPoint(dx, dy);
    Place();
}

void TPickerScrollBox::PlaceChild(QPoint place)
{
    FShift = QPoint();
    horizontalScrollBar()->setValue(-place.x());
    verticalScrollBar()->setValue(-place.y());
    Place();
}

void TPickerScrollBox::SetPagedContent(QSize size)
{
    FPaged = true;
    FPagedSize = size;
    UpdateRange();
}

QPoint TPickerScrollBox::Origin() const
{
    return FPaged ? QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()) : QPoint();
}

void TPickerScrollBox::scrollContentsBy(int, int)
{
    Place();
}

void TPickerScrollBox::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    emit Resized();
    UpdateRange();
}

bool TPickerScrollBox::viewportEvent(QEvent* event)
{
    // Scroll bars that come or go resize the viewport alone.
    if (event->type() == QEvent::Resize)
        UpdateRange();
    return QAbstractScrollArea::viewportEvent(event);
}

void TPickerScrollBox::wheelEvent(QWheelEvent* event)
{
    // As in picture viewers the wheel zooms; Shift+wheel and a sideways
    // wheel or touchpad scroll.
    if ((event->modifiers() & Qt::ShiftModifier) || event->angleDelta().y() == 0) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    event->accept();
    FWheel += event->angleDelta().y();
    const int steps = FWheel / kWheelStep;
    FWheel -= steps * kWheelStep;
    if (steps != 0)
        emit ZoomRequested(steps, event->position().toPoint());
}

void TPickerScrollBox::Place()
{
    if (FChild && FPaged) {
        FChild->setGeometry(viewport()->rect());
        FChild->update();
    } else if (FChild) {
        FChild->move(FShift - QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()));
    }
}

TForm2::TForm2(TDialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                          Qt::WindowCloseButtonHint),
      FDialogs(dialogs)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("add points to map"));
    setFont(WindowFont());
    setFocusPolicy(Qt::StrongFocus);

    ScrollBox1 = new TPickerScrollBox(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    Image1 = new TPickerImage;
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->resize(0, 0);
    ScrollBox1->SetChild(Image1);
    ListLine = new QLabel(this);
    ListLine->setObjectName(QStringLiteral("ListLine"));
    ListLine->setTextFormat(Qt::PlainText);
    ListLine->setContentsMargins(4, 1, 4, 1);
    ListLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    ListLine->setText(QStringLiteral("A click adds to: Waymarks"));
    StatusLine = new QLabel(this);
    StatusLine->setObjectName(QStringLiteral("StatusLine"));
    StatusLine->setTextFormat(Qt::PlainText);
    StatusLine->setContentsMargins(4, 1, 4, 1);
    // Cut at the window's width rather than widening it.
    StatusLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ListLine);
    layout->addWidget(ScrollBox1);
    layout->addWidget(StatusLine);
    Image1->setMouseTracking(true);
    connect(Image1, &TPickerImage::MouseDown, this, &TForm2::Image1MouseDown);
    connect(Image1, &TPickerImage::Panned, this, [this](QPoint delta) {
        QScrollBar* h = ScrollBox1->horizontalScrollBar();
        QScrollBar* v = ScrollBox1->verticalScrollBar();
        h->setValue(h->value() - delta.x());
        v->setValue(v->value() - delta.y());
    });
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
        StatusLine->setText(StatusText());
    });
    connect(Image1, &TPickerImage::Failed, this, &TForm2::PictureFailed, Qt::QueuedConnection);
    connect(ScrollBox1, &TPickerScrollBox::ZoomRequested, this, &TForm2::ZoomBy);
    connect(ScrollBox1, &TPickerScrollBox::Resized, this, [this] {
        FZoom.SetView(ScrollBox1->maximumViewportSize());
        ShowZoom();
    });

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
        Image1->SetView(nullptr, &FZoom, &FMarks);
        FPicture.reset();  // the old picture's memory is free before the new one is read
        FPath.clear();
        const std::unique_ptr<TProgress> progress =
            FDialogs.StartProgress(parentWidget(), QStringLiteral("Reading %1").arg(QFileInfo(path).fileName()));
        // A picture read only in order is first decoded into a cache on disk, then
        // the reduced copy is made: the box shows one pass, then the other.
        bool cancelled = false;
        std::unique_ptr<TTileSource> source = OpenPickerPicture(
            path, [&progress](double done) { return progress->Step(static_cast<int>(done * 1000), 1000); },
            cancelled);
        if (cancelled)
            return false;
        auto picture = std::make_unique<TZoomedPicture>(std::move(source), FLimits);
        if (!picture->BuildReduced([&progress](int done, int total) { return progress->Step(done, total); }))
            return false;
        FPicture = std::move(picture);
        FPath = info.absoluteFilePath();
        FPathSize = info.size();
        FPathTime = info.lastModified();
        FZoom.SetPicture(FPicture->Size());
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
    layout()->activate();  // the area's size, also before the window is first shown
    FZoom.SetView(ScrollBox1->maximumViewportSize());
    if (!same)
        FZoom.SetStep(FZoom.FitStep());
    Image1->SetView(FPicture.get(), &FZoom, &FMarks);
    Image1->SetDecor(&FOthers, waymarks ? kWaymarkColour : kPointColour, waymarks ? kPointColour : kWaymarkColour,
                     &FCrop);
    ShowZoom();
    if (!same)
        ScrollBox1->PlaceChild(QPoint(0, 0));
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
    StatusLine->setText(StatusText());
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

QString TForm2::StatusText() const
{
    const double scale = FZoom.Scale();
    QString zoom;
    if (scale >= 1.0)
        zoom = QStringLiteral("%1:1").arg(qRound(scale));
    else if (FZoom.AtFit())
        zoom = QStringLiteral("fit (%1%)").arg(scale * 100, 0, 'f', 1);
    else
        zoom = QStringLiteral("1:%1").arg(qRound(1 / scale));
    QString text = zoom;
    if (FHover.x() >= 0)
        text += QStringLiteral("   X %1, Y %2").arg(FHover.x()).arg(FHover.y());
    return text + QStringLiteral("   drag: move   click: add   Shift+drag: crop   wheel: zoom   F: fit   1: 1:1"
                                 "   Ctrl+Z: undo");
}

void TForm2::ZoomToFit()
{
    ZoomBy(FZoom.Step() - FZoom.FitStep(), ScrollBox1->viewport()->rect().center());
}

void TForm2::ZoomToOne()
{
    ZoomBy(FZoom.Step(), KeyZoomAnchor());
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

void TForm2::Image1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)
{
    const QString where = QStringLiteral("X %1, Y %2").arg(x).arg(y);
    QString prompt = where;
    QString title;
    for (;;) {
        if (!FDialogs.InputQuery(this, QStringLiteral("Title of point"), prompt, title, kTitleMaxLength))
            return;
        // A place is listed and found by its title: an empty one is asked
        // again rather than written as ":X,Y".
        std::string fault = title.trimmed().isEmpty() ? std::string("A place needs a title")
                                                       : PointTitleFault(title.toStdString(), FCodePage);
        if (fault.empty())
            break;
        if (fault.find("code page") != std::string::npos)
            fault += "; choose another under \"Code page\" in the main window";
        // Asked again with the reason, the refused title ready to be mended.
        prompt = where + QLatin1Char('\n') + QString::fromStdString(fault);
    }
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
    switch (ZoomKeyOf(key)) {
    case TZoomKey::In:
        ZoomBy(1, KeyZoomAnchor());
        return;
    case TZoomKey::Out:
        ZoomBy(-1, KeyZoomAnchor());
        return;
    case TZoomKey::Fit:
        ZoomToFit();
        return;
    case TZoomKey::One:
        ZoomToOne();
        return;
    case TZoomKey::None:
        break;
    }
    switch (key) {
    case Qt::Key_Left:
        ScrollBox1->ScrollBy(kArrowStep, 0);
        break;
    case Qt::Key_Up:
        ScrollBox1->ScrollBy(0, kArrowStep);
        break;
    case Qt::Key_Right:
        ScrollBox1->ScrollBy(-kArrowStep, 0);
        break;
    case Qt::Key_Down:
        ScrollBox1->ScrollBy(0, -kArrowStep);
        break;
    case Qt::Key_Delete:
    case Qt::Key_Backspace: {
        // The mark under the pointer, else the one last added or moved.
        const int under = FHover.x() >= 0 ? Image1->MarkAt(FZoom.ShownAt(FHover.x(), FHover.y())) : -1;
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

QPoint TForm2::KeyZoomAnchor() const
{
    const QWidget* view = ScrollBox1->viewport();
    const QPoint pointer = view->mapFromGlobal(QCursor::pos());
    return view->rect().contains(pointer) ? pointer : view->rect().center();
}

void TForm2::ZoomBy(int steps, QPoint at)
{
    const std::optional<QPoint> corner = FZoom.ZoomAbout(steps, at, Image1->pos());
    if (!corner)
        return;
    ShowZoom();
    ScrollBox1->PlaceChild(*corner);
}

void TForm2::ShowZoom()
{
    Image1->resize(FZoom.Shown());
    ScrollBox1->UpdateRange();
    Image1->update();
    StatusLine->setText(StatusText());
}

void TForm2::keyPressEvent(QKeyEvent* event)
{
    FormKeyDown(event->key(), event->modifiers());
    // Not consumed; Escape has closed the window above, and QDialog's own
    // keys (Enter) do nothing here.
    event->ignore();
}

void TForm2::hideEvent(QHideEvent* event)
{
    // Closed: the picture (its reduced copy and a few blocks) is kept, and the
    // scroll box keeps the place in it, for the next opening on the same
    // picture.
    QDialog::hideEvent(event);
}

void TForm2::PictureFailed(const QString& message)
{
    if (FFailed || !isVisible())
        return;
    FFailed = true;
    FDialogs.ShowError(this, message);
    reject();
}

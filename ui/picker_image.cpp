#include "ui/picker_image.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "ui/fonts.h"

namespace {

constexpr int kTitlePixels = 12;

void DrawMark(QPainter& painter, QPoint centre, const QString& title, const QColor& colour, bool withTitle)
{
    DrawMarkCross(painter, centre, colour);
    const int x = centre.x();
    const int y = centre.y();
    if (!withTitle)
        return;
    // Without a background box: only the letters cover the picture.
    painter.drawText(QRect(x + kMarkArm, y + kMarkArm, 1 << 20, 1 << 20),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title);
}
}  // namespace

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

void DrawMarkCross(QPainter& painter, QPoint centre, const QColor& colour)
{
    QPen pen(colour);
    pen.setWidth(kMarkPen);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const int x = centre.x();
    const int y = centre.y();
    painter.drawLine(x - kMarkArm, y - kMarkArm, x + kMarkArm, y + kMarkArm);
    painter.drawLine(x + kMarkArm, y - kMarkArm, x - kMarkArm, y + kMarkArm);
}

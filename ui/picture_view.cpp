#include "ui/picture_view.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr int kArrowStep = 100;
constexpr int kWheelStep = 120;  // one notch of a wheel, in eighths of a degree
// The frame desktops commonly draw around a window, before it is shown.
constexpr int kFrameSide = 8;
constexpr int kFrameTop = 30;

QPushButton* NewZoomButton(const QString& text, const QString& tip, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    // Reached with Tab, not taken by a click: the keys the button does not
    // use (+, F, the arrows) go on to the view.
    button->setFocusPolicy(Qt::TabFocus);
    button->setToolTip(tip);
    return button;
}

}  // namespace

TPictureScrollBox::TPictureScrollBox(QWidget* parent) : QAbstractScrollArea(parent)
{
    // The window sees the arrow keys, not the scroll area.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setFocusPolicy(Qt::NoFocus);
    horizontalScrollBar()->setFocusPolicy(Qt::NoFocus);
    verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
}

void TPictureScrollBox::SetChild(QWidget* child)
{
    FChild = child;
    FChild->setParent(viewport());
    UpdateRange();
}

void TPictureScrollBox::UpdateRange()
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

void TPictureScrollBox::ScrollBy(int dx, int dy)
{
    FShift += QPoint(dx, dy);
    Place();
}

void TPictureScrollBox::PlaceChild(QPoint place)
{
    FShift = QPoint();
    horizontalScrollBar()->setValue(-place.x());
    verticalScrollBar()->setValue(-place.y());
    Place();
}

QPoint TPictureScrollBox::Corner() const
{
    return FShift - QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void TPictureScrollBox::SetPagedContent(QSize size)
{
    FPaged = true;
    FPagedSize = size;
    UpdateRange();
}

QPoint TPictureScrollBox::Origin() const
{
    return FPaged ? -Corner() : QPoint();
}

void TPictureScrollBox::scrollContentsBy(int, int)
{
    Place();
}

void TPictureScrollBox::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    emit Resized();
    UpdateRange();
}

bool TPictureScrollBox::viewportEvent(QEvent* event)
{
    // Scroll bars that come or go resize the viewport alone.
    if (event->type() == QEvent::Resize)
        UpdateRange();
    return QAbstractScrollArea::viewportEvent(event);
}

void TPictureScrollBox::wheelEvent(QWheelEvent* event)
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

void TPictureScrollBox::Place()
{
    if (FChild && FPaged) {
        FChild->setGeometry(viewport()->rect());
        FChild->update();
    } else if (FChild) {
        FChild->move(Corner());
    }
}

TPictureView::TPictureView(QWidget* parent) : QWidget(parent)
{
    FitButton = NewZoomButton(QStringLiteral("Fit"), QStringLiteral("The whole picture in the window (F)"), this);
    OneButton = NewZoomButton(QStringLiteral("1:1"), QStringLiteral("One picture pixel a screen pixel (1)"), this);
    OutButton = NewZoomButton(QStringLiteral("−"), QStringLiteral("Zoom out (-, the wheel)"), this);
    InButton = NewZoomButton(QStringLiteral("+"), QStringLiteral("Zoom in (+, the wheel)"), this);
    for (QPushButton* button : {FitButton, OneButton, OutButton, InButton})
        button->setFixedWidth(std::max(32, button->fontMetrics().horizontalAdvance(button->text()) + 16));
    FTools = new QHBoxLayout;
    FTools->setContentsMargins(6, 4, 6, 2);
    for (QPushButton* button : {FitButton, OneButton, OutButton, InButton}) {
        FTools->addWidget(button);
        button->installEventFilter(this);
    }
    FTools->addStretch(1);

    ScrollBox = new TPictureScrollBox(this);
    ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
    FLines = new QVBoxLayout;
    FLines->setContentsMargins(0, 0, 0, 0);
    FLines->setSpacing(2);
    StatusLine = new QLabel(this);
    StatusLine->setObjectName(QStringLiteral("StatusLine"));
    StatusLine->setTextFormat(Qt::PlainText);
    StatusLine->setContentsMargins(6, 1, 6, 1);
    // Cut at the window's width rather than widening it.
    StatusLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    StatusLine->setMinimumHeight(StatusLine->fontMetrics().height() + 2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(FTools);
    layout->addWidget(ScrollBox, 1);
    layout->addLayout(FLines);
    layout->addWidget(StatusLine);

    connect(FitButton, &QPushButton::clicked, this, [this] { ZoomToFit(); });
    connect(OneButton, &QPushButton::clicked, this, [this] { ZoomToStep(0); });
    connect(OutButton, &QPushButton::clicked, this, [this] { ZoomBy(-1, ScrollBox->viewport()->rect().center()); });
    connect(InButton, &QPushButton::clicked, this, [this] { ZoomBy(1, ScrollBox->viewport()->rect().center()); });
    connect(ScrollBox, &TPictureScrollBox::ZoomRequested, this, &TPictureView::ZoomBy);
    connect(ScrollBox, &TPictureScrollBox::Resized, this, [this] {
        FZoom.SetView(ScrollBox->maximumViewportSize());
        ShowZoom();
    });
    ShowZoom();
}

void TPictureView::SetContent(QWidget* content, bool paged)
{
    FContent = content;
    FPaged = paged;
    ScrollBox->SetChild(content);
    if (paged)
        ScrollBox->SetPagedContent(QSize(0, 0));
    ShowZoom();
}

void TPictureView::SetPicture(QSize size, int finest)
{
    FZoom = TPickerZoom();
    FZoom.SetPicture(size);
    FZoom.SetFinestStep(finest);
    // The area's size, also before the window is first shown (and after it
    // was resized unseen).
    for (QLayout* layout : {window()->layout(), layout()}) {
        if (layout) {
            layout->invalidate();
            layout->activate();
        }
    }
    FZoom.SetView(ScrollBox->maximumViewportSize());
    FPointer.reset();
    ZoomToFit();
}

void TPictureView::ZoomBy(int steps, QPoint at)
{
    const std::optional<QPoint> corner = FZoom.ZoomAbout(steps, at, Corner());
    if (!corner)
        return;
    ShowZoom();
    ScrollBox->PlaceChild(*corner);
}

void TPictureView::ZoomToFit()
{
    FZoom.SetStep(FZoom.FitStep());
    ShowZoom();
    ScrollBox->PlaceChild(QPoint(0, 0));
}

void TPictureView::ZoomToStep(int step)
{
    ZoomBy(FZoom.Step() - step, ScrollBox->viewport()->rect().center());
}

QPoint TPictureView::KeyZoomAnchor() const
{
    const QWidget* view = ScrollBox->viewport();
    const QPoint pointer = view->mapFromGlobal(QCursor::pos());
    return view->rect().contains(pointer) ? pointer : view->rect().center();
}

bool TPictureView::HandleKey(int key, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier))
        return false;
    switch (ZoomKeyOf(key)) {
    case TZoomKey::In:
        ZoomBy(1, KeyZoomAnchor());
        return true;
    case TZoomKey::Out:
        ZoomBy(-1, KeyZoomAnchor());
        return true;
    case TZoomKey::Fit:
        ZoomToFit();
        return true;
    case TZoomKey::One:
        ZoomBy(FZoom.Step(), KeyZoomAnchor());
        return true;
    case TZoomKey::None:
        break;
    }
    // The picture moves a step each press, past its edges too.
    switch (key) {
    case Qt::Key_Left:
        ScrollBox->ScrollBy(kArrowStep, 0);
        return true;
    case Qt::Key_Up:
        ScrollBox->ScrollBy(0, kArrowStep);
        return true;
    case Qt::Key_Right:
        ScrollBox->ScrollBy(-kArrowStep, 0);
        return true;
    case Qt::Key_Down:
        ScrollBox->ScrollBy(0, -kArrowStep);
        return true;
    default:
        return false;
    }
}

void TPictureView::Pan(QPoint delta)
{
    QScrollBar* h = ScrollBox->horizontalScrollBar();
    QScrollBar* v = ScrollBox->verticalScrollBar();
    h->setValue(h->value() - delta.x());
    v->setValue(v->value() - delta.y());
}

void TPictureView::SetPointer(std::optional<QPoint> pixel)
{
    FPointer = pixel;
    ShowStatus();
}

void TPictureView::SetStatusTail(std::function<QString(std::optional<QPoint>)> tail)
{
    FTail = std::move(tail);
    ShowStatus();
}

QString TPictureView::ZoomText() const
{
    if (FZoom.Shown().isEmpty())
        return QString();
    const int step = FZoom.Step();
    if (FZoom.AtFit())
        return QStringLiteral("fit (1:%1)").arg(1.0 / FZoom.Scale(), 0, 'f', 1);
    return step <= 0 ? QStringLiteral("%1:1").arg(1 << -step) : QStringLiteral("1:%1").arg(1 << step);
}

QString TPictureView::StatusText() const
{
    QString text = ZoomText();
    if (FPointer)
        text += QStringLiteral("   X %1, Y %2").arg(FPointer->x()).arg(FPointer->y());
    const QString tail = FTail ? FTail(FPointer) : QString();
    if (!tail.isEmpty())
        text += QStringLiteral("   ") + tail;
    return text;
}

void TPictureView::ShowStatus()
{
    StatusLine->setText(StatusText());
}

void TPictureView::ShowZoom()
{
    const QSize shown = FZoom.Shown();
    if (FPaged) {
        ScrollBox->SetPagedContent(shown);
    } else if (FContent) {
        FContent->resize(shown);
        ScrollBox->UpdateRange();
    }
    if (FContent)
        FContent->update();
    const bool some = !shown.isEmpty();
    FitButton->setEnabled(some);
    OneButton->setEnabled(some);
    OutButton->setEnabled(some && FZoom.Step() < FZoom.FitStep());
    InButton->setEnabled(some && FZoom.Step() > FZoom.FinestStep());
    ShowStatus();
}

void TPictureView::AddTool(QWidget* tool)
{
    FTools->addWidget(tool);
    tool->installEventFilter(this);
}

void TPictureView::AddLine(QWidget* line)
{
    FLines->addWidget(line);
}

void TPictureView::keyPressEvent(QKeyEvent* event)
{
    if (HandleKey(event->key(), event->modifiers()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

bool TPictureView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (HandleKey(key->key(), key->modifiers()))
                return true;
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FitWindowToScreen(QWidget& window)
{
    const QScreen* screen = window.screen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    // The frame is known only once the desktop has drawn it.
    const QSize frame =
        (window.frameGeometry().size() - window.size()).expandedTo(QSize(2 * kFrameSide, kFrameTop + kFrameSide));
    const QSize most = (free.size() - frame).expandedTo(window.minimumSizeHint());
    if (window.width() > most.width() || window.height() > most.height())
        window.resize(window.size().boundedTo(most));
    const QSize outer = window.size() + frame;
    const QPoint at(std::clamp(window.x(), free.left(), std::max(free.left(), free.right() + 1 - outer.width())),
                    std::clamp(window.y(), free.top(), std::max(free.top(), free.bottom() + 1 - outer.height())));
    if (at != window.pos())
        window.move(at);
}

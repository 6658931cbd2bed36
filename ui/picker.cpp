#include "ui/picker.h"

#include <QCursor>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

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

void DrawMark(QPainter& painter, QPoint centre, const QString& title)
{
    QPen pen(QColor(255, 0, 0));
    pen.setWidth(kMarkPen);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const int x = centre.x();
    const int y = centre.y();
    painter.drawLine(x - kMarkArm, y - kMarkArm, x + kMarkArm, y + kMarkArm);
    painter.drawLine(x + kMarkArm, y - kMarkArm, x - kMarkArm, y + kMarkArm);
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
    if (!FMarks)
        return;
    const QRect exposed = event->region().boundingRect();
    const QFontMetrics metrics(font());
    const int reach = kMarkArm + kMarkPen;
    painter.setClipRegion(event->region());
    for (const TPickerMark& mark : *FMarks) {
        const QPoint centre = FZoom->ShownAt(mark.X, mark.Y);
        // Marks right of, below or above the area are passed over without
        // measuring their titles: a long list stays quick to paint.
        if (centre.x() - reach > exposed.right() || centre.y() - reach > exposed.bottom() ||
            centre.y() + kMarkArm + metrics.height() + 2 < exposed.top())
            continue;
        if (MarkBounds(mark, centre, metrics).intersects(exposed))
            DrawMark(painter, centre, mark.Title);
    }
}

void TPickerImage::mousePressEvent(QMouseEvent* event)
{
    if (!FZoom)
        return;
    const QPoint at = FZoom->PictureAt(event->position());
    emit MouseDown(event->button(), event->modifiers(), at.x(), at.y());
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
    const QSize content = FChild ? FChild->size() : QSize(0, 0);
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
    if (!(event->modifiers() & Qt::ControlModifier)) {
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
    if (FChild)
        FChild->move(FShift - QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()));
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
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ScrollBox1);
    connect(Image1, &TPickerImage::MouseDown, this, &TForm2::Image1MouseDown);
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

bool TForm2::ShowPoints(const QString& path, QPlainTextEdit* points)
{
    Points = points;
    FMarks.clear();
    FFailed = false;
    Image1->SetView(nullptr, &FZoom, &FMarks);
    FPicture.reset();  // the old picture's memory is free before the new one is read
    const std::unique_ptr<TProgress> progress =
        FDialogs.StartProgress(parentWidget(), QStringLiteral("Reading %1").arg(QFileInfo(path).fileName()));
    // A picture read only in order is first decoded into a cache on disk, then
    // the reduced copy is made: the box shows one pass, then the other.
    bool cancelled = false;
    std::unique_ptr<TTileSource> source = OpenPickerPicture(
        path, [&progress](double done) { return progress->Step(static_cast<int>(done * 1000), 1000); }, cancelled);
    if (cancelled)
        return false;
    auto picture = std::make_unique<TZoomedPicture>(std::move(source), FLimits);
    if (!picture->BuildReduced([&progress](int done, int total) { return progress->Step(done, total); }))
        return false;
    FPicture = std::move(picture);
    FZoom.SetPicture(FPicture->Size());
    layout()->activate();  // the area's size, also before the window is first shown
    FZoom.SetView(ScrollBox1->maximumViewportSize());
    Image1->SetView(FPicture.get(), &FZoom, &FMarks);
    ShowZoom();
    for (const std::string& line : ListLines(MemoText(*Points).toStdString())) {
        QString title;
        int x = 0;
        int y = 0;
        ParsePoint(QString::fromStdString(line), title, x, y);
        DrawPoint(title, x, y);
    }
    return true;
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
        std::string fault = PointTitleFault(title.toStdString(), FCodePage);
        if (fault.empty())
            break;
        if (fault.find("code page") != std::string::npos)
            fault += "; choose another under \"Code page\" in the main window";
        // Asked again with the reason, the refused title ready to be mended.
        prompt = where + QLatin1Char('\n') + QString::fromStdString(fault);
    }
    if (Points)
        AppendMemoLine(*Points, QString::fromStdString(FormatPoint(title.toStdString(), x, y)));
    DrawPoint(title, x, y);
}

void TForm2::FormKeyDown(int key, Qt::KeyboardModifiers)
{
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
    case Qt::Key_Plus:
    case Qt::Key_Equal:  // "+" without Shift on many layouts
        ZoomBy(1, KeyZoomAnchor());
        break;
    case Qt::Key_Minus:
        ZoomBy(-1, KeyZoomAnchor());
        break;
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
    // The centre of the pointer's pixel keeps its picture point.
    const QPointF centre = QPointF(at) + QPointF(0.5, 0.5);
    const QPointF picturePoint = FZoom.PictureAtF(centre - QPointF(Image1->pos()));
    if (!FZoom.SetStep(FZoom.Step() - steps))
        return;
    ShowZoom();
    // The shown pixel that holds that point goes under the pointer.
    const QPointF shown = FZoom.ShownAtF(picturePoint);
    const QPoint pixel(static_cast<int>(std::floor(shown.x())), static_cast<int>(std::floor(shown.y())));
    ScrollBox1->PlaceChild(at - pixel);
}

void TForm2::ShowZoom()
{
    Image1->resize(FZoom.Shown());
    ScrollBox1->UpdateRange();
    Image1->update();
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
    // Closed: the next opening reads the picture anew, so its memory goes now.
    if (!event->spontaneous()) {
        Image1->SetView(nullptr, &FZoom, &FMarks);
        FPicture.reset();
    }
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

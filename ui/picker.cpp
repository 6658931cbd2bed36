#include "ui/picker.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/picker_picture.h"
#include "points/pointlist.h"
#include "ui/dialogs.h"
#include "ui/fonts.h"
#include "ui/memo.h"

namespace {

constexpr int kArrowStep = 100;
constexpr int kTitleMaxLength = 255;
constexpr int kMarkArm = 5;

}  // namespace

TPickerImage::TPickerImage(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::NoFocus);
    // Every pixel is painted from the picture; nothing below needs clearing.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPickerImage::SetPicture(const QImage* picture)
{
    FPicture = picture;
    resize(picture ? picture->size() : QSize(0, 0));
    update();
}

void TPickerImage::paintEvent(QPaintEvent* event)
{
    if (!FPicture || FPicture->isNull())
        return;
    QPainter painter(this);
    for (const QRect& exposed : event->region()) {
        const QRect part = exposed & FPicture->rect();
        if (!part.isEmpty())
            painter.drawImage(part.topLeft(), FPicture->copy(part));
    }
}

void TPickerImage::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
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
    const QSize view = viewport()->size();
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

void TPickerScrollBox::scrollContentsBy(int, int)
{
    Place();
}

void TPickerScrollBox::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateRange();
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
    ScrollBox1->SetChild(Image1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ScrollBox1);
    connect(Image1, &TPickerImage::MouseDown, this, &TForm2::Image1MouseDown);

    // Outer 696 x 480 at 192,107 on a desktop whose frames take 8 x 27.
    resize(688, 453);
    move(192, 107);
}

void TForm2::ShowPoints(const QString& path, QPlainTextEdit* points)
{
    Points = points;
    FPicture = LoadPickerPicture(path);
    Image1->SetPicture(&FPicture);
    ScrollBox1->UpdateRange();
    for (const std::string& line : ListLines(MemoText(*Points).toStdString())) {
        QString title;
        int x = 0;
        int y = 0;
        ParsePoint(QString::fromStdString(line), title, x, y);
        DrawPoint(title, x, y);
    }
}

void TForm2::ParsePoint(const QString& line, QString& title, int& x, int& y)
{
    std::string text;
    ::ParsePoint(line.toStdString(), text, x, y);
    title = QString::fromStdString(text);
}

void TForm2::DrawPoint(const QString& title, int x, int y)
{
    if (FPicture.isNull())
        return;
    QPainter painter(&FPicture);
    QPen pen(QColor(255, 0, 0));
    pen.setWidth(3);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawLine(x - kMarkArm, y - kMarkArm, x + kMarkArm, y + kMarkArm);
    painter.drawLine(x + kMarkArm, y - kMarkArm, x - kMarkArm, y + kMarkArm);
    painter.setFont(WindowFontPixels(12));
    // Without a background box: only the letters cover the picture.
    const QRect box(x + kMarkArm, y + kMarkArm, 1 << 20, 1 << 20);
    QRect drawn;
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title, &drawn);
    painter.end();
    const QRect cross(x - kMarkArm - 2, y - kMarkArm - 2, 2 * kMarkArm + 5, 2 * kMarkArm + 5);
    Image1->update(cross | drawn.adjusted(-1, -1, 1, 1));
}

void TForm2::Image1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)
{
    QString title;
    if (!FDialogs.InputQuery(this, QStringLiteral("Title of point"), QString(), title, kTitleMaxLength))
        return;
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
    default:
        break;
    }
}

void TForm2::keyPressEvent(QKeyEvent* event)
{
    FormKeyDown(event->key(), event->modifiers());
    // Not consumed, and no key closes the window: QDialog's Escape is skipped.
    event->ignore();
}

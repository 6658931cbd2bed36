#pragma once
// The picture of the point picker: the picture as the zoom shows it with the
// marks of both lists and the crop over it.
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <vector>

#include "ui/picker_zoom.h"
#include "ui/zoomed_picture.h"

class QPainter;

// A place's mark, the same in the picker and the map viewer: an X of arms
// kMarkArm pixels long, drawn kMarkPen wide.
inline constexpr int kMarkArm = 5;
inline constexpr int kMarkPen = 3;
void DrawMarkCross(QPainter& painter, QPoint centre, const QColor& colour);

class QFontMetrics;

struct TPickerMark {
    QString Title;
    int X;
    int Y;
    int Line = -1;  // its line in the list, from 0
};

// Image1: the picture as the zoom shows it, with the marks over it; paints
// only what is exposed, so a map of any size scrolls at the cost of the
// visible part.
class TPickerImage final : public QWidget {
    Q_OBJECT
public:
    explicit TPickerImage(QWidget* parent = nullptr);
    void SetView(TZoomedPicture* picture, const TPickerZoom* zoom, const std::vector<TPickerMark>* marks);
    // The other list's marks, drawn below the list's own in `otherColour`
    // and never taken by the pointer; the crop, in pixels of the picture
    // (empty for none), drawn as a dashed frame.
    void SetDecor(const std::vector<TPickerMark>* others, QColor colour, QColor otherColour, const QRect* crop);
    // Where the mark of (x, y) with its title is drawn, in the widget.
    QRect MarkBounds(const TPickerMark& mark) const;
    // The mark whose cross is at `at` (in the widget), the last drawn first;
    // -1 for none.
    int MarkAt(QPoint at) const;

signals:
    // A click without movement; in pixels of the picture: the one under the
    // pointer.
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    // A drag on the picture: move the view by `delta` screen pixels.
    void Panned(QPoint delta);
    // A mark dragged: while it moves, and once where it was let go.
    void MarkMoving(int index, int x, int y);
    void MarkMoved(int index, int x, int y);
    // A right click on a mark, at `global` on the screen.
    void MarkMenu(int index, QPoint global);
    // Shift+drag: the rectangle of the picture drawn, in its pixels.
    void CropDrawn(QRect picture);
    // The picture pixel under the pointer, as it moves.
    void Hovered(int x, int y);
    // Reading the picture failed while painting.
    void Failed(const QString& message);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    static QRect MarkBounds(const TPickerMark& mark, QPoint centre, const QFontMetrics& metrics);
    QRect PictureRect(QPoint a, QPoint b) const;
    // Where a dragged mark goes with the pointer over picture pixel `pointer`.
    QPoint MarkPlace(QPoint pointer) const;

    enum class TDrag { None, Pending, Pan, Mark, Crop };
    TDrag FDrag = TDrag::None;
    Qt::MouseButton FButton = Qt::NoButton;
    Qt::KeyboardModifiers FModifiers;
    QPoint FPressAt;       // in the widget
    QPoint FLastGlobal;    // the pointer's last place on the screen, for panning
    int FDragMark = -1;
    QPoint FMarkOffset;
    QRect FRubber;         // the crop being drawn, in the widget

    TZoomedPicture* FPicture = nullptr;
    const TPickerZoom* FZoom = nullptr;
    const std::vector<TPickerMark>* FMarks = nullptr;
    const std::vector<TPickerMark>* FOthers = nullptr;
    QColor FColour{255, 0, 0};
    QColor FOtherColour{0, 70, 255};
    const QRect* FCrop = nullptr;
};

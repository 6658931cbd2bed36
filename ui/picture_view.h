#pragma once
// The picture view the point picker and the map viewer share: the picture at
// the zoom's steps in a scrolling area, the zoom buttons, the keys of every
// picture window (F or 0 fit, 1 for 1:1, + and -, the wheel about the
// pointer, the arrows) and a status line with the zoom and the picture pixel
// under the pointer. Its owner gives the widget that paints the picture with
// its own marks or overlays, and what the status line says after the pixel.
#include <QAbstractScrollArea>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "ui/picker_zoom.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// Scroll bars over one child, plus ScrollBy, which moves the child without
// bounds (the background shows past its edges). The wheel asks for a zoom
// about the pointer; with Shift, or turned sideways, it scrolls.
class TPictureScrollBox final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TPictureScrollBox(QWidget* parent = nullptr);
    void SetChild(QWidget* child);
    // Call when the child's size changes.
    void UpdateRange();
    void ScrollBy(int dx, int dy);

    // Puts the content's top-left corner at `place` of the viewport as far
    // as the scroll bars reach, undoing ScrollBy's moves.
    void PlaceChild(QPoint place);
    // Where the content's top-left corner is in the viewport.
    QPoint Corner() const;

    // Content larger than a widget may be (Qt stops at 16777215 pixels): the
    // child stays as large as the viewport and paints the part of a content
    // of `size` from Origin(), the content point at its top-left corner.
    void SetPagedContent(QSize size);
    QPoint Origin() const;

signals:
    // Whole wheel steps, positive away from the user; `at` in the viewport.
    void ZoomRequested(int steps, QPoint at);
    void Resized();

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void Place();

    QWidget* FChild = nullptr;
    bool FPaged = false;
    QSize FPagedSize{0, 0};
    QPoint FShift;  // what ScrollBy has moved the content by
    int FWheel = 0;  // wheel angle not yet a whole step
};

class TPictureView final : public QWidget {
    Q_OBJECT
public:
    explicit TPictureView(QWidget* parent = nullptr);

    // `content` paints the picture. Paged, it stays the viewport's size and
    // paints from ScrollBox->Origin() (for maps larger than a widget may be);
    // else it is sized to the picture as shown.
    void SetContent(QWidget* content, bool paged);
    // A new picture, at fit; an empty size while there is none to show
    // (buttons and keys idle). Steps finer than `finest` are not offered.
    void SetPicture(QSize size, int finest = TPickerZoom::kFinestStep);
    const TPickerZoom& Zoom() const { return FZoom; }

    // Zooms in (steps > 0) or out, keeping the picture point under `at` (in
    // the viewport) in its place as far as the scroll bars reach.
    void ZoomBy(int steps, QPoint at);
    // The whole picture, its corner at the view's.
    void ZoomToFit();
    // Step `step` (0 is 1:1) about the view's centre.
    void ZoomToStep(int step);
    // The view's keys; with Ctrl or Alt they are someone else's. True when
    // `key` was one of them.
    bool HandleKey(int key, Qt::KeyboardModifiers modifiers);
    // Moves the view by `delta` screen pixels, as a drag does.
    void Pan(QPoint delta);
    // The picture's corner in the viewport.
    QPoint Corner() const { return ScrollBox->Corner(); }

    // The picture pixel under the pointer; none when it is off the picture.
    void SetPointer(std::optional<QPoint> pixel);
    // What the status line says after the zoom and the pixel.
    void SetStatusTail(std::function<QString(std::optional<QPoint>)> tail);
    // "4:1", "1:2", "fit (1:12.6)"; empty without a picture.
    QString ZoomText() const;
    // The zoom, "X 120, Y 45" and the tail.
    QString StatusText() const;

    // The owner's controls, right of the zoom buttons: the arrow keys move
    // the picture also while one of them has the focus.
    void AddTool(QWidget* tool);
    // A line of the owner's between the picture and the status line.
    void AddLine(QWidget* line);

    QPushButton* FitButton;
    QPushButton* OneButton;
    QPushButton* OutButton;
    QPushButton* InButton;
    TPictureScrollBox* ScrollBox;
    QLabel* StatusLine;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sizes the content as the zoom shows it, fits the scroll bars, the
    // buttons and the status line.
    void ShowZoom();
    void ShowStatus();
    // The pointer when it is over the view, else the view's centre.
    QPoint KeyZoomAnchor() const;

    TPickerZoom FZoom;
    QWidget* FContent = nullptr;
    bool FPaged = false;
    std::optional<QPoint> FPointer;
    std::function<QString(std::optional<QPoint>)> FTail;
    QHBoxLayout* FTools;
    QVBoxLayout* FLines;
};

// Keeps a picture window inside the screen's free area, so that on a small
// screen (1366 x 768) it covers no more than it must: shrunk to fit, its frame
// moved inside. For the window's showEvent.
void FitWindowToScreen(QWidget& window);

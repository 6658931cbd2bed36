#pragma once
// The point picker's zoom: 4:1 and 2:1 for precise picking, 1:1, then 1:2,
// 1:4 ... while the picture is larger than the view, then the whole picture
// in the view (fit). Maps between the
// picture's pixels and the pixels shown.
#include <optional>

#include <QPoint>
#include <QPointF>
#include <QSize>

// The zoom keys of every picture window (the picker and the map viewer): F or
// 0 fit, 1 for 1:1, + (or = on layouts where + needs Shift) and - step in and
// out.
enum class TZoomKey { None, In, Out, Fit, One };
TZoomKey ZoomKeyOf(int key);

class TPickerZoom {
public:
    void SetPicture(QSize picture);
    // The area the picture is fitted into.
    void SetView(QSize view);
    // The finest step offered, kFinestStep at most (a huge picture may not
    // be enlarged as far).
    void SetFinestStep(int step);
    int FinestStep() const { return FFinest; }

    // Step 0 is 1:1, -1 is 2:1 and -2 (kFinestStep) 4:1; the last step is fit;
    // a step past fit is taken as fit.
    static constexpr int kFinestStep = -2;
    int Step() const;
    int FitStep() const;
    // Clamped to FinestStep() .. FitStep(). True when the scale changed.
    bool SetStep(int step);
    bool AtFit() const { return FAtFit; }

    // Shown pixels per picture pixel.
    double Scale() const;
    // The picture's size as shown.
    QSize Shown() const;

    // The picture pixel under the shown pixel at `at` (the pointer's place),
    // clamped to the picture.
    QPoint PictureAt(QPointF at) const;
    // The shown pixel that holds the picture pixel (x, y); outside the
    // picture too.
    QPoint ShownAt(int x, int y) const;
    // The picture point (in fractional pixels) at the shown point, unclamped.
    QPointF PictureAtF(QPointF at) const;
    QPointF ShownAtF(QPointF picture) const;
    // Zooms `steps` steps in (negative: out) about the view point `at`, the
    // shown picture's corner being at `corner`: gives where that corner goes so
    // that the picture point under `at` stays there; nothing when the scale
    // did not change.
    std::optional<QPoint> ZoomAbout(int steps, QPoint at, QPoint corner);

private:
    double FitScale() const;

    QSize FPicture;
    QSize FView;
    int FLevel = 0;       // the power-of-two step when not at fit
    int FFinest = kFinestStep;
    bool FAtFit = false;  // fit follows the view
};

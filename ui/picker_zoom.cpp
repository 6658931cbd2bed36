#include "ui/picker_zoom.h"

#include <algorithm>
#include <cmath>

namespace {

double PowerScale(int level)
{
    return std::ldexp(1.0, -level);
}

}  // namespace

TZoomKey ZoomKeyOf(int key)
{
    switch (key) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        return TZoomKey::In;
    case Qt::Key_Minus:
        return TZoomKey::Out;
    case Qt::Key_F:
    case Qt::Key_0:
        return TZoomKey::Fit;
    case Qt::Key_1:
        return TZoomKey::One;
    default:
        return TZoomKey::None;
    }
}

void TPickerZoom::SetPicture(QSize picture)
{
    FPicture = picture;
    SetStep(Step());
}

void TPickerZoom::SetView(QSize view)
{
    FView = view;
    SetStep(Step());
}

void TPickerZoom::SetFinestStep(int step)
{
    FFinest = std::clamp(step, kFinestStep, 0);
    SetStep(Step());
}

double TPickerZoom::FitScale() const
{
    if (FPicture.isEmpty() || FView.isEmpty())
        return 1.0;
    const double fit = std::min(static_cast<double>(FView.width()) / FPicture.width(),
                                static_cast<double>(FView.height()) / FPicture.height());
    return std::min(1.0, fit);
}

int TPickerZoom::FitStep() const
{
    const double fit = FitScale();
    int steps = 0;
    while (PowerScale(steps) > fit)
        ++steps;
    return steps;
}

int TPickerZoom::Step() const
{
    return FAtFit ? FitStep() : std::min(FLevel, FitStep());
}

bool TPickerZoom::SetStep(int step)
{
    const double before = Scale();
    const int fitStep = FitStep();
    step = std::clamp(step, FFinest, fitStep);
    // A picture that fits at 1:1 stays at 1:1 when the view shrinks.
    FAtFit = step == fitStep && step > 0;
    FLevel = step;
    return Scale() != before;
}

double TPickerZoom::Scale() const
{
    return FAtFit ? FitScale() : PowerScale(FLevel);
}

QSize TPickerZoom::Shown() const
{
    if (FPicture.isEmpty())
        return QSize(0, 0);
    const double scale = Scale();
    // Scales below 1 are no finer than 1e-9 of a pixel from a whole one.
    auto shown = [scale](int side) { return std::max(1, static_cast<int>(std::ceil(side * scale - 1e-9))); };
    return QSize(shown(FPicture.width()), shown(FPicture.height()));
}

QPointF TPickerZoom::PictureAtF(QPointF at) const
{
    return at / Scale();
}

QPointF TPickerZoom::ShownAtF(QPointF picture) const
{
    return picture * Scale();
}

std::optional<QPoint> TPickerZoom::ZoomAbout(int steps, QPoint at, QPoint corner)
{
    // The centre of the pointer's pixel keeps its picture point.
    const QPointF centre = QPointF(at) + QPointF(0.5, 0.5);
    const QPointF picturePoint = PictureAtF(centre - QPointF(corner));
    if (!SetStep(Step() - steps))
        return std::nullopt;
    // The shown pixel that holds that point goes under the pointer.
    const QPointF shown = ShownAtF(picturePoint);
    return at - QPoint(static_cast<int>(std::floor(shown.x())), static_cast<int>(std::floor(shown.y())));
}

QPoint TPickerZoom::PictureAt(QPointF at) const
{
    // The centre of the shown pixel the pointer is in.
    const QPointF centre(std::floor(at.x()) + 0.5, std::floor(at.y()) + 0.5);
    const QPointF p = PictureAtF(centre);
    const int x = static_cast<int>(std::clamp(std::floor(p.x()), 0.0, std::max(0.0, FPicture.width() - 1.0)));
    const int y = static_cast<int>(std::clamp(std::floor(p.y()), 0.0, std::max(0.0, FPicture.height() - 1.0)));
    return QPoint(x, y);
}

QPoint TPickerZoom::ShownAt(int x, int y) const
{
    const QPointF p = ShownAtF(QPointF(x + 0.5, y + 0.5));
    return QPoint(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
}

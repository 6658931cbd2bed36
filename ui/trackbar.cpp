#include "ui/trackbar.h"

#include <QStyleOptionSlider>
#include <QStylePainter>

TTrackBar::TTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void TTrackBar::SetSelection(int start, int end)
{
    FSelStart = start;
    FSelEnd = end;
    update();
}

void TTrackBar::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);

    // The track is drawn here rather than by the style: some styles fill it
    // up to the handle, which would hide the band.
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const QRect track(groove.left(), groove.center().y() - 2, groove.width(), 5);
    painter.fillRect(track, palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(track.adjusted(0, 0, -1, -1));

    if (FSelEnd > FSelStart) {
        // The handle's centre travels over the groove less one handle width.
        const int span = groove.width() - handle.width();
        const int origin = groove.left() + handle.width() / 2;
        const int left = origin + QStyle::sliderPositionFromValue(minimum(), maximum(), FSelStart, span);
        const int right = origin + QStyle::sliderPositionFromValue(minimum(), maximum(), FSelEnd, span);
        painter.fillRect(QRect(left, track.top() + 1, right - left + 1, track.height() - 2),
                         palette().color(QPalette::Highlight));
    }

    // Ticks and the handle last, so the band never hides the handle.
    option.subControls = QStyle::SC_SliderTickmarks | QStyle::SC_SliderHandle;
    painter.drawComplexControl(QStyle::CC_Slider, option);
}

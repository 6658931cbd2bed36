#pragma once
// A horizontal slider with a highlighted band drawn on its track. The band is
// for show only: it limits nothing.
#include <QSlider>

class TTrackBar final : public QSlider {
    Q_OBJECT
public:
    explicit TTrackBar(QWidget* parent = nullptr);
    void SetSelection(int start, int end);
    int SelStart() const { return FSelStart; }
    int SelEnd() const { return FSelEnd; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int FSelStart = 0;
    int FSelEnd = 0;
};

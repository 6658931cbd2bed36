#pragma once
// A label that is a link: blue, a hand cursor (its owner gives it an
// underlined face); a click with the left button reports its text.
#include <QLabel>

class THyperLink final : public QLabel {
    Q_OBJECT
public:
    explicit THyperLink(const QString& text, QWidget* parent = nullptr);

signals:
    void clicked(const QString& link);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool FPressed = false;
};

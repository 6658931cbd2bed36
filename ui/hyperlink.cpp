/*
 * Makes a blue plain-text label act as a link, pairing a left press with a release inside it
 * before emitting its text.
 */
#include "ui/hyperlink.h"

#include <QMouseEvent>

THyperLink::THyperLink(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, Qt::blue);
    setPalette(colours);
}

void THyperLink::mousePressEvent(QMouseEvent* event)
{
    // Another button pressed while the left is held clears the flag, so the left's release is then
    // no click.
    FPressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void THyperLink::mouseReleaseEvent(QMouseEvent* event)
{
    // A click is a press and a release on the label.
    const bool click = FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    FPressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        emit clicked(text());
}

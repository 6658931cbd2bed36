#pragma once
// Fixtures of the window tests.
#include <QByteArray>
#include <QColor>
#include <QPoint>
#include <QString>

#include <functional>

QString TestData(const QString& relative);
QByteArray ReadBytes(const QString& path);
void WriteBytes(const QString& path, const QByteArray& bytes);

// Writes a 24-bit bottom-up BMP whose every pixel has the colour.
void WriteBmp24(const QString& path, int width, int height, QColor colour);
// Writes a 24-bit bottom-up BMP with the colour `pixel` gives each (x, y).
void WriteBmp24(const QString& path, int width, int height, const std::function<QColor(int, int)>& pixel);

// Every file under `root`, as paths relative to it, sorted.
QStringList FilesUnder(const QString& root);

class QWidget;
// A press and release of `button` at `pos` of the widget. QTest's own click
// takes (0,0) for "the centre", so the top-left pixel needs this.
void ClickAt(QWidget* widget, Qt::MouseButton button, QPoint pos);

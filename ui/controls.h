#pragma once
// The window's controls as the design places them (client coordinates), and
// the guard of its handlers.
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class TDialogs;

// Space kept between a label and the control it names.
inline constexpr int kLabelGap = 3;

QLabel* NewLabel(const QString& text, QWidget* parent, int x, int y);
// A right-aligned label keeps its place unless its text, in a face wider than
// the design's, would reach the control it names: then it grows to the left.
QLabel* NewLabelBefore(const QString& text, QWidget* parent, int x, int y, int controlLeft);
QComboBox* NewComboBox(const QStringList& items, int selected, QWidget* parent, int x, int y, int width);
QLineEdit* NewEdit(const QString& text, QWidget* parent, int x, int y, int width, int height);
QPushButton* NewButton(const QString& text, QWidget* parent, int x, int y, int width, int height);

// Runs a handler; a failure's message is shown as the program's default
// handler shows it, and the window goes on.
void Guarded(TDialogs& dialogs, QWidget* parent, const std::function<void()>& handler);

// Appended to a refusal of text the code page cannot hold: where another is chosen.
QString CodePageHint(const QString& codepage);

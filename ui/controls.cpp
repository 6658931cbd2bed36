/*
 * Creates widgets at fixed positions under a given parent, which owns them through Qt, and runs
 * handlers so that their exceptions end in an error box.
 */
#include "ui/controls.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <exception>

#include "ui/dialogs.h"

QLabel* NewLabel(const QString& text, QWidget* parent, int x, int y)
{
    auto* label = new QLabel(text, parent);
    // Without this, text that looks like HTML would be rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->adjustSize();
    label->move(x, y);
    return label;
}

QLabel* NewLabelBefore(const QString& text, QWidget* parent, int x, int y, int controlLeft)
{
    QLabel* label = NewLabel(text, parent, x, y);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // The width is final here because NewLabel has already adjusted the size. With x 10, width 60
    // and controlLeft 68, the right edge 70 passes 65, so the label moves to 68 - 3 - 60 = 5.
    if (x + label->width() > controlLeft - kLabelGap)
        label->move(std::max(0, controlLeft - kLabelGap - label->width()), y);
    return label;
}

QComboBox* NewComboBox(const QStringList& items, int selected, QWidget* parent, int x, int y, int width)
{
    auto* box = new QComboBox(parent);
    box->setEditable(false);
    box->addItems(items);
    box->setCurrentIndex(selected);
    box->setGeometry(x, y, width, box->sizeHint().height());
    return box;
}

QLineEdit* NewEdit(const QString& text, QWidget* parent, int x, int y, int width, int height)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setGeometry(x, y, width, height);
    return edit;
}

QPushButton* NewButton(const QString& text, QWidget* parent, int x, int y, int width, int height)
{
    auto* button = new QPushButton(text, parent);
    // In a dialog, push buttons are auto-default, so Enter could press one that merely has the
    // focus.
    button->setAutoDefault(false);
    button->setGeometry(x, y, width, height);
    return button;
}

void Guarded(TDialogs& dialogs, QWidget* parent, const std::function<void()>& handler)
{
    // Exceptions not derived from std::exception pass on to the caller.
    try {
        handler();
    } catch (const std::exception& e) {
        dialogs.ShowError(parent, QString::fromStdString(e.what()));
    }
}

QString CodePageHint(const QString& codepage)
{
    return QStringLiteral("\n\nThe code page is %1; choose another under \"Code page\" in the main window.")
        .arg(codepage);
}

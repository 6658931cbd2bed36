#pragma once
// Help: the guide (the README's parts for users) in a window of its own, and
// where the program's documents are.
#include <QString>
#include <QWidget>

class QTextBrowser;

// The path of one of the program's documents (README.md, the libraries'
// licences): beside the program in the build (doc/), or where the install
// puts them (share/doc/tessellor beside bin/). The first place that holds
// it; the installed place when none does, for the message that names it.
QString DocumentPath(const QString& name);

// The README up to its parts for developers (measurements, building, the
// code), without its pictures, which are not installed.
QString GuideMarkdown(const QString& readme);

// A window that stays open beside the main window; Esc closes it.
class TGuideWindow final : public QWidget {
    Q_OBJECT
public:
    explicit TGuideWindow(QWidget* parent = nullptr);
    QTextBrowser* Text;
};

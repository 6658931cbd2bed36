#include "ui/list_marks.h"

#include <QTextCharFormat>

#include <string>

#include "points/pointlist.h"

TListLineMarks::TListLineMarks(QTextDocument* document) : QSyntaxHighlighter(document) {}

bool TListLineMarks::IsPlace(const QString& line)
{
    std::string title;
    int x = 0, y = 0;
    return ReadPlace(line.toStdString(), title, x, y);
}

void TListLineMarks::highlightBlock(const QString& text)
{
    // An empty line is passed over by every path; a line of spaces is not.
    if (text.isEmpty() || IsPlace(text))
        return;
    QTextCharFormat mark;
    mark.setForeground(QColor(0xB0, 0x00, 0x00));
    mark.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    mark.setUnderlineColor(Qt::red);
    setFormat(0, static_cast<int>(text.size()), mark);
}

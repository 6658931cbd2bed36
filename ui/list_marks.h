#pragma once
// Marks the lines of a point list that are no place ("title:X,Y"), as the
// user types, so that a line the viewer would skip is seen before a run.
#include <QSyntaxHighlighter>

class QTextDocument;

class TListLineMarks final : public QSyntaxHighlighter {
public:
    explicit TListLineMarks(QTextDocument* document);
    // Whether the line is a place, by the rule every path uses.
    static bool IsPlace(const QString& line);

protected:
    void highlightBlock(const QString& text) override;
};

#pragma once
// A memo as the store of a point list. The text is taken block by block, so
// that characters the plain-text export would change (the no-break space)
// reach the list file as they were loaded.
#include <QString>

class QPlainTextEdit;

// The memo's whole text, lines joined by '\n'.
QString MemoText(const QPlainTextEdit& memo);
void SetMemoText(QPlainTextEdit& memo, const QString& text);
// Appends one line at the end of the memo, ended by a break; a last line
// without a break gets one first. Undo and the view are kept.
void AppendMemoLine(QPlainTextEdit& memo, const QString& line);
// Line `line` (from 0) becomes `text`; a line that is not there is left.
void ReplaceMemoLine(QPlainTextEdit& memo, int line, const QString& text);
// Removes line `line` with its break.
void RemoveMemoLine(QPlainTextEdit& memo, int line);

/*
 * Reads and edits a memo through its document, where one text block is one line. Each edit uses a
 * cursor of its own on the document, so the change joins the undo history and the user's cursor is
 * not the one that edits. Line numbers are block numbers from 0.
 */
#include "ui/memo.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

QString MemoText(const QPlainTextEdit& memo)
{
    // A break goes before each block but the first, so a memo ending in an empty block gives a
    // text ending in '\n'.
    QString text;
    for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next()) {
        if (block != memo.document()->begin())
            text += QLatin1Char('\n');
        text += block.text();
    }
    return text;
}

// One undoable step, so that a list loaded over edits (or changed by the
// picker) can be taken back with Ctrl+Z.
void SetMemoText(QPlainTextEdit& memo, const QString& text)
{
    QTextCursor cursor(memo.document());
    cursor.beginEditBlock();
    // Inserting replaces the selection; setPlainText would clear the undo history instead.
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
}

void AppendMemoLine(QPlainTextEdit& memo, const QString& line)
{
    QTextCursor cursor(memo.document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    // An empty last line is filled rather than skipped: both "a" and "a\n" become "a\nb\n" when
    // "b" is added.
    if (!cursor.block().text().isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
    cursor.insertBlock();
    cursor.endEditBlock();
}

void ReplaceMemoLine(QPlainTextEdit& memo, int line, const QString& text)
{
    const QTextBlock block = memo.document()->findBlockByNumber(line);
    if (!block.isValid())
        return;
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(text);
}

void RemoveMemoLine(QPlainTextEdit& memo, int line)
{
    const QTextBlock block = memo.document()->findBlockByNumber(line);
    if (!block.isValid())
        return;
    QTextCursor cursor(block);
    // The line with its break: the next line moves up.
    if (block.next().isValid())
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    else
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

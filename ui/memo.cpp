#include "ui/memo.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

QString MemoText(const QPlainTextEdit& memo)
{
    QString text;
    for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next()) {
        if (block != memo.document()->begin())
            text += QLatin1Char('\n');
        text += block.text();
    }
    return text;
}

void SetMemoText(QPlainTextEdit& memo, const QString& text)
{
    memo.setPlainText(text);
}

void AppendMemoLine(QPlainTextEdit& memo, const QString& line)
{
    QTextCursor cursor(memo.document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    if (!cursor.block().text().isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
    cursor.insertBlock();
    cursor.endEditBlock();
}

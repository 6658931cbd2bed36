/*
 * Finds the program's documents on disk and shows the README, cut down to its user parts, in a
 * window. TGuideWindow's constructor does the whole job once: DocumentPath picks the file,
 * GuideMarkdown trims its text and the QTextBrowser renders it. When the file cannot be opened,
 * the same browser shows a plain message with the path and the reason.
 */
#include "ui/guide.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QRegularExpression>
#include <QShortcut>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#ifndef TESSELLOR_DOC_FROM_BIN
// Joined to "/" as adjacent literals below, so a value set by the build must be a quoted string.
// With the program in /opt/x/bin this one gives /opt/x/share/doc/tessellor.
#define TESSELLOR_DOC_FROM_BIN "../share/doc/tessellor"
#endif

QString DocumentPath(const QString& name)
{
    const QDir bin(QCoreApplication::applicationDirPath());
    const QString installed = QDir::cleanPath(bin.filePath(QStringLiteral(TESSELLOR_DOC_FROM_BIN "/") + name));
    // The doc/ folder beside the program wins when both places hold the file.
    for (const QString& path : {bin.filePath(QStringLiteral("doc/") + name), installed}) {
        if (QFile::exists(path))
            return path;
    }
    return installed;
}

QString GuideMarkdown(const QString& readme)
{
    QString text = readme;
    // The parts from the measurements on are for those who build and change
    // the program.
    static const QRegularExpression developers(QStringLiteral("^## (Speed and memory|Building by hand)"),
                                               QRegularExpression::MultilineOption);
    // Gives -1 when the text has no such heading; it is then kept whole.
    const qsizetype end = text.indexOf(developers);
    if (end >= 0)
        text.truncate(end);
    // Takes one line break along with the picture, so that a picture on its own line leaves no
    // empty line behind.
    static const QRegularExpression picture(QStringLiteral("!\\[[^\\]]*\\]\\([^)]*\\)\\n?"));
    text.remove(picture);
    return text;
}

TGuideWindow::TGuideWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Guide"));
    setWindowTitle(QStringLiteral("Tessellor guide"));
    auto* layout = new QVBoxLayout(this);
    Text = new QTextBrowser(this);
    Text->setObjectName(QStringLiteral("GuideText"));
    Text->setOpenExternalLinks(true);
    layout->addWidget(Text);
    const QString path = DocumentPath(QStringLiteral("README.md"));
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // "<adaptive>" and the like are the program's words, not HTML.
        Text->document()->setMarkdown(GuideMarkdown(QString::fromUtf8(file.readAll())),
                                      QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                                      QTextDocument::MarkdownNoHTML));
    } else {
        // Both values go in with one arg call, so a "%2" within the path is not taken for the
        // placeholder.
        Text->setPlainText(QStringLiteral("The guide \"%1\" cannot be read: %2.\n\nIt is installed with the program "
                                          "(cmake --install); the README.md of the sources is the same guide.")
                               .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    Text->moveCursor(QTextCursor::Start);
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    // Fits a 1366 x 768 screen beside its frame and the desktop's panels.
    resize(820, 640);
}

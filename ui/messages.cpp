/*
 * Turns a failure's raw text into a message for the user. FailureMessage asks Lead for an opening
 * sentence; Lead looks for known phrases in the first line and, for a full disk or a refused
 * permission, names the folder that FolderNamed finds in it. The original words are kept in the
 * message, and a failure with no known phrase comes back unchanged.
 */
#include "ui/messages.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <initializer_list>

namespace {

// A match anywhere in the text counts, whatever its case, so phrases should be long enough not to
// turn up by chance, for instance inside a path.
bool HasAny(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* word : words) {
        if (text.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The folder of the first absolute path the failure quotes, as the lower
// layers name every file they fail on: "Cannot write file "/out/data/x". ...".
// A run's scratch folder is gone by the time the failure is shown: the
// nearest folder above that is there.
QString FolderNamed(const QString& failure)
{
    // Only a quoted path that starts with "/" is found: "data/x" in quotes gives no folder.
    static const QRegularExpression quoted(QStringLiteral("\"(/[^\"]*)\""));
    const QRegularExpressionMatch match = quoted.match(failure);
    if (!match.hasMatch())
        return QString();
    QString folder = QDir::cleanPath(match.captured(1));
    if (!QFileInfo(folder).isDir())
        folder = QFileInfo(folder).absolutePath();
    // For "/out/data/x" with only "/out" on the disk, the climb goes to "/out/data" and stops at
    // "/out". The test for "/" ends the loop at the root, whose parent is itself.
    while (!QFileInfo(folder).isDir() && folder != QLatin1String("/"))
        folder = QFileInfo(folder).absolutePath();
    return QDir::toNativeSeparators(folder);
}

// Told by the failure's first line: the lines after it are details (a
// verify report's faults, what a stopped run left), not what failed.
QString Lead(const QString& text)
{
    const QString failure = text.section(QLatin1Char('\n'), 0, 0);
    const QString folder = FolderNamed(failure);
    const QString there = folder.isEmpty() ? QStringLiteral("the disk") : QStringLiteral("the disk of \"%1\"").arg(folder);
    // The first group that matches wins, so the order of these tests decides for a line that fits
    // several: one with both "Permission denied" and "does not exist" is told as a matter of
    // permission.
    if (HasAny(failure, {"No space left on device", "Disk quota exceeded"}))
        return QStringLiteral("The files could not be written: the disk is full. Free some space on %1, or choose "
                              "another folder under \"save to\", and try again.")
            .arg(there);
    if (HasAny(failure, {"Out of memory", "Cannot allocate memory", "bad_alloc", "not enough memory"}))
        return QStringLiteral("There was not enough memory. Close other programs and try again, or make the map of "
                              "a part of the picture at a time (Crop).");
    if (HasAny(failure, {"Permission denied", "Operation not permitted", "Read-only file system"}))
        return QStringLiteral("Tessellor may not use a file or folder there%1. Choose a folder of your own (for the "
                              "map: \"save to\"), or ask for the right to use it.")
            .arg(folder.isEmpty() ? QString() : QStringLiteral(" (\"%1\")").arg(folder));
    if (HasAny(failure, {"is not a picture Tessellor can read", "; Tessellor reads "}))
        return QStringLiteral("The file is not a picture Tessellor can read. Choose a BMP, PNG, JPEG or TIFF "
                              "picture, or save yours as one in a picture editor.");
    // The spaces and punctuation are part of the phrases, and a change in the wording of the
    // messages they match would lose this lead.
    if (HasAny(failure, {" is not valid: ", " cannot be read at row ", "; Tessellor cannot read it"}))
        return QStringLiteral("The picture is damaged or of a kind Tessellor cannot read. Save it again from the "
                              "program that made it (as PNG or TIFF), or choose another.");
    if (HasAny(failure, {"No such file or directory", "does not exist"}))
        return QStringLiteral("A file or folder was not found. Check that it is where it was (and its disk is "
                              "attached), then choose it again.");
    // An empty text means no lead, and FailureMessage tests for it.
    return QString();
}

}  // namespace

QString FailureMessage(const QString& failure)
{
    const QString lead = Lead(failure);
    if (lead.isEmpty())
        return failure;
    // The whole failure goes in the brackets, with the detail lines that Lead passed over.
    return lead + QStringLiteral("\n\n(") + failure + QLatin1Char(')');
}

QString FolderNotOpenedMessage(const QString& folder)
{
    return QStringLiteral("No file manager opened the folder \"%1\". Open it in your file manager yourself; the "
                          "path can be copied from here.")
        .arg(QDir::toNativeSeparators(folder));
}

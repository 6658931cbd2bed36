/*
 * Puts the program's questions, file choosers, messages and progress display into Qt boxes. Apart
 * from the progress box, they block the caller until answered, and a cancelled one comes back as
 * an empty path, false or a Cancel value. The boxes that open and save files keep their last
 * folder in QSettings, which needs the application's identity set beforehand. ShowError first
 * composes the message, then hands it to the virtual ShowFailure, so a subclass can change how it
 * is shown but not how it is made.
 */
#include "ui/dialogs.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScreen>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/messages.h"
#include "ui/title_prompt.h"

namespace {

// Pictures and lists are kept apart: each kind of box starts where the last
// file of its kind was.
QString FolderKey(const QString& filter)
{
    // The key is the filter's first word: "Pictures (*.png);;All (*)" gives "folders/Pictures".
    // Filters that begin with the same word share a remembered folder.
    return QStringLiteral("folders/") + filter.section(QLatin1Char(' '), 0, 0);
}

QString LastFolder(const QString& key)
{
    return QSettings().value(key).toString();
}

void RememberFolder(const QString& key, const QString& file)
{
    // A cancelled box gives an empty path, which must not overwrite the remembered folder.
    if (!file.isEmpty())
        QSettings().setValue(key, QFileInfo(file).absolutePath());
}

// The folder a box starts in: `start` where it is a folder, else the last one.
QString StartFolder(const QString& start, const QString& key)
{
    return !start.isEmpty() && QFileInfo(start).isDir() ? start : LastFolder(key);
}

}  // namespace

void TDialogs::ShowError(QWidget* parent, const QString& failure)
{
    // Both texts are passed on, so an implementation can use the bare failure as well as the
    // composed message.
    ShowFailure(parent, failure, FailureMessage(failure));
}

QString TQtDialogs::OpenFile(QWidget* parent, const QString& filter, const QString& start)
{
    // The first filter is the one in force.
    const QString key = FolderKey(filter);
    const QString path = QFileDialog::getOpenFileName(parent, QString(), StartFolder(start, key), filter);
    RememberFolder(key, path);
    return path;
}

QStringList TQtDialogs::OpenFiles(QWidget* parent, const QString& filter, const QString& start)
{
    const QString key = FolderKey(filter);
    const QStringList paths = QFileDialog::getOpenFileNames(parent, QString(), StartFolder(start, key), filter);
    // first() needs a non-empty list, and a cancelled box returns an empty one. The first file
    // stands for the folder of the whole selection.
    if (!paths.isEmpty())
        RememberFolder(key, paths.first());
    return paths;
}

QString TQtDialogs::ChooseFolder(QWidget* parent, const QString& start)
{
    // The chosen folder is not remembered; the caller supplies the start each time.
    return QFileDialog::getExistingDirectory(parent, QString(), start);
}

bool TQtDialogs::Ask(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    // Esc or closing the box counts as No, since No is the button Qt picks for escape here.
    return box.exec() == QMessageBox::Yes;
}

TReplaceAnswer TQtDialogs::AskReplace(QWidget* parent, const QString& text, bool more)
{
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    // The "to all" answers are offered only when later maps exist for them to apply to.
    if (more)
        buttons |= QMessageBox::YesToAll | QMessageBox::NoToAll;
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(), text, buttons, parent);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return TReplaceAnswer::Yes;
    case QMessageBox::YesToAll:
        return TReplaceAnswer::YesToAll;
    case QMessageBox::No:
        return TReplaceAnswer::No;
    case QMessageBox::NoToAll:
        return TReplaceAnswer::NoToAll;
    default:
        return TReplaceAnswer::Cancel;
    }
}

TSaveAnswer TQtDialogs::AskSave(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        return TSaveAnswer::Save;
    case QMessageBox::Discard:
        return TSaveAnswer::Discard;
    default:
        return TSaveAnswer::Cancel;
    }
}

QString TQtDialogs::SaveFile(QWidget* parent, const QString& suggested)
{
    // One key serves every save, whatever the kind of file, unlike the boxes that open files.
    const QString key = QStringLiteral("folders/save");
    // The suggested name in its folder, or in the last folder when that is gone.
    QString start = LastFolder(key);
    if (!suggested.isEmpty()) {
        const QFileInfo info(suggested);
        // A bare name such as "map.html" would resolve to the current directory, which normally
        // exists, so the slash test is what sends it to the last folder instead.
        const bool inFolder = suggested.contains(QLatin1Char('/')) && info.absoluteDir().exists();
        start = QDir(inFolder ? info.absolutePath() : start).filePath(info.fileName());
    }
    const QString path = QFileDialog::getSaveFileName(parent, QString(), start, QString(), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    RememberFolder(key, path);
    return path;
}

bool TQtDialogs::InputQuery(QWidget* parent, const QString& caption, const QString& prompt, QString& value,
                            int maxLength)
{
    // The box lives on the stack and owns its child widgets, so they all go when the function
    // returns.
    QDialog box(parent);
    box.setWindowTitle(caption);
    auto* layout = new QVBoxLayout(&box);
    auto* label = new QLabel(prompt, &box);
    // Hiding the empty label keeps it from taking room in the layout.
    label->setVisible(!prompt.isEmpty());
    layout->addWidget(label);
    auto* edit = new QLineEdit(&box);
    // Set before the text, so that a longer starting value is cut to the limit.
    edit->setMaxLength(maxLength);
    edit->setText(value);
    edit->selectAll();
    edit->setMinimumWidth(240);
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    layout->addWidget(buttons);
    // The size must be settled before centring, which uses half of the box's rectangle.
    box.adjustSize();
    // Centred on the screen, not on the window that asks.
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        box.move(screen->availableGeometry().center() - box.rect().center());
    if (box.exec() != QDialog::Accepted)
        return false;
    // Written only on OK; after a cancel the caller's text is untouched.
    value = edit->text();
    return true;
}

bool TQtDialogs::InputTitle(QWidget* parent, TTitleQuery& query)
{
    return RunTitlePrompt(parent, query);
}

void TQtDialogs::ShowMessage(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok,
                    parent);
    // Paths and counts may be copied from it.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}

void TQtDialogs::ShowFailure(QWidget* parent, const QString& failure, const QString& message)
{
    (void)failure;
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), message, QMessageBox::Ok,
                    parent);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}

void TQtDialogs::ShowModal(QDialog& dialog)
{
    // The caller keeps ownership of the dialog and can read its state after this returns.
    dialog.exec();
}

bool TQtDialogs::OpenUrl(const QString& url)
{
    return QDesktopServices::openUrl(QUrl(url));
}

namespace {

class TProgressBox final : public TProgress {
public:
    // The range 0 to 1 only serves until the first Step brings the real total.
    TProgressBox(QWidget* parent, const QString& text) : FBox(text, QStringLiteral("Cancel"), 0, 1, parent)
    {
        FBox.setWindowTitle(QGuiApplication::applicationDisplayName());
        FBox.setWindowModality(Qt::ApplicationModal);
        // Quick work shows no box: it appears only when the work is expected to take longer than
        // these 500 milliseconds.
        FBox.setMinimumDuration(500);
        // With auto-reset on, reaching the maximum would reset and hide the box, even if another
        // phase with a new total followed.
        FBox.setAutoReset(false);
        FBox.setValue(0);
    }

    bool Step(int done, int total) override
    {
        // The maximum goes first, because a value beyond the old range would not be shown: Step(5,
        // 20) as the first call meets a maximum of 1. At least 1 is kept, since a range of 0 to 0
        // turns the bar into a busy indicator.
        FBox.setMaximum(std::max(1, total));
        // A modal box handles the window's events here, its Cancel included.
        FBox.setValue(done);
        return !FBox.wasCanceled();
    }

private:
    // Held by value, so destroying the TProgress closes the box. It must be destroyed before the
    // parent window, which would otherwise delete it as a child.
    QProgressDialog FBox;
};

}  // namespace

std::unique_ptr<TProgress> TQtDialogs::StartProgress(QWidget* parent, const QString& text)
{
    // The caller owns the result and keeps it for as long as the work runs.
    return std::make_unique<TProgressBox>(parent, text);
}

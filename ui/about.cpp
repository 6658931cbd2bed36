/*
 * Builds a modal-style box that shows the program's version, a table of libraries and the licence
 * text of the one picked. The single list FLibraries is filled before the constructor body runs
 * and feeds both the table and the combo box, in the same order. A combo index is therefore also
 * an index into that list, which ShowLicence relies on. Licence texts are read from disk at each
 * selection, not kept.
 */
#include "ui/about.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QtGlobal>

#include "generation/library_versions.h"
#include "generation/version.h"
#include "ui/guide.h"

QList<TAboutLibrary> AboutLibraries()
{
    QList<TAboutLibrary> libraries;
    for (const TLibraryVersion& l : LibraryVersions())
        libraries << TAboutLibrary{QString::fromStdString(l.Name), QString::fromStdString(l.Version),
                                   QString::fromStdString(l.LicenceFile)};
    // qVersion() reports the Qt loaded at run time, not the one compiled against.
    libraries << TAboutLibrary{QStringLiteral("Qt"), QString::fromLatin1(qVersion()), QStringLiteral("qt6.copyright")};
    return libraries;
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent), FLibraries(AboutLibraries())
{
    setObjectName(QStringLiteral("About"));
    setWindowTitle(QStringLiteral("About Tessellor"));
    auto* layout = new QVBoxLayout(this);
    QString rows;
    for (const TAboutLibrary& l : FLibraries)
        rows += QStringLiteral("<tr><td>%1</td><td>&nbsp;&nbsp;%2</td></tr>").arg(l.Name.toHtmlEscaped(), l.Version.toHtmlEscaped());
    Heading = new QLabel(
        QStringLiteral("<h3>Tessellor %1</h3>"
                       "<p>Makes tiled maps for the Roamly phone viewer of large map pictures.<br>%2</p>"
                       "<p>It runs with these libraries, each under its own licence:</p><table>%3</table>")
            .arg(QString::fromUtf8(kVersion).toHtmlEscaped(), QString::fromUtf8(kAuthorNotice).toHtmlEscaped(), rows),
        this);
    Heading->setObjectName(QStringLiteral("AboutHeading"));
    Heading->setTextFormat(Qt::RichText);
    Heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(Heading);

    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("&Licence of"), this);
    Licences = new QComboBox(this);
    Licences->setObjectName(QStringLiteral("AboutLicences"));
    for (const TAboutLibrary& l : FLibraries)
        Licences->addItem(l.Name);
    // The buddy makes the label's "&L" shortcut move the focus to the combo box.
    label->setBuddy(Licences);
    row->addWidget(label);
    row->addWidget(Licences, 1);
    layout->addLayout(row);
    LicenceText = new QPlainTextEdit(this);
    LicenceText->setObjectName(QStringLiteral("AboutLicenceText"));
    LicenceText->setReadOnly(true);
    LicenceText->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(LicenceText, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Connected only now: the first addItem moves the index from -1 to 0, which would have called
    // ShowLicence before LicenceText existed. That signal has passed, so the first licence is
    // shown by hand below.
    connect(Licences, &QComboBox::currentIndexChanged, this, [this](int index) { ShowLicence(index); });
    ShowLicence(0);
    resize(640, 560);
}

void TAboutBox::ShowLicence(int index)
{
    // A combo box with no current item reports -1; the text then stays as it was.
    if (index < 0 || index >= FLibraries.size())
        return;
    const QString path = DocumentPath(FLibraries[index].LicenceFile);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        LicenceText->setPlainText(QString::fromUtf8(file.readAll()));
    else
        LicenceText->setPlainText(QStringLiteral("The licence text \"%1\" cannot be read: %2. It is installed with "
                                                 "the program (cmake --install).")
                                      .arg(QDir::toNativeSeparators(path), file.errorString()));
}

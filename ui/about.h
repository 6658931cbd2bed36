#pragma once
// Help > About: the program's version, the libraries it runs with (the
// versions they report at run time) and each one's licence text.
#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QPlainTextEdit;

struct TAboutLibrary {
    QString Name;
    QString Version;
    QString LicenceFile;  // a document's name (DocumentPath)
};

// zlib, libjpeg-turbo, libpng, libtiff and Qt, as loaded.
QList<TAboutLibrary> AboutLibraries();

class TAboutBox final : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    // Shows the licence of the library at `index` of AboutLibraries().
    void ShowLicence(int index);

    QLabel* Heading;
    QComboBox* Licences;
    QPlainTextEdit* LicenceText;

private:
    QList<TAboutLibrary> FLibraries;
};

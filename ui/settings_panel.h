#pragma once
// The settings column of the main window: the source, the tiles, the caption,
// the name, the crop, the code page, the output folder, the store and the
// compression. It turns its controls into the request of a run (the shared
// plan decides the maps from it) and keeps them between starts.
#include <QHash>
#include <QStringList>
#include <QWidget>

#include <string>

#include "generation/plan.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;
class TDialogs;
class TTrackBar;

class TSettingsPanel final : public QWidget {
    Q_OBJECT
public:
    TSettingsPanel(TDialogs& dialogs, QWidget* parent);

    // "..." beside the source: one picture, or several that make one map each.
    void Button2Click();
    // The memory the phone needs for a tile of the size chosen.
    void ComboBox2Change();
    void TrackBar1Change();
    // The quality is JPEG's: idle while the compression is PNG.
    void ComboBox4Change();
    // "..." beside "save to": a folder for the maps.
    void Button6Click();

    // The settings of a map made earlier (File > Reopen map settings...): its
    // name, caption, output folder, tiles, store and depth hint; the source
    // and crop are emptied, for the user to choose the picture again.
    void ApplyMap(const GenerationSettings& s);
    // Sources given at start-up, chosen or dropped.
    void SetSources(const QStringList& paths);
    // Several pictures: a set; empty: Edit1 is the one source.
    const QStringList& Sources() const { return FSources; }
    // The settings cannot change during a run.
    void SetRunning(bool running);
    // What the controls ask for, without the lists.
    TMapRequest Request() const;
    // The code page chosen for the maps' texts (the descriptor and lists).
    std::string CodePage() const;

    // The window gives the column `dx` pixels more than the design's width:
    // the source and the output folder take them.
    void Widen(int dx);

    void Save(QSettings& settings) const;
    void Load(QSettings& settings);

    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* Button2;
    QLabel* Label2;
    QComboBox* ComboBox2;
    QLabel* Label13;
    QLabel* Label3;
    QComboBox* ComboBox3;
    QLabel* Label5;
    QLineEdit* Edit2;
    QLabel* Label15;
    QLineEdit* Edit4;
    QLabel* Label6;
    QLineEdit* Edit3;
    QLabel* Label4;
    QComboBox* ComboBox1;
    QLabel* Label8;
    QComboBox* ComboBox4;
    QLabel* Label10;
    QLabel* Label12;
    TTrackBar* TrackBar1;
    QLabel* Label14;
    QComboBox* ComboBox6;
    QLabel* Label16;
    QComboBox* ComboBox7;
    QLabel* Label17;
    QLineEdit* Edit5;
    QPushButton* Button6;

signals:
    // The source changed (typed, chosen, dropped): what was made of the old one is no longer at hand.
    void sourceChanged();
    // The name or the output folder changed.
    void targetChanged();
    // Enter in a one-line field.
    void generateRequested();
    void qualityChanged(int quality);

private:
    // What belongs to one picture (or one set): the name typed for it (empty:
    // the name follows the picture) and its crop.
    struct TPictureSettings {
        QString Name;
        QString Crop;
    };

    void CreateControls();
    void NameControls();
    void SetToolTips();
    void SourceChanged();
    // The key the picture settings of the source on show are kept under.
    QString SourceKey() const;
    // Keeps the name and crop of the source on show under its key, and puts
    // those of the source `key` in their place (none kept: the source's name
    // and no crop).
    void SwitchPicture(const QString& key);
    // A set's maps are named and captioned after their pictures: the name
    // and caption boxes rest, their texts kept for one picture again.
    void SetSetMode(bool set);

    TDialogs& FDialogs;
    QStringList FSources;
    bool FNameEdited = false;  // the user typed the name: it no longer follows the source
    QString FKey;  // the source whose picture settings are on show
    QHash<QString, TPictureSettings> FPictures;
    QStringList FPictureOrder;  // least recently shown first, for the limit kept between starts
    QString FCaptionAside;  // the caption box's text while a set rests it
    bool FSetMode = false;
    bool FReopened = false;  // a map's settings wait for their picture
};

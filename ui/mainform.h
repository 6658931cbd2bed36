#pragma once
// The main window: a composition of parts that each own one job. The settings
// panel turns its controls into a request, the point lists hold the places,
// the run controller makes the maps on a thread of its own (so the window
// stays live meanwhile) and the summary shows how the run ended. The window
// plans the run, asks before replacing, and shows the run's progress.
//
// The controls keep the designer's names as members, pointing into the parts.
#include <QStringList>
#include <QWidget>

#include <functional>
#include <string>

#include "generation/plan.h"
#include "ui/run_summary.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QShortcut;
class QTabWidget;
class TDialogs;
class TForm2;
class TMainMenu;
class THyperLink;
class TPointLists;
class TRunPreview;
class TRunController;
class TSettingsPanel;
class TTrackBar;

class TForm1 final : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(TDialogs& dialogs, QWidget* parent = nullptr);
    ~TForm1() override;

    void FormCreate();
    void Button2Click();
    void ComboBox2Change();
    void TrackBar1Change();
    // The quality is JPEG's: idle while the compression is PNG.
    void ComboBox4Change();
    void Button1Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void HyperLink1Click();
    // "Open map...": a written map in the map viewer.
    void OpenMapClick();
    // "..." beside "save to": a folder for the maps.
    void Button6Click();
    // The summary's actions, for the map the last run made.
    void OpenFolderClick();
    void VerifyClick();
    // "Remove": deletes the incomplete map a stopped or failed run left.
    void RemoveClick();
    // "Stop" (the run's button, or Esc): the run stops after the tiles in
    // hand and completes its store, as Ctrl-C stops the command line.
    void StopClick();

    // Sources given at start-up or dropped: one picture, or several that make
    // one map each.
    void SetSources(const QStringList& paths);
    // Where the map list of the last finished run shows a map: the handler
    // gets the descriptor's path. Without one the "Show map" button stays
    // hidden.
    void SetShowMapHandler(std::function<void(const QString& mapPath)> handler);
    // The settings as they are now, for the next start.
    void SaveSettings() const;
    // Redraws the progress bar and the time line from the run's counts; the
    // run controller asks for it ten times a second during a run.
    void UpdateProgress();

    bool Running() const;
    // The code page chosen for the maps' texts (the descriptor and lists), with
    // which every map of the run is read and written.
    std::string CodePage() const;
    // The descriptor of the last run that made its map whole; empty before.
    const QString& LastMap() const;
    // The descriptor of the incomplete map the last run left (a new map
    // stopped or failed after some tiles); empty when it left none.
    const QString& IncompleteMap() const;
    TForm2& Form2() { return *FForm2; }
    // Tests only: runs on the run's thread after each stored tile, with the
    // count of tiles stored, before the run asks whether to stop.
    void SetTileStoredHook(std::function<void(int)> hook);

    // The parts.
    TSettingsPanel* Settings;
    TPointLists* Lists;
    TRunController* Run;
    TRunSummary* Summary;

    // The designer's controls, in the parts.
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
    QPushButton* Button1;
    QLabel* Label11;
    QProgressBar* ProgressBar1;
    QLabel* Label7;
    THyperLink* HyperLink1;
    QGroupBox* GroupBox2;
    QLabel* Label9;
    QComboBox* ComboBox5;
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QPlainTextEdit* MemoW;
    QPlainTextEdit* MemoP;
    QPushButton* Button3;
    QPushButton* Button4;
    QPushButton* Button5;
    // Added to the design: the crop, the code page, the output folder's
    // browse button, the time line and the finished run's summary.
    QLabel* Label16;
    QComboBox* ComboBox7;
    QLabel* Label17;
    QLineEdit* Edit5;
    QPushButton* Button6;
    QLabel* Label18;
    QLabel* Label19;
    QPushButton* Button7;  // "Open folder"
    QPushButton* Button8;  // "Verify"
    QPushButton* Button9;  // "Show map"
    QPushButton* Button10;  // "Remove": an incomplete map left by the run
    QPushButton* OpenMapButton;
    TRunPreview* Preview;  // what the run will do, where the summary shows after it

public slots:
    // Opens the map (its descriptor) in a viewer window, read in `codePage`
    // (empty: the window's code page).
    void ShowMap(const QString& path, const QString& codePage = QString());

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateControls();
    void ConnectParts();
    void FitProgressLabel();
    void SetTabOrder();
    void RunStarted(int total);
    void TileStored(const QString& text);
    void MapFinished(int index);
    void RunFinished();
    void ShowWholeSummary(int tries = 3);
    // The settings cannot change during a run; "Generate!" becomes "Stop".
    void SetRunControls(bool running);
    // A summary belongs to the settings it was made with: it goes when the
    // source, the name or the output folder changes.
    void ClearSummary();
    // What the controls ask for; the plan made of it decides the maps.
    TMapRequest Request() const;
    void LoadSettings();

    TDialogs& FDialogs;
    TForm2* FForm2;
    bool FClosing = false;
    QStringList FPlanNotes;  // the places the crop left out of the given lists
    QShortcut* FStopShortcut = nullptr;  // Esc, during a run

public:
    // The menu bar (File, View, Help), above the controls.
    TMainMenu* MainMenu() const { return FMainMenu; }
    // File > Reopen map settings...: asks for a map's descriptor, in maps/.
    void ReopenMapSettingsClick();
    // Puts the settings and the lists of the map at `descriptor`, read in the
    // window's code page, into the window; the source is emptied, for the user
    // to choose the picture and make the map again.
    void ReopenMapSettings(const QString& descriptor);
    // View > Show the last map: the last map made, in its run's code page.
    void ShowLastMap();
    // Where the boxes for maps and lists start: the output folder's maps/, or
    // the output folder while it has none; empty when neither exists.
    QString MapsFolder() const;

private:
    // Puts the menu bar above the controls, which are placed by hand: they
    // move down by its height, and the window grows by it.
    void PlaceMenuBar();

    TMainMenu* FMainMenu = nullptr;
    int FMenuHeight = 0;
};

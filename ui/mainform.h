#pragma once
// The main window: the settings of a map, the two point lists, and the run,
// which works on a thread of its own so the window stays live meanwhile.
#include <QElapsedTimer>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "generation/plan.h"
#include "generation/settings.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QShortcut;
class QTabWidget;
class QTimer;
class TDialogs;
class TForm2;
class TRunPreview;
class THyperLink;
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
    // The settings and the lists as they are now, for the next start.
    void SaveSettings() const;
    // Redraws the progress bar and the time line from the run's counts; a
    // timer calls it ten times a second during a run.
    void UpdateProgress();

    bool Running() const { return FRunning; }
    // The code page chosen for the maps' texts (the descriptor and lists), with
    // which every map of the run is read and written.
    std::string CodePage() const;
    // The descriptor of the last run that made its map whole; empty before.
    const QString& LastMap() const { return FLastMap; }
    // The descriptor of the incomplete map the last run left (a new map
    // stopped or failed after some tiles); empty when it left none.
    const QString& IncompleteMap() const { return FIncompleteMap; }
    TForm2& Form2() { return *FForm2; }
    // Tests only: runs on the run's thread after each stored tile, with the
    // count of tiles stored, before the run asks whether to stop.
    void SetTileStoredHook(std::function<void(int)> hook) { FTileStoredHook = std::move(hook); }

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
    QWidget* Summary;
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
    class TWindowObserver;

    void CreateControls();
    void CreatePointListGroup();
    void FitProgressLabel();
    void NameControls();
    void SetTabOrder();
    void SetToolTips();
    QPlainTextEdit* ActiveMemo() const;
    // Runs a handler; a failure's message is shown as the program's default
    // handler shows it, and the window goes on.
    void Guarded(const std::function<void()>& handler);
    void RunStarted(int total);
    void TileStored(int count, const QString& text);
    void RunFinished(const QString& failure, const QString& stopped);
    void SourceChanged();
    // The settings cannot change during a run; "Generate!" becomes "Stop".
    void SetRunControls(bool running);
    // A summary belongs to the settings it was made with: it goes when the
    // source, the name or the output folder changes.
    void ClearSummary();
    // The map the summary's actions act on: the one made, or the incomplete one left.
    QString SummaryMap() const;
    // What the controls ask for; the plan made of it decides the maps.
    TMapRequest Request() const;
    // Asks before a run replaces the earlier map of `s`; false: not to run.
    bool MayReplace(const TPlannedMap& map);
    void StartNext();
    void ShowSummary();
    void LoadSettings();

    // One map of the run in hand or of the set, and how it ended.
    struct TMapRun {
        TPlannedMap Map;
        QStringList Notes{};  // the places the crop left out of the lists
        bool Done = false;
        QString Failure{};
        QString Stopped{};
        bool Earlier = false;  // the map's files were there before the run
        bool Incomplete = false;  // a new map stopped or failed after some tiles was left
        int Tiles = 0;  // stored
        int Total = 0;
        int Png = 0;
        int Jpeg = 0;
        uint64_t Bytes = 0;
        double Seconds = 0;
    };

    TDialogs& FDialogs;
    TForm2* FForm2;
    std::thread FWorker;
    std::unique_ptr<TWindowObserver> FObserver;
    std::atomic<int> FQuality{70};
    std::atomic<bool> FCancel{false};
    bool FRunning = false;
    bool FClosing = false;
    bool FNameEdited = false;  // the user typed the name: it no longer follows the source
    std::function<void(int)> FTileStoredHook;
    std::function<void(const QString&)> FShowMap;
    // The maps of the run in hand, one for a picture, several for a set.
    std::vector<TMapRun> FMaps;
    QStringList FPlanNotes;  // the places the crop left out of the given lists
    std::size_t FCurrent = 0;
    QStringList FSources;  // several pictures: a set; else Edit1 is the source
    QString FLastMap;  // the descriptor of the last map made
    QString FLastMapCodePage;
    QString FIncompleteMap;
    GenerationSettings FIncompleteSettings;
    // The run's counts, written by its threads.
    std::atomic<int> FEncoded{0};
    std::atomic<int> FStored{0};
    std::atomic<int> FPng{0};
    std::atomic<int> FJpeg{0};
    int FTotal = 0;
    QElapsedTimer FClock;
    QTimer* FTicker = nullptr;
    QShortcut* FStopShortcut = nullptr;  // Esc, during a run
};

#pragma once
// The main window: the settings of a map, the two point lists, and the run,
// which works on a thread of its own so the window stays live meanwhile.
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class TDialogs;
class TForm2;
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
    void Button1Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void HyperLink1Click();
    // "Open map...": a written map in the map viewer.
    void OpenMapClick();

    bool Running() const { return FRunning; }
    // The descriptor of the last run that made its map whole; empty before.
    const QString& LastMap() const { return FLastMap; }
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
    QPushButton* OpenMapButton;
    QPushButton* ShowMapButton;  // shown once a run has made a map

public slots:
    // Opens the map (its descriptor) in a viewer window.
    void ShowMap(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class TWindowObserver;

    void CreateControls();
    void CreatePointListGroup();
    void FitProgressLabel();
    void NameControls();
    void SetTabOrder();
    QPlainTextEdit* ActiveMemo() const;
    // Runs a handler; a failure's message is shown as the program's default
    // handler shows it, and the window goes on.
    void Guarded(const std::function<void()>& handler);
    void RunStarted(int total);
    void TileStored(int count, const QString& text);
    void RunFinished(const QString& failure, const QString& stopped);

    TDialogs& FDialogs;
    TForm2* FForm2;
    std::thread FWorker;
    std::unique_ptr<TWindowObserver> FObserver;
    std::atomic<int> FQuality{70};
    std::atomic<bool> FCancel{false};
    bool FRunning = false;
    bool FClosing = false;
    std::function<void(int)> FTileStoredHook;
    QString FLastMap;
    QString FRunMap;  // the descriptor the run in hand writes
};

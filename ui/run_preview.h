#pragma once
// "What the run will do": the map's size, tile grid and tile count, what its
// lists leave out, and about how large and how long the run is with each
// compression, weighed on a thread of its own whenever the source or a
// setting changes. The picture is decoded once per source, crop and tile
// size; a change of compression, quality or lists reuses its sampled tiles.
#include <QLabel>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "generation/estimate.h"
#include "generation/plan.h"

class QComboBox;
class QWidget;
class TDialogs;

class TRunPreview final : public QLabel {
    Q_OBJECT
public:
    // `request` gives what the window asks for now (it may throw
    // ESettingError, shown as the reason there is no estimate); `quality` the
    // JPEG quality.
    TRunPreview(std::function<TMapRequest()> request, std::function<int()> quality, QWidget* parent);
    // Stops the weighing in hand (Stop) and waits for it.
    ~TRunPreview() override;
    // Asks the weighing in hand to stop; it ends at its next row band or tile.
    void Stop();

    // Weighs again, a moment after the last change of any of these.
    void Watch(const std::vector<QWidget*>& controls);
    // Shown only while `summary` is hidden: the summary of a run takes its place.
    void ShareWith(QWidget* summary);
    // The box whose tooltip gets the estimate's figures after its own text.
    void SetCompressionBox(QComboBox* box);

    // Weighs the settings as they are now (the watched controls call it).
    void Refresh();
    // During a run nothing is weighed (the run has the cores): the weighing
    // in hand stops, and changes until the end are not weighed.
    void SetPaused(bool paused);
    // True while a weighing is in hand.
    bool Busy() const { return FBusy; }
    // How many weighings were begun (for tests).
    int Weighings() const { return FGeneration; }
    // The last estimate's lines in full (the panel shows them shortened; its
    // tooltip in full): the shape, the three compressions ("> " before the
    // chosen one), the sample, then any notes.
    const QStringList& Lines() const { return FLines; }

    // Tests only: runs on the weighing thread before each tile is sampled or encoded.
    void SetStepHook(std::function<void()> hook) { FStepHook = std::move(hook); }

signals:
    // A weighing ended (done, failed, or superseded and stopped).
    void Weighed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TResult;
    void Start();
    void Show(const std::shared_ptr<TResult>& result);
    void Retire();

    std::function<TMapRequest()> FRequest;
    std::function<int()> FQuality;
    std::function<void()> FStepHook;
    QTimer FDelay;
    QComboBox* FCompressionBox = nullptr;
    QString FCompressionTip;
    QWidget* FSummary = nullptr;
    // The weighing in hand, and the ones superseded, joined once they end.
    std::thread FWorker;
    std::shared_ptr<std::atomic<bool>> FStop;
    struct TRetired {
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Done;
    };
    std::vector<TRetired> FRetired;
    std::shared_ptr<std::atomic<bool>> FDone;
    int FGeneration = 0;
    bool FBusy = false;
    bool FPaused = false;
    // The last sample, for the key it was taken with.
    std::string FSampleKey;
    std::shared_ptr<const TTileSample> FSample;
    QStringList FLines;
    QString FShown;  // the last estimate's text, kept while the next is weighed
};

// What a run of each map of the plan will leave out of the lists (outside
// the crop, outside the picture) and the lines that are no place: each map
// completed and fitted as the run will. The notes of a picture's shape are
// the panel's and the summary's, asked about by no one. A map of a set whose
// picture cannot be read gives none (the run says why it fails); a single
// map's throws what reading it throws, before any question is asked.
QStringList LeftOutNotesOf(const TMapPlan& plan);

// Asks whether to go on when `notes` name what will be left out; true when
// there is nothing to ask or the user agrees.
bool MayGoOnLeavingOut(TDialogs& dialogs, QWidget* parent, const QStringList& notes);

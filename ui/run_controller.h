#pragma once
// The run of the window: the maps of one "Generate!", made one after another
// on a worker thread so that the window stays live. The controller owns the
// thread and the run's counts; the window learns of the run by its signals.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "generation/plan.h"
#include "generation/progress.h"

class QTimer;

// One map of the run in hand or of the set, and how it ended.
struct TMapRun {
    TPlannedMap Map;
    QStringList Notes{};  // the places the crop left out of the lists, the reader's notes
    bool Done = false;
    QString Failure{};
    QString Stopped{};
    bool Earlier = false;  // the map's files were there before the run
    bool Incomplete = false;  // a new map stopped or failed after some tiles was left
    bool Removed = false;  // the incomplete map was removed since
    int Tiles = 0;  // stored
    int Total = 0;
    int Png = 0;
    int Jpeg = 0;
    uint64_t Bytes = 0;
    double Seconds = 0;
};

class TRunController final : public QObject {
    Q_OBJECT
public:
    explicit TRunController(QObject* parent = nullptr);
    // A controller destroyed during a run stops it and waits: the store is
    // completed before the objects it reports to are gone.
    ~TRunController() override;

    // Starts the maps, the first at once. Throws when no thread can be had
    // (nothing has started then).
    void Start(const std::vector<TPlannedMap>& maps, int quality);
    // The run stops after the tiles in hand and completes its store; a set
    // makes no further map.
    void Stop() { FCancel = true; }
    bool Running() const { return FRunning; }
    bool Stopping() const { return FCancel.load(); }
    // Read as each tile is encoded: a change applies to the tiles after it.
    void SetQuality(int quality) { FQuality = quality; }

    // The maps of the run in hand or of the last one, and the one in hand.
    const std::vector<TMapRun>& Maps() const { return FMaps; }
    std::vector<TMapRun>& Maps() { return FMaps; }
    std::size_t Current() const { return FCurrent; }
    // The map in hand's counts: tiles encoded (never past the total), total, time.
    TRunProgress Progress() const;
    int Total() const { return FTotal; }

    // Tests only: runs on the run's thread after each stored tile, with the
    // count of tiles stored, before the run asks whether to stop.
    void SetTileStoredHook(std::function<void(int)> hook) { FTileStoredHook = std::move(hook); }

signals:
    // A map of the run begins: its tiles are known.
    void started(int total);
    // A tile was stored: the run's own text of its counts.
    void tileStored(int count, const QString& text);
    // Ten times a second during a run, for the bar and the time line.
    void progress();
    // The map at `index` of Maps() ended, made or not.
    void mapFinished(int index);
    // The last map ended, or the run was stopped or the map failed.
    void finished();

private:
    class TObserver;
    void StartNext();
    void MapEnded(const QString& failure, const QString& stopped);

    std::thread FWorker;
    std::unique_ptr<TObserver> FObserver;
    std::vector<TMapRun> FMaps;
    std::size_t FCurrent = 0;
    bool FRunning = false;
    std::atomic<int> FQuality{70};
    std::atomic<bool> FCancel{false};
    // The counts of the map in hand, written by its threads.
    std::atomic<int> FEncoded{0};
    std::atomic<int> FStored{0};
    int FTotal = 0;
    QElapsedTimer FClock;
    QTimer* FTicker = nullptr;
    std::function<void(int)> FTileStoredHook;
};

#include "ui/run_controller.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <new>

#include "generation/run.h"

class TRunController::TObserver final : public TRunObserver {
public:
    explicit TObserver(TRunController& run) : FRun(run) {}

    void RunStarted(int total) override
    {
        QMetaObject::invokeMethod(
            &FRun,
            [run = &FRun, total] {
                run->FTotal = total;
                run->FClock.restart();
                emit run->started(total);
            },
            Qt::QueuedConnection);
    }

    void TileEncoded() override { ++FRun.FEncoded; }

    void FormatsCounted(int, int) override {}

    void TileStored(int count, const std::string& progressText) override
    {
        FRun.FStored = count;
        const QString text = QString::fromStdString(progressText);
        QMetaObject::invokeMethod(&FRun, [run = &FRun, count, text] { emit run->tileStored(count, text); },
                                  Qt::QueuedConnection);
        if (FRun.FTileStoredHook)
            FRun.FTileStoredHook(count);
    }

    int Quality() override { return FRun.FQuality.load(); }
    bool CancelRequested() override { return FRun.FCancel.load(); }

private:
    TRunController& FRun;
};

TRunController::TRunController(QObject* parent) : QObject(parent), FObserver(std::make_unique<TObserver>(*this))
{
    FTicker = new QTimer(this);
    FTicker->setInterval(100);
    connect(FTicker, &QTimer::timeout, this, &TRunController::progress);
}

TRunController::~TRunController()
{
    if (FWorker.joinable()) {
        FCancel = true;
        FWorker.join();
    }
}

void TRunController::Start(const std::vector<TPlannedMap>& maps, int quality)
{
    if (FRunning || maps.empty())
        return;
    FMaps.clear();
    for (const TPlannedMap& m : maps)
        FMaps.push_back({m});
    FCurrent = 0;
    FCancel = false;
    FQuality = quality;
    FRunning = true;
    try {
        StartNext();
    } catch (...) {
        FRunning = false;
        throw;
    }
}

TRunProgress TRunController::Progress() const
{
    TRunProgress p;
    p.Total = FTotal;
    // Tiles are counted as they are encoded, so that the bar moves for a
    // picture read in order too; a tile encoded again after a split is not
    // counted twice past the total.
    p.Done = std::min(FTotal, std::max(FEncoded.load(), FStored.load()));
    p.Seconds = FClock.isValid() ? FClock.elapsed() / 1000.0 : 0;
    p.Ended = !FRunning;
    return p;
}

void TRunController::StartNext()
{
    const TPlannedMap planned = FMaps[FCurrent].Map;
    // What the run leaves of a new map differs from one over an earlier map.
    FMaps[FCurrent].Earlier = QFileInfo::exists(QString::fromStdString(planned.Descriptor)) ||
                              QFileInfo::exists(QString::fromStdString(planned.Store));
    const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    FEncoded = 0;
    FStored = 0;
    FTotal = 0;
    FClock.start();
    FWorker = std::thread([this, planned, threads] {
        QString failure, stopped;
        TRunResult result;
        QStringList notes;
        try {
            result = RunPlannedMap(planned, *FObserver, threads, [&notes](const TPlannedMap& m) {
                for (const TCropNote& n : m.CropNotes)
                    notes << QString::fromStdString(CropNoteText(n));
                for (const auto* list : {&m.PictureNotes, &m.ShapeNotes})
                    for (const std::string& note : *list)
                        notes << QString::fromStdString(note);
            });
            if (result.Cancelled)
                stopped = QString::fromStdString(StoppedRunText(result));
            for (const std::string& note : result.Notes)
                notes << QString::fromStdString(note);
        } catch (const std::bad_alloc&) {
            failure = QStringLiteral("Out of memory while generating the map");
        } catch (const std::exception& e) {
            failure = QString::fromStdString(e.what());
        } catch (...) {
            failure = QStringLiteral("The run failed for an unknown reason");
        }
        QMetaObject::invokeMethod(
            this,
            [this, failure, stopped, result, notes] {
                TMapRun& m = FMaps[FCurrent];
                m.Notes << notes;
                // A failure returns no result: the tiles stored are those last reported.
                m.Tiles = failure.isEmpty() ? result.TilesStored : FStored.load();
                m.Png = result.PngTiles;
                m.Jpeg = result.JpegTiles;
                m.Bytes = result.BytesStored;
                MapEnded(failure, stopped);
            },
            Qt::QueuedConnection);
    });
    FTicker->start();
}

void TRunController::MapEnded(const QString& failure, const QString& stopped)
{
    FWorker.join();
    TMapRun& m = FMaps[FCurrent];
    m.Seconds = FClock.elapsed() / 1000.0;
    m.Total = FTotal;
    m.Done = failure.isEmpty() && stopped.isEmpty();
    m.Failure = failure;
    m.Stopped = stopped;
    // A new map stopped or failed after some tiles is put in place for the
    // tiles stored (the run's rule): the user is told, and may look at it or remove it.
    m.Incomplete = !m.Done && !m.Earlier && QFileInfo::exists(QString::fromStdString(m.Map.Descriptor));
    const int index = static_cast<int>(FCurrent);
    // The next map of a set, unless the user stopped the set.
    const bool next = stopped.isEmpty() && !FCancel && FCurrent + 1 < FMaps.size();
    if (!next) {
        FTicker->stop();
        FRunning = false;
    }
    emit mapFinished(index);
    if (next) {
        ++FCurrent;
        try {
            StartNext();
        } catch (const std::exception& e) {  // no thread for the next map: the set ends here
            FMaps[FCurrent].Failure = QStringLiteral("Cannot start the run: ") + QString::fromStdString(e.what());
            FTicker->stop();
            FRunning = false;
            emit finished();
        }
        return;
    }
    emit finished();
}

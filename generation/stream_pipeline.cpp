#include "generation/stream_pipeline.h"

#include <algorithm>

#include "generation/worker_threads.h"

TStreamPipeline::TStreamPipeline(TPictureReader& reader, const GenerationSettings& settings, int nw, int nh,
                                 int threads, TRunObserver& observer, uint64_t budget,
                                 std::vector<std::string> spillFolders)
    : FReader(reader), FSettings(settings), FNW(nw), FNH(nh),
      // A few units a worker in each band, so that none waits long at a
      // band's end.
      FUnitColumns(std::max(1, (nw + 4 * std::max(threads, 1) - 1) / (4 * std::max(threads, 1)))),
      FObserver(observer), FSpool(budget, std::move(spillFolders)), FBandsToRead(nh)
{
    const std::exception_ptr failure = StartWorkers(FWorkers, std::max(threads, 1), [this] { Work(); });
    if (failure && FWorkers.empty())
        std::rethrow_exception(failure);
}

TStreamPipeline::~TStreamPipeline()
{
    {
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    FWake.notify_all();
    for (std::thread& t : FWorkers)
        t.join();
}

std::optional<TEncodedTile> TStreamPipeline::Take(int index)
{
    return FSpool.Take(index, [this] { return FObserver.CancelRequested(); });
}

int TStreamPipeline::FreeBuffer() const
{
    for (int i = 0; i < kBandBuffers; ++i)
        if (FBands[i].Index < 0)
            return i;
    return -1;
}

std::exception_ptr TStreamPipeline::Decode(int band, TBitmap& pixels)
{
    const int top = band * FSettings.TileHeight;
    const int rows = std::min(FSettings.TileHeight, FReader.Height() - top);
    try {
        if (pixels.Width() != FReader.Width() || pixels.Height() != rows)
            pixels.SetSize(FReader.Width(), rows);
        for (int y = 0; y < rows; y += kDecodeRows) {
            if (FStop)
                return nullptr;
            FReader.ReadRows(pixels.Row(y), pixels.Stride(), std::min(kDecodeRows, rows - y));
        }
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

void TStreamPipeline::Encode(const TUnit& unit, TBitmap& tile, std::optional<TTileEncoder>& encoder)
{
    const int tw = FSettings.TileWidth;
    const TBand& band = FBands[unit.Buffer];
    const TBitmap& pixels = band.Pixels;
    for (int c = unit.First; c < unit.First + unit.Columns; ++c) {
        if (FStop)
            return;
        TEncodedTile done;
        try {
            if (!encoder)
                encoder.emplace(FSettings.Compression);
            // Only edge tiles show the black fill; inside the picture the
            // copy covers every pixel.
            if (pixels.Width() - c * tw < tw || pixels.Height() < FSettings.TileHeight)
                tile.FillBlack();
            tile.CopyFrom(pixels, c * tw, 0);
            done.Format = encoder->Encode(tile, FObserver.Quality(), done.Bytes);
            FObserver.TileEncoded();
        } catch (...) {
            done.Bytes.Clear();
            done.Failure = std::current_exception();
        }
        FSpool.Put(c * FNH + band.Index, std::move(done));
    }
}

void TStreamPipeline::Work()
{
    TBitmap tile(FSettings.TileWidth, FSettings.TileHeight);
    std::optional<TTileEncoder> encoder;
    std::unique_lock lock(FMutex);
    for (;;) {
        if (FStop)
            return;
        const int buffer = FreeBuffer();
        if (buffer >= 0 && !FDecoding && FNextBand < FBandsToRead) {
            const int band = FNextBand++;
            FDecoding = true;
            FBands[buffer].Index = band;
            lock.unlock();
            const std::exception_ptr failure = Decode(band, FBands[buffer].Pixels);
            lock.lock();
            FDecoding = false;
            if (failure) {
                // Tile (0, band) is the first in store order that the failure
                // reaches; the tiles before it are in bands already decoded.
                FBands[buffer].Index = -1;
                FBandsToRead = band;
                TEncodedTile failed;
                failed.Failure = failure;
                lock.unlock();
                FSpool.Put(band, std::move(failed));
                lock.lock();
            } else {
                FBands[buffer].UnitsLeft = (FNW + FUnitColumns - 1) / FUnitColumns;
                for (int first = 0; first < FNW; first += FUnitColumns)
                    FUnits.push_back({buffer, first, std::min(FUnitColumns, FNW - first)});
            }
            FWake.notify_all();
            continue;
        }
        if (!FUnits.empty()) {
            const TUnit unit = FUnits.front();
            FUnits.pop_front();
            lock.unlock();
            Encode(unit, tile, encoder);
            lock.lock();
            if (--FBands[unit.Buffer].UnitsLeft == 0) {
                FBands[unit.Buffer].Index = -1;
                FWake.notify_all();
            }
            continue;
        }
        if (!FDecoding && FNextBand >= FBandsToRead)
            return;  // what is left is being encoded by others
        FWake.wait(lock);
    }
}

/*
 * Turns a picture read in order into encoded tiles by having each worker loop over Step, which
 * picks one job under FMutex and lets go of the lock while doing it. A band buffer goes from free
 * to decoding to decoded, and back to free when the last of its columns is encoded. FDecoding,
 * FNextBand and the bookkeeping in FBands change with FMutex held and decide who may touch a
 * buffer's pixels while the lock is off. Finished tiles and failures reach Take through FSpool.
 */
#include "generation/stream_pipeline.h"

#include <algorithm>
#include <new>

#include "generation/worker_threads.h"
#include "platform/error.h"

// The unit width is nw over four times the threads, rounded up: 50 columns on 4 threads give (50 +
// 15) / 16 = 4 columns, so a band is handed out in 13 units.
TStreamPipeline::TStreamPipeline(TPictureReader& reader, const GenerationSettings& settings, int nw, int nh,
                                 int threads, TRunObserver& observer, uint64_t budget,
                                 std::vector<std::string> spillFolders)
    : FReader(reader), FSettings(settings), FNW(nw), FNH(nh),
      // A few units a worker in each band, so that none waits long at a
      // band's end.
      FUnitColumns(std::max(1, (nw + 4 * std::max(threads, 1) - 1) / (4 * std::max(threads, 1)))),
      FObserver(observer), FSpool(budget, std::move(spillFolders)), FBandsToRead(nh),
      FOutOfMemory(std::make_exception_ptr(Exception("Out of memory while reading \"" + settings.SourcePath +
                                                     "\" and encoding its tiles")))
{
    // No thread at all: Take does the work.
    StartWorkers(FWorkers, std::max(threads, 1), [this] { Work(); });
}

TStreamPipeline::~TStreamPipeline()
{
    {
        std::lock_guard lock(FMutex);
        // Set under the lock: a worker holds it from its look at FStop until it waits, so the wake
        // below cannot fall between the two and be lost.
        FStop = true;
    }
    FWake.notify_all();
    for (std::thread& t : FWorkers)
        t.join();
}

std::optional<TEncodedTile> TStreamPipeline::Take(int index)
{
    if (FWorkers.empty()) {
        std::unique_lock lock(FMutex);
        while (!FSpool.Holds(index)) {
            if (FObserver.CancelRequested())
                return std::nullopt;
            // On this path no other thread makes tiles, so when Step finds nothing to do and the
            // tile is still missing, waiting would never end.
            if (!Step(lock, FHere))
                throw Exception("Tile " + std::to_string(index) + " of \"" + FSettings.SourcePath +
                                "\" was never made");
        }
    }
    return FSpool.Take(index, [this] { return FObserver.CancelRequested(); });
}

template <class F>
std::exception_ptr TStreamPipeline::OutOfMemory(F what) const noexcept
{
    try {
        // what() builds a string and may itself run out of memory, so it is called inside the try.
        return std::make_exception_ptr(Exception("Out of memory while " + what()));
    } catch (...) {
        return FOutOfMemory;
    }
}

int TStreamPipeline::FreeBuffer() const
{
    for (int i = 0; i < kBandBuffers; ++i)
        if (FBands[i].Index < 0 && !FBands[i].Sizing)
            return i;
    return -1;
}

int TStreamPipeline::BufferToSize() const
{
    // Sizing ahead pays only while another thread decodes; otherwise Step would give a free buffer
    // straight to the decoder.
    if (!FDecoding || FNextBand >= FBandsToRead)
        return -1;
    for (int i = 0; i < kBandBuffers; ++i) {
        const TBand& b = FBands[i];
        if (b.Index < 0 && !b.Sizing &&
            (b.Pixels.Width() != FReader.Width() || b.Pixels.Height() != FSettings.TileHeight))
            return i;
    }
    return -1;
}

int TStreamPipeline::ReadyBuffer() const
{
    int ready = -1;
    for (int i = 0; i < kBandBuffers; ++i) {
        const TBand& b = FBands[i];
        // A band whose columns are all handed out is passed over even while some are still being
        // encoded. Of two ready bands the upper one goes first.
        if (b.Index >= 0 && b.Decoded && b.NextColumn < FNW && (ready < 0 || b.Index < FBands[ready].Index))
            ready = i;
    }
    return ready;
}

// Runs without the lock; FDecoding keeps it to one thread at a time, as the reader must be read in
// order. With tiles 192 high and a picture of 500 rows, band 2 starts at row 384 and has 116 rows,
// read as seven lots of 16 and one of 4.
std::exception_ptr TStreamPipeline::Decode(int band, TBitmap& pixels)
{
    const int top = band * FSettings.TileHeight;
    const int rows = std::min(FSettings.TileHeight, FReader.Height() - top);
    int y = 0;
    try {
        if (pixels.Width() != FReader.Width() || pixels.Height() != rows)
            pixels.SetSize(FReader.Width(), rows);
        for (; y < rows; y += kDecodeRows) {
            // A half-read band returned as a success does no harm here: Encode looks at FStop
            // before each tile and makes none from it.
            if (FStop)
                return nullptr;
            FReader.ReadRows(pixels.Row(y), pixels.Stride(), std::min(kDecodeRows, rows - y));
        }
    } catch (const std::bad_alloc&) {
        return OutOfMemory([&] {
            return "reading rows " + std::to_string(top + y) + " to " +
                   std::to_string(top + std::min(rows, y + kDecodeRows) - 1) + " of \"" + FSettings.SourcePath + "\"";
        });
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Reads the band without the lock: the buffer keeps its index and pixels until ColumnsLeft reaches
// 0, and Step lowers that only after this returns.
void TStreamPipeline::Encode(const TUnit& unit, TTools& tools)
{
    const int tw = FSettings.TileWidth;
    const TBand& band = FBands[unit.Buffer];
    const TBitmap& pixels = band.Pixels;
    for (int c = unit.First; c < unit.First + unit.Columns; ++c) {
        if (FStop)
            return;
        // Store order runs down each column: with 5 bands, column 3 of band 2 is tile 3 * 5 + 2 =
        // 17.
        const int index = c * FNH + band.Index;
        TEncodedTile done;
        try {
            if (tools.Tile.Width() != tw || tools.Tile.Height() != FSettings.TileHeight)
                tools.Tile.SetSize(tw, FSettings.TileHeight);
            std::optional<TTileEncoder>& encoder = tools.Encoder;
            if (!encoder)
                MakeTileEncoder(FSettings, encoder);
            TBitmap& tile = tools.Tile;
            // Only edge tiles show the black fill; inside the picture the
            // copy covers every pixel.
            if (pixels.Width() - c * tw < tw || pixels.Height() < FSettings.TileHeight)
                tile.FillBlack();
            tile.CopyFrom(pixels, c * tw, 0);
            tools.Encoded.Clear();
            done.Format = encoder->Encode(tile, FObserver.Quality(), tools.Encoded);
            done.Bytes.Write(tools.Encoded.Data(), tools.Encoded.Size());
            FObserver.TileEncoded();
        } catch (const std::bad_alloc&) {
            done.Bytes.Clear();
            done.Failure = OutOfMemory([&] { return "encoding tile " + std::to_string(index); });
        } catch (...) {
            done.Bytes.Clear();
            done.Failure = std::current_exception();
        }
        // A failed tile is put as well, without bytes, so the writer meets the failure at its own
        // index.
        FSpool.Put(index, std::move(done));
    }
}

bool TStreamPipeline::Step(std::unique_lock<std::mutex>& lock, TTools& tools)
{
    const int buffer = FreeBuffer();
    if (buffer >= 0 && !FDecoding && FNextBand < FBandsToRead) {
        // Band, reader and buffer are all claimed before the lock is released, so no other worker
        // can start a second decode or pick this buffer.
        const int band = FNextBand++;
        FDecoding = true;
        TBand& b = FBands[buffer];
        b.Index = band;
        b.Decoded = false;
        lock.unlock();
        const std::exception_ptr failure = Decode(band, b.Pixels);
        lock.lock();
        FDecoding = false;
        if (failure) {
            // Tile (0, band) is the first in store order that the failure
            // reaches; the tiles before it are in bands already decoded.
            b.Index = -1;
            // Ends the reading for every worker, while bands already decoded are still encoded. If
            // band 3 fails, tiles 0 to 2 still come from bands 0 to 2 and tile 3 carries the
            // failure.
            FBandsToRead = band;
            TEncodedTile failed;
            failed.Failure = failure;
            lock.unlock();
            FSpool.Put(band, std::move(failed));
            lock.lock();
        } else {
            b.Decoded = true;
            b.NextColumn = 0;
            b.ColumnsLeft = FNW;
        }
        FWake.notify_all();
        return true;
    }
    const int ready = ReadyBuffer();
    if (ready < 0) {
        // Fresh memory costs its first touch: the next band's buffer is
        // zeroed here, beside the decode, rather than by the decoder.
        const int idle = BufferToSize();
        if (idle < 0)
            return false;
        TBand& b = FBands[idle];
        // Keeps FreeBuffer and BufferToSize from choosing this buffer while the lock is off.
        b.Sizing = true;
        lock.unlock();
        try {
            b.Pixels.SetSize(FReader.Width(), FSettings.TileHeight);
        } catch (const std::bad_alloc&) {
            // The decoder sizes it, and says so if memory is still short.
        }
        lock.lock();
        b.Sizing = false;
        FWake.notify_all();
        return true;
    }
    TBand& b = FBands[ready];
    const TUnit unit{ready, b.NextColumn, std::min(FUnitColumns, FNW - b.NextColumn)};
    // Advanced before unlocking, so no two workers get the same columns. The last unit may be
    // narrower: with 50 columns in units of 4, the one starting at 48 has 2.
    b.NextColumn += unit.Columns;
    lock.unlock();
    Encode(unit, tools);
    lock.lock();
    b.ColumnsLeft -= unit.Columns;
    // NextColumn counts columns handed out, ColumnsLeft those not yet finished. Only the latter
    // tells when nobody reads the pixels any more and the buffer can take another band.
    if (b.ColumnsLeft == 0) {
        b.Index = -1;
        b.Decoded = false;
        FWake.notify_all();
    }
    return true;
}

void TStreamPipeline::Work()
{
    try {
        TTools tools;
        std::unique_lock lock(FMutex);
        for (;;) {
            if (FStop)
                return;
            if (Step(lock, tools))
                continue;
            // While a band is being decoded, or one is still to be read, more units will come, so
            // the worker waits instead of leaving.
            if (!FDecoding && FNextBand >= FBandsToRead)
                return;  // what is left is being encoded by others
            FWake.wait(lock);
        }
    } catch (...) {
        // Nothing above should throw; if it does, the writer hears it at
        // the first tile that is missing, and the others stop.
        FSpool.Fail(std::current_exception());
        FStop = true;
        FWake.notify_all();
    }
}

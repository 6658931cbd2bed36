/*
 * Cuts and encodes tiles from a source that can be read at any rectangle, while keeping the
 * encoded tiles that wait for the writer near a memory budget. Workers get units of neighbouring
 * columns in one band from TBandSchedule, reserve the expected bytes, and replace each reservation
 * with the real size when Put files the tile in FDone. Take removes tiles by index and gives their
 * bytes back. FMutex guards the schedule, FHeld and FDone; FRoom wakes workers held back by the
 * budget, FTileReady wakes the writer. Without workers, Take encodes on the calling thread.
 */
#include "generation/tile_pipeline.h"

#include <algorithm>
#include <new>
#include <optional>

#include "generation/worker_threads.h"
#include "platform/error.h"

namespace {

// The memory a waiting tile holds: a stream grown while encoding has room
// beyond its bytes.
uint64_t Footprint(const TEncodedTile& tile)
{
    // Put adds this figure to FHeld and Take subtracts it, so a tile must not change while it
    // waits in FDone.
    return tile.Bytes.Bytes().capacity();
}

}  // namespace

TBandSchedule::TBandSchedule(int nw, int nh, int maxColumns, uint64_t budget, uint64_t guess)
    : FNW(nw), FNH(std::max(nh, 1)), FMaxColumns(std::max(maxColumns, 1)), FBudget(budget),
      FGuess(std::max<uint64_t>(guess, 1))
{
}

// Walks a strip of columns from the top band to the bottom, then moves on to the strip at its
// right. FCurrent is the strip in progress; FSplit holds the columns set aside when a strip had to
// be narrowed.
TBandSchedule::TStep TBandSchedule::Next(uint64_t held, int writerNext, TBandUnit& unit)
{
    if (FCurrent.Band >= FNH || FCurrent.First >= FCurrent.End) {
        // Looked at before the end test: after a split FCurrent.End is not the end of the columns
        // planned so far, and going by it would hand out columns twice.
        if (FSplit.First < FSplit.End) {
            FCurrent = FSplit;
            FSplit = {};
        } else {
            if (FCurrent.End >= FNW)
                return TStep::Done;
            // As many columns as the budget holds at the tile size seen so far.
            const int first = FCurrent.End;
            // A strip must fit over its full height, as its later columns wait until the earlier
            // ones are taken. A budget of 1,000,000 with 10 bands and 20,000 bytes expected a tile
            // gives 5 columns.
            const uint64_t fit = FBudget / (static_cast<uint64_t>(FNH) * Expected());
            // At least one column, even when the budget holds less than that, so the schedule
            // always moves on.
            const int columns = static_cast<int>(
                std::clamp<uint64_t>(fit, 1, static_cast<uint64_t>(std::min(FMaxColumns, FNW - first))));
            FCurrent = {first, first + columns, 0};
        }
    }
    const uint64_t perTile = Expected();
    int width = FCurrent.End - FCurrent.First;
    if (width > 1 && held + perTile * static_cast<uint64_t>(width) > FBudget) {
        // Larger tiles than expected: this column goes on alone, the rest of
        // the strip follows it from this band on.
        FSplit = {FCurrent.First + 1, FCurrent.End, FCurrent.Band};
        FCurrent.End = FCurrent.First + 1;
        width = 1;
    }
    unit = {FCurrent.Band, FCurrent.First, width};
    // The unit with the writer's next tile passes even over the budget: the writer takes tiles in
    // order, so holding that one back would leave both sides waiting. On Wait the band does not
    // advance, and the next call offers the same unit again.
    if (held + perTile * static_cast<uint64_t>(width) > FBudget && !unit.Holds(writerNext, FNH))
        return TStep::Wait;
    ++FCurrent.Band;
    return TStep::Unit;
}

// Three bytes a pixel, 110,592 for a tile of 192 by 192, serves both to limit the columns read at
// once and as the first guess of an encoded tile's size.
TTilePipeline::TTilePipeline(const TTileSource& source, const GenerationSettings& settings, int nw, int nh,
                             int threads, TRunObserver& observer, uint64_t budget)
    : FSource(source), FSettings(settings), FNH(nh), FObserver(observer),
      FSchedule(nw, nh,
                static_cast<int>(std::min<uint64_t>(
                    kBandBytes / (uint64_t{3} * static_cast<uint64_t>(settings.TileWidth) *
                                  static_cast<uint64_t>(settings.TileHeight)),
                    static_cast<uint64_t>(std::max(nw, 1)))),
                budget, uint64_t{3} * static_cast<uint64_t>(settings.TileWidth) * settings.TileHeight),
      FOutOfMemory(std::make_exception_ptr(Exception("Out of memory while cutting tiles from the picture")))
{
    // More workers than tiles would have nothing to do.
    const int workers = static_cast<int>(std::clamp<int64_t>(int64_t{nw} * nh, 1, std::max(threads, 1)));
    // Started in the constructor's body, when all members the workers use are initialised.
    StartWorkers(FWorkers, workers, [this] { Work(); });
}

TTilePipeline::~TTilePipeline()
{
    {
        std::lock_guard lock(FMutex);
        // NextUnit holds the lock from its look at FStop until it waits on FRoom, so with the flag
        // set under the lock no worker misses the wake.
        FStop = true;
    }
    FRoom.notify_all();
    for (std::thread& t : FWorkers)
        t.join();
}

TEncodedTile TTilePipeline::Take(int index)
{
    if (FWorkers.empty())
        return EncodeHere(index);
    std::unique_lock lock(FMutex);
    // Tells the schedule which unit may pass the budget, and Put which tile is worth a wake.
    FWriterNext = index;
    if (FWaiting)  // the unit that may pass the budget is another one now
        FRoom.notify_all();
    FTileReady.wait(lock, [&] { return FDone.count(index) != 0 || FFailure; });
    // A finished tile is handed over even when FFailure is set; the general failure counts only
    // when the wanted tile is missing.
    if (FDone.count(index) == 0)
        std::rethrow_exception(FFailure);
    auto node = FDone.extract(index);
    FHeld -= Footprint(node.mapped());
    if (FWaiting)
        FRoom.notify_all();
    lock.unlock();
    if (node.mapped().Failure)
        std::rethrow_exception(node.mapped().Failure);
    return std::move(node.mapped());
}

template <class F>
std::exception_ptr TTilePipeline::OutOfMemory(F what) const noexcept
{
    try {
        return std::make_exception_ptr(Exception("Out of memory while " + what()));
    } catch (...) {
        return FOutOfMemory;
    }
}

TEncodedTile TTilePipeline::EncodeHere(int index)
{
    const int tw = FSettings.TileWidth;
    const int th = FSettings.TileHeight;
    TEncodedTile done;
    try {
        if (FHereTile.Width() != tw || FHereTile.Height() != th)
            FHereTile.SetSize(tw, th);
        if (!FHereEncoder)
            MakeTileEncoder(FSettings, FHereEncoder);
        FHereTile.FillBlack();
        // Undoes the store order: with 5 bands, tile 17 is column 3, band 2, so at 192 by 192 it
        // is cut at x 576, y 384.
        FSource.CopyRect(index / FNH * tw, index % FNH * th, FHereTile);
        done.Format = FHereEncoder->Encode(FHereTile, FObserver.Quality(), done.Bytes);
        FObserver.TileEncoded();
    } catch (const std::bad_alloc&) {
        std::rethrow_exception(OutOfMemory([&] { return "encoding tile " + std::to_string(index); }));
    }
    return done;
}

// For failures that belong to no single tile. The first one is kept, and the writer gets it at the
// next tile it finds missing.
void TTilePipeline::Fail(std::exception_ptr failure)
{
    {
        std::lock_guard lock(FMutex);
        if (!FFailure)
            FFailure = failure;
    }
    FTileReady.notify_all();
}

void TTilePipeline::Put(int index, TEncodedTile tile, uint64_t reserved)
{
    const uint64_t bytes = Footprint(tile);
    std::lock_guard lock(FMutex);
    // Swaps the reservation for the real size: with 900 held, 200 of it reserved for this tile, a
    // tile of 150 leaves 850.
    FHeld = FHeld + bytes - reserved;
    // A failed tile says nothing about how large encoded tiles are, so it stays out of the
    // estimate.
    if (!tile.Failure)
        FSchedule.Seen(bytes);
    FDone.emplace(index, std::move(tile));
    // Other tiles need no wake, since Take looks in FDone before it waits.
    if (index == FWriterNext)
        FTileReady.notify_one();
    if (FWaiting && bytes < reserved)
        FRoom.notify_all();
}

bool TTilePipeline::NextUnit(TBandUnit& unit, uint64_t& reserved)
{
    std::unique_lock lock(FMutex);
    for (;;) {
        if (FStop)
            return false;
        const TBandSchedule::TStep step = FSchedule.Next(FHeld, FWriterNext, unit);
        if (step == TBandSchedule::TStep::Done)
            return false;
        if (step == TBandSchedule::TStep::Unit)
            break;
        ++FWaiting;
        FRoom.wait(lock);
        --FWaiting;
    }
    // The figure is for one tile, and Put gives it back tile by tile. It is added under the same
    // lock as the schedule's decision, so the next worker already sees these bytes as held.
    reserved = FSchedule.Expected();
    FHeld += reserved * static_cast<uint64_t>(unit.Columns);
    return true;
}

void TTilePipeline::Work()
{
    try {
        WorkUnits();
    } catch (const std::bad_alloc&) {
        // Uses the exception made in the constructor, as building a message now could fail again.
        Fail(FOutOfMemory);
    } catch (...) {
        Fail(std::current_exception());
    }
}

void TTilePipeline::WorkUnits()
{
    const int tw = FSettings.TileWidth;
    const int th = FSettings.TileHeight;
    TBitmap tile(tw, th);
    TBitmap band;
    std::optional<TTileEncoder> encoder;
    TBandUnit unit;
    uint64_t reserved = 0;
    while (NextUnit(unit, reserved)) {
        const int top = unit.Band * th;
        const int left = unit.First * tw;
        const int rows = std::min(th, FSource.Height() - top);
        // The last unit may reach past the picture: at width 1000 with tiles of 192, columns 3 to
        // 5 start at x 576 and have 424 pixels, not 576. Column 5 then gets 40 pixels and the
        // black fill.
        const int width = static_cast<int>(std::min<int64_t>(int64_t{unit.Columns} * tw, FSource.Width() - left));
        std::exception_ptr readFailure;
        try {
            if (band.Width() != width || band.Height() != rows)
                band.SetSize(width, rows);
            FSource.ReadRect(left, top, width, rows, band.Data(), band.Stride());
        } catch (const std::bad_alloc&) {
            readFailure = OutOfMemory([&] {
                return "reading rows " + std::to_string(top) + " to " + std::to_string(top + rows - 1) + " of \"" +
                       FSettings.SourcePath + "\"";
            });
        } catch (...) {
            readFailure = std::current_exception();
        }
        for (int c = 0; c < unit.Columns; ++c) {
            if (FStop)
                return;
            TEncodedTile done;
            // One failed read fails each tile of the unit, so every index gets its entry in FDone
            // and its reservation is returned.
            done.Failure = readFailure;
            if (!readFailure) {
                try {
                    if (!encoder)
                        MakeTileEncoder(FSettings, encoder);
                    // Only edge tiles show the black fill; inside the
                    // picture the copy covers every pixel.
                    if (width - c * tw < tw || rows < th)
                        tile.FillBlack();
                    tile.CopyFrom(band, c * tw, 0);
                    done.Format = encoder->Encode(tile, FObserver.Quality(), done.Bytes);
                    FObserver.TileEncoded();
                } catch (const std::bad_alloc&) {
                    done.Bytes.Clear();
                    done.Failure = OutOfMemory(
                        [&] { return "encoding tile " + std::to_string((unit.First + c) * FNH + unit.Band); });
                } catch (...) {
                    done.Bytes.Clear();
                    done.Failure = std::current_exception();
                }
            }
            // Filed one by one, so the writer can take a unit's first tile while the rest are
            // still being encoded.
            Put((unit.First + c) * FNH + unit.Band, std::move(done), reserved);
        }
    }
}

/*
 * Keeps encoded tiles from Put until Take asks for them, either in a map in memory or, past the
 * budget, in a scratch file with a map of offsets. FMutex guards both maps, the byte counts and
 * the failure, while tile data is written and read back without it, so that other threads can go
 * on. An index enters a map once its bytes are complete, which is what lets Take read the file
 * unlocked. An error travels with the tile it hit where possible, and otherwise through FFailure
 * to later Takes.
 */
#include "generation/tile_spool.h"

#include <chrono>
#include <exception>

#include "platform/error.h"
#include "platform/unnamed_file.h"

namespace {

constexpr const char* kWhat = "a scratch file for encoded tiles";

// The memory a waiting tile holds: a stream grown while encoding has room
// beyond its bytes.
uint64_t Footprint(const TEncodedTile& tile)
{
    return tile.Bytes.Bytes().capacity();
}

}  // namespace

TTileSpool::TTileSpool(uint64_t budget, std::vector<std::string> folders)
    : FBudget(budget), FFolders(std::move(folders)),
      FOutOfMemory(std::make_exception_ptr(Exception("Out of memory while keeping encoded tiles for the writer")))
{
}

void TTileSpool::Put(int index, TEncodedTile tile) noexcept
{
    std::unique_lock lock(FMutex);
    try {
        // The budget counts allocated room, not bytes used: with a budget of 100 and 80 held, a
        // tile of 20 stays and one of 30 is spilled. A failed tile stays in memory whatever the
        // budget, since its exception cannot go to the file.
        if (!tile.Failure && FHeldBytes + Footprint(tile) > FBudget)
            Spill(index, tile, lock);
        else {
            // Measured before the move takes the bytes away, and added after the insert, so that a
            // throwing emplace leaves the count right.
            const uint64_t bytes = Footprint(tile);
            FHeld.emplace(index, std::move(tile));
            FHeldBytes += bytes;
        }
    } catch (...) {  // no memory for the map's node: the tile is lost, so is the run
        if (!FFailure)
            FFailure = FOutOfMemory;
    }
    // Nearly every tile comes before the writer wants it (a picture read top
    // to bottom gives the store's first tile last): waking it for each would
    // cost a switch of threads a tile.
    if (index == FWaitingFor || FFailure)
        FArrived.notify_all();
}

void TTileSpool::Fail(std::exception_ptr failure) noexcept
{
    {
        std::lock_guard lock(FMutex);
        if (!FFailure)
            FFailure = failure;
    }
    FArrived.notify_all();
}

bool TTileSpool::Holds(int index) const
{
    std::lock_guard lock(FMutex);
    return FHeld.count(index) != 0 || FSpilled.count(index) != 0;
}

// Called and returns with the lock held; writes without it.
void TTileSpool::Spill(int index, TEncodedTile& tile, std::unique_lock<std::mutex>& lock)
{
    try {
        if (!FFile.IsOpen())
            FFile = CreateUnnamedFile(FFolders, kWhat);
        const uint64_t size = tile.Bytes.Size();
        const uint64_t offset = FFileEnd;
        // Claimed under the lock, so that two spills at once write to separate ranges: sizes 10
        // and 5 get offsets 0 and 10.
        FFileEnd += size;
        lock.unlock();
        try {
            FFile.WriteAt(offset, tile.Bytes.Data(), size, "Cannot write the scratch file for encoded tiles in");
        } catch (...) {
            // The outer handler changes FHeld and Put then reads FWaitingFor, so the lock must be
            // held again before the exception leaves.
            lock.lock();
            throw;
        }
        lock.lock();
        FSpilled.emplace(index, TSpilled{offset, size, tile.Format});
    } catch (...) {
        TEncodedTile failed;
        failed.Failure = std::current_exception();
        FHeld.emplace(index, std::move(failed));
    }
}

std::optional<TEncodedTile> TTileSpool::Take(int index, const std::function<bool()>& cancelled)
{
    std::unique_lock lock(FMutex);
    for (;;) {
        // Both maps are searched before FFailure is looked at, so tiles that arrived before a
        // failure are still handed out.
        if (auto held = FHeld.find(index); held != FHeld.end()) {
            TEncodedTile tile = std::move(held->second);
            FHeld.erase(held);
            FHeldBytes -= Footprint(tile);
            lock.unlock();
            if (tile.Failure)
                std::rethrow_exception(tile.Failure);
            return tile;
        }
        if (auto spilled = FSpilled.find(index); spilled != FSpilled.end()) {
            const TSpilled at = spilled->second;
            FSpilled.erase(spilled);
            lock.unlock();
            TEncodedTile tile;
            tile.Format = at.Format;
            tile.Bytes.Bytes().resize(static_cast<std::size_t>(at.Size));
            if (FFile.ReadAt(at.Offset, tile.Bytes.Bytes().data(), tile.Bytes.Size()) != at.Size)
                throw EStreamError("The scratch file for encoded tiles in \"" + FFile.Path() +
                                   "\" ended before tile " + std::to_string(index));
            return tile;
        }
        if (FFailure)
            std::rethrow_exception(FFailure);
        if (cancelled && cancelled())
            return std::nullopt;
        // Set under the lock that wait_for releases, so a Put cannot slip in between. There is one
        // slot: it serves a single waiting thread.
        FWaitingFor = index;
        FArrived.wait_for(lock, std::chrono::milliseconds(50));
        FWaitingFor = -1;
    }
}

uint64_t TTileSpool::HeldBytes() const
{
    std::lock_guard lock(FMutex);
    return FHeldBytes;
}

uint64_t TTileSpool::SpilledBytes() const
{
    std::lock_guard lock(FMutex);
    // Space claimed, not space in use: a failed write counts too, and Take does not lower it.
    return FFileEnd;
}

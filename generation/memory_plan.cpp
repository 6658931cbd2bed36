#include "generation/memory_plan.h"

#include <algorithm>

#include "encoding/tile_encoder.h"
#include "generation/stream_pipeline.h"
#include "generation/tile_pipeline.h"
#include "platform/error.h"
#include "platform/memory.h"

namespace {

// An encoder's libjpeg compressor and zlib stream (level 9: 256 KiB of
// window and hash, 64 KiB of pending output), rounded up.
constexpr uint64_t kEncoderBytes = uint64_t{1} << 20;

}  // namespace

TMemoryPlan::TMemoryPlan(const GenerationSettings& settings, int threads)
    : FSettings(settings), FThreads(std::max(threads, 1))
{
    const TMemoryAvailable budget = RunMemoryBudget(settings.MemoryLimit);
    FBudget = budget.Bytes;
    FBudgetSource = budget.Source;
}

// A worker's tile, the adaptive encoder's two images of it and the PNG
// encoder's filtered rows (each at most the tile's pixels and a little), and
// the encoders themselves.
uint64_t TMemoryPlan::WorkerBytes() const
{
    const uint64_t tile = uint64_t{3} * static_cast<uint64_t>(FSettings.TileWidth) *
                          static_cast<uint64_t>(FSettings.TileHeight);
    return 5 * tile + kEncoderBytes;
}

uint64_t TMemoryPlan::StreamedBytes(int width, int height) const
{
    const int mapWidth = FSettings.Crop ? std::min(FSettings.Crop->Width, width) : width;
    const uint64_t bandRows = static_cast<uint64_t>(std::min(FSettings.TileHeight, std::max(height, 1)));
    const uint64_t band = TimesBytes(TimesBytes(3, static_cast<uint64_t>(mapWidth)), bandRows);
    uint64_t bytes = TimesBytes(band, TStreamPipeline::kBandBuffers);
    // The writer encodes too when no worker starts.
    bytes = AddBytes(bytes, TimesBytes(WorkerBytes(), static_cast<uint64_t>(FThreads) + 1));
    if (FSettings.Crop)  // the row that the rows above the rectangle pass through
        bytes = AddBytes(bytes, TimesBytes(3, static_cast<uint64_t>(width)));
    // The store's index entries, 8 bytes a tile at most.
    const uint64_t tiles = TimesBytes((static_cast<uint64_t>(mapWidth) + FSettings.TileWidth - 1) / FSettings.TileWidth,
                                 (static_cast<uint64_t>(height) + FSettings.TileHeight - 1) / FSettings.TileHeight);
    return AddBytes(bytes, std::min<uint64_t>(TimesBytes(tiles, 8), uint64_t{1} << 20));
}

void TMemoryPlan::Check(uint64_t need, const TReaderMemory& reader)
{
    FFixed = need;
    FWeighed = true;
    if (need <= FBudget)
        return;
    std::string text = "The picture \"" + FSettings.SourcePath + "\" (" + std::to_string(reader.Width) + " x " +
                       std::to_string(reader.Height) + " pixels) needs " + MemoryText(need) +
                       " of memory to be made into tiles";
    if (!reader.Why.empty())
        text += " (" + MemoryText(reader.Bytes) + " of it as " + reader.Why + ")";
    text += ", and " + MemoryText(FBudget) + " is available (" + FBudgetSource + "). ";
    if (!reader.Remedy.empty())
        text += reader.Remedy + "; ";
    else
        text += "A lower tile height or a crop (--crop) takes less; ";
    text += "tessellor-cli --memory SIZE sets the memory a run may use.";
    throw EMemoryNeeded(text);
}

TMemoryGate TMemoryPlan::Gate()
{
    return [this](const TReaderMemory& reader) {
        uint64_t rest = reader.AtRandom ? RandomBytes(reader.Width, reader.Height)
                                        : StreamedBytes(reader.Width, reader.Height);
        // The workers and the writer each read when they cut a tile.
        rest = AddBytes(rest, TimesBytes(reader.WorkerBytes, static_cast<uint64_t>(FThreads) + 1));
        Check(AddBytes(rest, reader.Bytes), reader);
        if (FBudget == UINT64_MAX)
            return UINT64_MAX;
        if (reader.AtRandom) {
            // A map's cache of decoded tiles shares what is left with the
            // tiles waiting for the writer, and is counted before them.
            const uint64_t share = reader.Bytes + (FBudget - FFixed) / 2;
            FFixed = AddBytes(rest, share);
            return share;
        }
        // The reader's library may have what the rest leaves, less the
        // waiting tiles' least.
        return FBudget - std::min(FBudget, rest);
    };
}

void TMemoryPlan::CheckSource(const TPictureSource& source)
{
    if (FWeighed)
        return;
    TReaderMemory reader;
    reader.Width = source.Width();
    reader.Height = source.Height();
    if (source.Rows) {
        Check(StreamedBytes(reader.Width, reader.Height), reader);
        return;
    }
    Check(RandomBytes(reader.Width, reader.Height), reader);
}

uint64_t TMemoryPlan::RandomBytes(int width, int height) const
{
    // A run-length BMP's index: a checkpoint of 16 bytes every 16 rows.
    const uint64_t indexBytes = static_cast<uint64_t>(height);
    const int mapWidth = FSettings.Crop ? std::min(FSettings.Crop->Width, width) : width;
    // A worker's strip: as many tile columns as kBandBytes holds, at least
    // one; its row buffers for converting a BMP's rows.
    const uint64_t tile = uint64_t{3} * static_cast<uint64_t>(FSettings.TileWidth) *
                          static_cast<uint64_t>(FSettings.TileHeight);
    const uint64_t columns = (static_cast<uint64_t>(mapWidth) + FSettings.TileWidth - 1) / FSettings.TileWidth;
    const uint64_t strip = std::max(tile, std::min<uint64_t>(TTilePipeline::kBandBytes, TimesBytes(tile, columns)));
    const uint64_t rows = TimesBytes(6, std::min<uint64_t>(static_cast<uint64_t>(mapWidth), kTileSizes[6] * 16));
    const uint64_t need =
        TimesBytes(AddBytes(AddBytes(strip, rows), WorkerBytes()), static_cast<uint64_t>(FThreads) + 1);
    return AddBytes(need, indexBytes);
}

uint64_t TMemoryPlan::WaitingBudget(uint64_t wanted) const
{
    if (FBudget == UINT64_MAX)
        return wanted;
    return std::min(wanted, FBudget - std::min(FBudget, FFixed));
}

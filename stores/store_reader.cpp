#include "stores/store_reader.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/error.h"
#include "platform/streams.h"

namespace {

bool FileSize(const std::string& path, uint64_t& size)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

void ReadDir(const std::string& folder, int expected, TStoreIndex& index)
{
    for (int i = 0; i < expected; ++i) {
        const std::string file = folder + std::to_string(i) + ".png";
        uint64_t size = 0;
        if (!FileSize(file, size)) {
            index.Faults.push_back("tile " + std::to_string(i) + ": file \"" + file + "\" is missing");
            return;
        }
        index.Tiles.push_back({file, 0, size});
    }
}

void ReadBlock64(const std::string& folder, int expected, TStoreIndex& index)
{
    const int blocks = expected == 0 ? 1 : (expected + kBlockTiles - 1) / kBlockTiles;
    for (int b = 0; b < blocks; ++b) {
        const std::string file = folder + std::to_string(b) + ".blk";
        uint64_t length = 0;
        if (!FileSize(file, length)) {
            index.Faults.push_back("block " + std::to_string(b) + ": file \"" + file + "\" is missing");
            return;
        }
        const int inBlock = std::min(kBlockTiles, expected - b * kBlockTiles);
        if (inBlock <= 0) {  // a map without tiles leaves one empty block
            if (length != 0)
                index.Faults.push_back("block \"" + file + "\" should be empty but holds " +
                                       std::to_string(length) + " bytes");
            return;
        }
        if (length < kBlockHeaderSize) {
            index.Faults.push_back("block \"" + file + "\" is incomplete: " + std::to_string(length) +
                                   " bytes, shorter than its 512-byte header");
            return;
        }
        std::vector<uint8_t> header(kBlockHeaderSize);
        try {
            TFileReader reader(file);
            reader.ReadAt(0, header.data(), header.size());
        } catch (const Exception& e) {
            index.Faults.push_back(e.what());
            return;
        }
        std::vector<TileEntry> entries = DecodeTileEntries(header.data(), kBlockTiles);
        if (entries[0].Offset == 0 && entries[0].Size == 0) {
            index.Faults.push_back("block \"" + file + "\" is incomplete: its header was never written (the run "
                                   "that wrote it did not finish)");
            return;
        }
        const std::size_t faultsBefore = index.Faults.size();
        for (int i = inBlock; i < kBlockTiles; ++i)
            if (entries[i].Offset != 0 || entries[i].Size != 0) {
                index.Faults.push_back("block \"" + file + "\": record " + std::to_string(i) +
                                       " should be empty but says offset " + std::to_string(entries[i].Offset) +
                                       ", size " + std::to_string(entries[i].Size));
                break;
            }
        entries.resize(static_cast<std::size_t>(inBlock));
        // A run stopped early leaves its last block with fewer tiles than the
        // map needs: say so rather than call the empty records corrupt.
        std::size_t held = 0;
        while (held < entries.size() && (entries[held].Offset != 0 || entries[held].Size != 0))
            ++held;
        bool restEmpty = held > 0 && held < entries.size();
        for (std::size_t i = held; restEmpty && i < entries.size(); ++i)
            restEmpty = entries[i].Offset == 0 && entries[i].Size == 0;
        if (restEmpty) {
            index.Faults.push_back("block \"" + file + "\" is incomplete: it holds " + std::to_string(held) + " of its " +
                                   std::to_string(inBlock) + " tiles (the run that wrote it stopped early)");
            return;
        }
        CheckTileEntries(entries, kBlockHeaderSize, length, "block \"" + file + "\"", index.Faults);
        if (index.Faults.size() != faultsBefore)
            return;
        for (const TileEntry& e : entries)
            index.Tiles.push_back({file, static_cast<uint64_t>(e.Offset), static_cast<uint64_t>(e.Size)});
    }
}

void ReadSolid(const std::string& folder, int expected, TStoreIndex& index)
{
    const std::string dat = folder + "solid.dat";
    const std::string idx = folder + "solid.idx";
    uint64_t datLength = 0;
    uint64_t idxLength = 0;
    if (!FileSize(dat, datLength)) {
        index.Faults.push_back("\"" + dat + "\" is missing");
        return;
    }
    if (!FileSize(idx, idxLength)) {
        index.Faults.push_back("\"" + idx + "\" is missing: the store was not completed");
        return;
    }
    const uint64_t want = static_cast<uint64_t>(expected) * kTileEntrySize;
    if (idxLength != want) {
        index.Faults.push_back("\"" + idx + "\" holds " + std::to_string(idxLength) + " bytes, " +
                               std::to_string(idxLength / kTileEntrySize) + " records, but the map has " +
                               std::to_string(expected) + " tiles (" + std::to_string(want) + " bytes)");
        return;
    }
    std::vector<uint8_t> bytes;
    try {
        bytes = ReadWholeFile(idx);
    } catch (const Exception& e) {
        index.Faults.push_back(e.what());
        return;
    }
    if (bytes.size() != want) {
        index.Faults.push_back("\"" + idx + "\" changed while it was read");
        return;
    }
    const std::vector<TileEntry> entries = DecodeTileEntries(bytes.data(), static_cast<std::size_t>(expected));
    CheckTileEntries(entries, 0, datLength, "\"" + idx + "\"", index.Faults);
    if (!index.Faults.empty())
        return;
    for (const TileEntry& e : entries)
        index.Tiles.push_back({dat, static_cast<uint64_t>(e.Offset), static_cast<uint64_t>(e.Size)});
}

}  // namespace

std::vector<TileEntry> DecodeTileEntries(const uint8_t* data, std::size_t count)
{
    std::vector<TileEntry> entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        uint32_t off = 0;
        uint32_t size = 0;
        for (int b = 3; b >= 0; --b) {
            off = (off << 8) | data[i * 8 + b];
            size = (size << 8) | data[i * 8 + 4 + b];
        }
        entries[i].Offset = static_cast<int32_t>(off);
        entries[i].Size = static_cast<int32_t>(size);
    }
    return entries;
}

void CheckTileEntries(const std::vector<TileEntry>& entries, uint64_t first, uint64_t dataLength,
                      const std::string& what, std::vector<std::string>& faults)
{
    uint64_t expectedOffset = first;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TileEntry& e = entries[i];
        const std::string record = what + ": record " + std::to_string(i) + " (offset " +
                                   std::to_string(e.Offset) + ", size " + std::to_string(e.Size) + ")";
        if (e.Offset < 0 || e.Size <= 0) {
            faults.push_back(record + " is invalid");
            return;
        }
        if (static_cast<uint64_t>(e.Offset) != expectedOffset) {
            faults.push_back(record + " should start at " + std::to_string(expectedOffset));
            return;
        }
        expectedOffset += static_cast<uint64_t>(e.Size);
        if (expectedOffset > dataLength) {
            faults.push_back(record + " reaches past the end of the data (" + std::to_string(dataLength) +
                             " bytes): the file is truncated");
            return;
        }
    }
    if (expectedOffset != dataLength)
        faults.push_back(what + ": the data is " + std::to_string(dataLength) + " bytes long but its tiles end at " +
                         std::to_string(expectedOffset));
}

TStoreIndex ReadStoreIndex(TStoreKind kind, const std::string& folder, int expected)
{
    TStoreIndex index;
    switch (kind) {
    case TStoreKind::Dir:
        ReadDir(folder, expected, index);
        break;
    case TStoreKind::Block64:
        ReadBlock64(folder, expected, index);
        break;
    case TStoreKind::Solid:
        ReadSolid(folder, expected, index);
        break;
    }
    return index;
}

#include "maps/map_store.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/error.h"

namespace {

// Block headers kept: a band of tiles across a map touches a few blocks.
constexpr std::size_t kKeptBlocks = 64;

bool RegularFile(const std::string& path, uint64_t& length, std::string& fault)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        fault = errno == ENOENT ? "file \"" + path + "\" is missing" : SystemMessage("Cannot open file", path, errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        fault = "\"" + path + "\" is not a file";
        return false;
    }
    length = static_cast<uint64_t>(st.st_size);
    return true;
}

std::unique_ptr<TFileReader> OpenIfThere(const std::string& path, uint64_t& length, std::string& fault)
{
    if (!RegularFile(path, length, fault))
        return nullptr;
    try {
        return std::make_unique<TFileReader>(path);
    } catch (const std::exception& e) {
        fault = e.what();
        return nullptr;
    }
}

}  // namespace

TMapStore::TMapStore(TStoreKind kind, std::string folder, int tiles, uint64_t maxTileBytes)
    : FKind(kind), FFolder(std::move(folder)), FTiles(tiles), FMaxTileBytes(maxTileBytes)
{
    if (FKind != TStoreKind::Solid)
        return;
    std::string fault;
    FSolidIndex = OpenIfThere(FFolder + "solid.idx", FSolidIndexLength, FSolidFault);
    FSolidData = OpenIfThere(FFolder + "solid.dat", FSolidDataLength, fault);
    if (FSolidFault.empty())
        FSolidFault = fault;
}

bool TMapStore::Check(const TileEntry& e, uint64_t length, uint64_t first, const std::string& what,
                      TStoredTile& where, std::string& fault) const
{
    const std::string named = what + " (offset " + std::to_string(e.Offset) + ", size " + std::to_string(e.Size) + ")";
    if (e.Offset < 0 || e.Size <= 0 || static_cast<uint64_t>(e.Offset) < first) {
        fault = named + " is invalid";
        return false;
    }
    where.Offset = static_cast<uint64_t>(e.Offset);
    where.Size = static_cast<uint64_t>(e.Size);
    if (where.Offset + where.Size > length) {
        fault = named + " reaches past the end of the data (" + std::to_string(length) + " bytes): the file is truncated";
        return false;
    }
    return true;
}

std::shared_ptr<const TMapStore::TBlock> TMapStore::Block(int number) const
{
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        for (auto it = FBlocks.begin(); it != FBlocks.end(); ++it)
            if ((*it)->Number == number) {
                FBlocks.splice(FBlocks.begin(), FBlocks, it);
                return FBlocks.front();
            }
    }
    auto block = std::make_shared<TBlock>();
    block->Number = number;
    const std::string path = FFolder + std::to_string(number) + ".blk";
    block->File = OpenIfThere(path, block->Length, block->Fault);
    if (block->File) {
        if (block->Length < kBlockHeaderSize) {
            block->Fault = "block file \"" + path + "\" is " + std::to_string(block->Length) +
                           " bytes long, too short for its " + std::to_string(kBlockHeaderSize) + "-byte header";
        } else {
            uint8_t header[kBlockHeaderSize];
            try {
                block->File->ReadAt(0, header, sizeof header);
                block->Entries = DecodeTileEntries(header, kBlockTiles);
            } catch (const std::exception& e) {
                block->Fault = e.what();
            }
        }
    }
    const std::lock_guard<std::mutex> lock(FMutex);
    FBlocks.push_front(block);
    if (FBlocks.size() > kKeptBlocks)
        FBlocks.pop_back();
    return block;
}

bool TMapStore::Locate(int tile, TStoredTile& where, std::string& fault) const
{
    if (tile < 0 || tile >= FTiles) {
        fault = "tile " + std::to_string(tile) + " is not one of the map's " + std::to_string(FTiles);
        return false;
    }
    switch (FKind) {
    case TStoreKind::Dir: {
        where.File = FFolder + std::to_string(tile) + ".png";
        uint64_t length = 0;
        if (!RegularFile(where.File, length, fault))
            return false;
        if (length == 0) {
            fault = "file \"" + where.File + "\" is empty";
            return false;
        }
        where.Offset = 0;
        where.Size = length;
        break;
    }
    case TStoreKind::Block64: {
        const std::shared_ptr<const TBlock> block = Block(tile / kBlockTiles);
        if (!block->Fault.empty()) {
            fault = block->Fault;
            return false;
        }
        where.File = FFolder + std::to_string(block->Number) + ".blk";
        const int record = tile % kBlockTiles;
        if (!Check(block->Entries[record], block->Length, kBlockHeaderSize,
                   "\"" + where.File + "\": record " + std::to_string(record), where, fault))
            return false;
        break;
    }
    case TStoreKind::Solid: {
        if (!FSolidFault.empty()) {
            fault = FSolidFault;
            return false;
        }
        const uint64_t at = static_cast<uint64_t>(tile) * kTileEntrySize;
        const std::string index = FFolder + "solid.idx";
        if (at + kTileEntrySize > FSolidIndexLength) {
            fault = "\"" + index + "\" is " + std::to_string(FSolidIndexLength) + " bytes long and holds no record " +
                    std::to_string(tile);
            return false;
        }
        uint8_t record[kTileEntrySize];
        try {
            FSolidIndex->ReadAt(at, record, sizeof record);
        } catch (const std::exception& e) {
            fault = e.what();
            return false;
        }
        where.File = FFolder + "solid.dat";
        if (!Check(DecodeTileEntries(record, 1)[0], FSolidDataLength, 0,
                   "\"" + index + "\": record " + std::to_string(tile), where, fault))
            return false;
        break;
    }
    }
    if (where.Size > FMaxTileBytes) {
        fault = "\"" + where.File + "\" holds " + std::to_string(where.Size) +
                " bytes for the tile, more than a tile of the map's size can be (" + std::to_string(FMaxTileBytes) + ")";
        return false;
    }
    return true;
}

bool TMapStore::Read(int tile, std::vector<uint8_t>& bytes, std::string& fault) const
{
    TStoredTile where;
    if (!Locate(tile, where, fault))
        return false;
    try {
        bytes.resize(static_cast<std::size_t>(where.Size));
        if (FKind == TStoreKind::Solid) {
            FSolidData->ReadAt(where.Offset, bytes.data(), bytes.size());
        } else if (FKind == TStoreKind::Block64) {
            const std::shared_ptr<const TBlock> block = Block(tile / kBlockTiles);
            if (!block->File) {
                fault = block->Fault;
                return false;
            }
            block->File->ReadAt(where.Offset, bytes.data(), bytes.size());
        } else {
            const TFileReader file(where.File);
            file.ReadAt(0, bytes.data(), bytes.size());
        }
    } catch (const std::exception& e) {
        fault = e.what();
        return false;
    }
    return true;
}

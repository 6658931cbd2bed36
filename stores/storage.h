#pragma once
// Tile stores: where the encoded tiles of one map are laid down.
//   "dir"     one file per tile: 0.png, 1.png, ...
//   "block64" block files 0.blk, 1.blk, ... of up to 64 tiles, each with a
//             512-byte header of 64 TileEntry records
//   "solid"   solid.dat with every tile and solid.idx with one TileEntry each
// Tiles are numbered column by column (x * NH + y) in the order AddTile sees.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/streams.h"
#include "stores/store_kind.h"

// Index record of "block64" and "solid": two little-endian signed 32-bit fields.
struct TileEntry {
    int32_t Offset = 0;
    int32_t Size = 0;
};
inline constexpr std::size_t kTileEntrySize = 8;
inline constexpr int kBlockTiles = 64;
inline constexpr std::size_t kBlockHeaderSize = kBlockTiles * kTileEntrySize;

class TStorage {
public:
    virtual ~TStorage() = default;
    // Stores `size` bytes as the next tile. A failed tile is not counted and
    // the tiles before it stay stored.
    virtual void AddTile(const uint8_t* data, std::size_t size) = 0;
    void AddTile(const TMemoryStream& tile) { AddTile(tile.Data(), tile.Size()); }
    virtual std::string GetTypeName() const = 0;
    // Completes the store's files (block header, index) and closes them. The
    // destructor does the same but cannot report a failure: call Finish.
    virtual void Finish() = 0;
    int Count() const { return FCount; }

protected:
    // Every file of the store is made anew in this folder (openat, O_EXCL, no
    // link followed), so nothing else is ever written through its names.
    explicit TStorage(TFileHandle folder) : FFolder(std::move(folder)), FPath(FFolder.Path()) {}
    TFileHandle FFolder;
    std::string FPath;  // the store folder, ending with '/'
    int FCount = 0;     // tiles stored so far
};

class TFilesStorage final : public TStorage {
public:
    TFilesStorage(TFileHandle folder, std::string ext);
    TFilesStorage(const std::string& path, std::string ext);
    void AddTile(const uint8_t* data, std::size_t size) override;
    using TStorage::AddTile;
    std::string GetTypeName() const override { return StoreKindName(TStoreKind::Dir); }
    void Finish() override {}

private:
    std::string FExt;
};

class TBlock64Storage final : public TStorage {
public:
    explicit TBlock64Storage(TFileHandle folder);
    explicit TBlock64Storage(const std::string& path);
    ~TBlock64Storage() override;
    void AddTile(const uint8_t* data, std::size_t size) override;
    using TStorage::AddTile;
    std::string GetTypeName() const override { return StoreKindName(TStoreKind::Block64); }
    void Finish() override { CloseBlock(); }

private:
    void OpenBlock();
    void CloseBlock();

    std::unique_ptr<TFileStream> FStream;
    int FBlockIndex = 0;
    int FBlockCount = 0;  // tiles in the current block
    TileEntry FIndex[kBlockTiles] = {};
};

class TSolidStorage final : public TStorage {
public:
    // Creates solid.dat and solid.idx, setting aside the index's space for
    // `expectedTiles` (8 bytes a tile) so that a disk filled by the tiles
    // still takes the index. Throws EStreamError when that space is not there.
    explicit TSolidStorage(TFileHandle folder, int expectedTiles = 0);
    explicit TSolidStorage(const std::string& path, int expectedTiles = 0);
    ~TSolidStorage() override;
    void AddTile(const uint8_t* data, std::size_t size) override;
    using TStorage::AddTile;
    std::string GetTypeName() const override { return StoreKindName(TStoreKind::Solid); }
    void Finish() override;

private:
    void WritePending();

    std::unique_ptr<TFileStream> FStream;
    TFileHandle FIndexFile;
    // Records not yet in solid.idx: the index is written as it grows, a batch
    // at a time, so its memory does not grow with the map.
    std::vector<TileEntry> FPending;
    uint64_t FIndexWritten = 0;  // bytes of solid.idx written
    bool FFinished = false;
};

// Creates the store of the kind in the open folder (or the folder at `path`);
// "dir" tiles take the extension ".png". `expectedTiles` is how many tiles
// the run will store, when known.
std::unique_ptr<TStorage> CreateStorage(TStoreKind kind, TFileHandle folder, int expectedTiles = 0);
std::unique_ptr<TStorage> CreateStorage(TStoreKind kind, const std::string& path, int expectedTiles = 0);

// Whether a store of any kind names a file so: a tile "N.png", a block
// "N.blk" (N a number as the stores write it), "solid.dat" or "solid.idx".
// Anything else in a store folder is not the store's.
bool IsStoreFileName(const std::string& name);

// The record of a tile of `size` bytes at `offset` in `file`; throws
// EStreamError when the tile would not end within the signed 32-bit range.
TileEntry CheckedTileEntry(uint64_t offset, std::size_t size, const std::string& file);

// Serialises records as the files hold them (little-endian).
void EncodeTileEntries(const TileEntry* entries, std::size_t count, uint8_t* out);

#pragma once
// A map's store of any kind read at any tile: "dir" tile files, "block64"
// block headers, "solid.idx" records. Where verify walks the index in order
// and checks every record against the one before, this finds one tile's bytes
// from its record alone, checked against its data file's length, so that a
// viewer or an export can read any tile at once. Safe to call from several
// threads.
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/streams.h"
#include "stores/store_reader.h"

class TMapStore {
public:
    // `folder` ends with '/'; the map has `tiles` tiles, none larger than
    // `maxTileBytes`.
    TMapStore(TStoreKind kind, std::string folder, int tiles, uint64_t maxTileBytes);

    // Where tile `tile` lies. False, with what is wrong in `fault`, when its
    // file or record is missing, or its record is invalid or reaches past its
    // data file.
    bool Locate(int tile, TStoredTile& where, std::string& fault) const;

    // The tile's bytes (its file or record located and read). False, with
    // `fault`, when it cannot be located or read.
    bool Read(int tile, std::vector<uint8_t>& bytes, std::string& fault) const;

    TStoreKind Kind() const { return FKind; }
    const std::string& Folder() const { return FFolder; }

private:
    struct TBlock {
        int Number = -1;
        std::shared_ptr<TFileReader> File;  // null: missing
        uint64_t Length = 0;
        std::vector<TileEntry> Entries;      // empty: no complete header
        std::string Fault;                   // why the block cannot be read
    };
    std::shared_ptr<const TBlock> Block(int number) const;
    bool Check(const TileEntry& e, uint64_t length, uint64_t first, const std::string& what, TStoredTile& where,
               std::string& fault) const;

    TStoreKind FKind;
    std::string FFolder;
    int FTiles;
    uint64_t FMaxTileBytes;
    // solid: both files open for the reader's life
    std::unique_ptr<TFileReader> FSolidIndex, FSolidData;
    uint64_t FSolidIndexLength = 0, FSolidDataLength = 0;
    std::string FSolidFault;
    // block64: the last few block headers read, most recent first
    mutable std::mutex FMutex;
    mutable std::list<std::shared_ptr<const TBlock>> FBlocks;
};

#pragma once
// A map's store of any kind read at any tile: "dir" tile files, "block64"
// block headers, "solid.idx" records. Where verify walks the index in order
// and checks every record against the one before, this finds one tile's bytes
// from its record alone, checked against its data file's length, so that a
// viewer or an export can read any tile at once. Safe to call from several
// threads.
//
// The store folder is opened once; its files are opened in it without
// following a link, and only when they are regular files (a link or a named
// pipe planted in a map is a fault of the map, never read through).

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/streams.h"
#include "stores/store_reader.h"

// Opens the folder `relative` ("../data/city", "../marks": the descriptor's
// path on disk) of the descriptor at `descriptorPath` as the system resolves
// it from the folder the descriptor really lies in, so that a descriptor
// reached through a link (to it, or to its maps/ folder) finds the folders
// beside the real one. The handle's path (ending with '/') is the one the
// user gave when it names the same folder, else the real one. False when the
// folder is missing; throws EStreamError naming it for any other failure.
bool OpenMapFolder(const std::string& descriptorPath, const std::string& relative, TFileHandle& folder);

// Whether `path` still names the file or folder opened as `opened` (its
// fstat then), unchanged: same inode, size, modification and change time.
bool StillTheSame(const std::string& path, const TFileStatus& opened);

class TMapStore {
public:
    // `folder` is the store folder, open (OpenMapFolder); the map has `tiles`
    // tiles, none larger than `maxTileBytes`.
    TMapStore(TStoreKind kind, TFileHandle folder, int tiles, uint64_t maxTileBytes);

    // Where tile `tile` lies. False, with what is wrong in `fault`, when its
    // file or record is missing, or its record is invalid or reaches past its
    // data file.
    bool Locate(int tile, TStoredTile& where, std::string& fault) const;

    // The tile's bytes (its file or record located and read). False, with
    // `fault`, when it cannot be located or read.
    bool Read(int tile, std::vector<uint8_t>& bytes, std::string& fault) const;

    TStoreKind Kind() const { return FKind; }
    const std::string& Folder() const { return FFolder.Path(); }

    // Whether the store differs from when it was opened: its folder's path
    // names another folder, a file was added, removed or renamed in it, a
    // file changed while it was read, or a file opened since was changed
    // after the store was opened (its change time, which no user sets).
    bool Changed() const;

private:
    struct TBlock {
        int Number = -1;
        std::shared_ptr<TFileReader> File;  // null: missing
        TFileStatus Opened {};
        uint64_t Length = 0;
        std::vector<TileEntry> Entries;      // empty: no complete header
        std::string Fault;                   // why the block cannot be read
    };
    std::shared_ptr<const TBlock> Block(int number) const;
    bool Check(const TileEntry& e, uint64_t length, uint64_t first, const std::string& what, TStoredTile& where,
               std::string& fault) const;
    // Opens a file of the store; null, with `fault`, when it is missing or
    // no regular file. Notes a file written since the store was opened.
    std::unique_ptr<TFileReader> Open(const std::string& name, TFileStatus& opened, std::string& fault) const;

    TStoreKind FKind;
    TFileHandle FFolder;
    TFileStatus FFolderOpened {};
    timespec FOpenedAt {};
    mutable std::atomic<bool> FNewerFile{false};
    int FTiles;
    uint64_t FMaxTileBytes;
    // solid: both files open for the reader's life
    std::unique_ptr<TFileReader> FSolidIndex, FSolidData;
    TFileStatus FSolidIndexOpened {}, FSolidDataOpened {};
    uint64_t FSolidIndexLength = 0, FSolidDataLength = 0;
    std::string FSolidFault;
    // block64: the last few block headers read, most recent first
    mutable std::mutex FMutex;
    mutable std::list<std::shared_ptr<const TBlock>> FBlocks;
};

#pragma once
// Reads a store's index back and checks that it is whole: every record within
// its data file, tiles following one another without gaps, files ending with
// their last tile.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/streams.h"
#include "stores/fault_list.h"
#include "stores/storage.h"

struct TStoredTile {
    std::string File;  // the file holding the tile
    uint64_t Offset = 0;
    uint64_t Size = 0;
};

// Goes through a store's index one tile at a time, holding one block header
// or one chunk of solid.idx at a time, so its memory does not grow with the
// tile count. Never throws for a broken store: every problem becomes a fault.
class TStoreWalker {
public:
    // `folder` ends with '/'; the store should hold `expected` tiles. Its
    // files are looked at and opened in the folder without following a link:
    // a link or a named pipe there is a fault ("is a link"), never read.
    TStoreWalker(TStoreKind kind, std::string folder, int expected, TFaultList& faults);
    // The same in a folder already open (its handle's path ends with '/').
    TStoreWalker(TStoreKind kind, const TFileHandle& folder, int expected, TFaultList& faults);

    // Where the next tile lies, in tile order. False when it cannot be
    // located; its fault has been counted (once for all the tiles it covers,
    // such as a block without header or a missing solid.idx). Call at most
    // `expected` times.
    bool Next(TStoredTile& tile);

    // True once no further tile can be located, every fault for the rest
    // already counted: the caller may stop calling Next. A map of two
    // billion tiles over an empty folder is thus counted at once, not file
    // by file.
    bool Exhausted() const { return FExhausted; }

    // After the last tile: what only the end shows (the empty block of a map
    // without tiles, bytes after the last tile of solid.dat).
    void Finish();

private:
    void Start();
    // What is at `name` in the folder: its size when a regular file, else
    // why it is none ("is missing", "is a link", ...).
    bool Entry(const std::string& name, uint64_t& size, std::string& fault, bool& missing) const;
    // Counts the files in the folder that the map could use: once as many
    // have been found, every later one is missing.
    void CountStoreFiles();
    // Every tile (dir) or block (block64) from `first` on of `count` is
    // missing: the first faults with their messages, the rest counted.
    void RestMissing(int first, int count, const char* what, const char* suffix);
    void OpenBlock(int block);
    void OpenSolid();
    bool NextDir(TStoredTile& tile);
    bool NextBlock64(TStoredTile& tile);
    bool NextSolid(TStoredTile& tile);

    // Records of one data file: each tile starts where the one before ended.
    struct TChain {
        std::string What;  // names the index in faults
        uint64_t Expected = 0;
        uint64_t Length = 0;
        bool Check(const TileEntry& e, std::size_t record, TFaultList& faults);
        void CheckEnd(TFaultList& faults) const;
    };

    TStoreKind FKind;
    std::string FFolder;
    TFileHandle FDir;  // the folder, open; closed when it cannot be opened
    int FExpected;
    TFaultList& FFaults;
    int FNext = 0;  // the next tile's number
    bool FExhausted = false;
    uint64_t FFilesPresent = 0;  // tile files (dir) or block files (block64) in the folder
    uint64_t FFilesFound = 0;    // of those, found so far

    // The current block (block64) or the whole store (solid).
    bool FUsable = false;
    std::string FDataFile;
    TChain FChain;
    std::vector<TileEntry> FEntries;  // one block header, or one chunk of solid.idx
    std::size_t FFirstEntry = 0;      // the record number of FEntries[0]
    std::size_t FRecords = 0;         // records solid.idx holds for the map's tiles
    std::unique_ptr<TFileReader> FIndexFile;
};

// Whether a file of this name in the store folder belongs to a store of the
// kind that holds `expected` tiles.
bool IsStoreFileName(TStoreKind kind, int expected, const std::string& name);

struct TStoreIndex {
    std::vector<TStoredTile> Tiles;   // the tiles found, in tile order
    std::vector<std::string> Faults;  // what is wrong, first fault first
};

// Every tile's place of a small store in one list (for tests and checks right
// after a run).
TStoreIndex ReadStoreIndex(TStoreKind kind, const std::string& folder, int expected);

std::vector<TileEntry> DecodeTileEntries(const uint8_t* data, std::size_t count);

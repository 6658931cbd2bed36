/*
 * Walks the index of a finished store tile by tile, giving each tile's place and turning what does
 * not fit into fault messages. Construction opens the folder, then either opens the solid index or
 * counts the files the map could use. Next passes the current tile number to the routine for the
 * store kind, which loads a block header or index chunk when that number reaches it and has the
 * chain compare the record with the end of the one before. Finish adds what only the end can show,
 * so it belongs after the last Next. ReadStoreIndex runs this whole sequence and collects tiles
 * and faults in lists.
 */
#include "stores/store_reader.h"


#include <cerrno>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/error.h"
#include "platform/paths.h"

namespace {

// solid.idx is read this many records at a time.
constexpr std::size_t kIndexChunk = 8192;

// The number a name like "17.png" gives, when it is written as the store
// writes numbers (decimal, no sign or leading zeros) and below `limit`.
bool NumberedName(const std::string& name, const char* suffix, uint64_t limit)
{
    // For "17.png" this is 6 - 4 = 2. A name no longer than the suffix gives 0 and is refused. The
    // zero test below lets "0.png" pass but not "017.png".
    const std::size_t digits = name.size() - std::min(name.size(), std::strlen(suffix));
    if (digits == 0 || name.compare(digits, std::string::npos, suffix) != 0 || (name[0] == '0' && digits > 1))
        return false;
    uint64_t n = 0;
    const auto r = std::from_chars(name.data(), name.data() + digits, n);
    // The end pointer must reach the suffix, which refuses "1a.png"; a number too large for 64
    // bits shows in `ec`.
    return r.ec == std::errc() && r.ptr == name.data() + digits && n < limit;
}

int BlockCount(int expected)
{
    // Rounds up: 64 tiles take one block, 65 take (65 + 63) / 64 = 2. A map without tiles still
    // has its empty 0.blk.
    return expected == 0 ? 1 : (expected + kBlockTiles - 1) / kBlockTiles;
}

}  // namespace

// Must be called in record order, as Expected carries the end of one record over to the next. A
// false result costs only this tile; the caller can go on with the next record.
bool TStoreWalker::TChain::Check(const TileEntry& e, std::size_t record, TFaultList& faults)
{
    auto named = [&] {
        return What + ": record " + std::to_string(record) + " (offset " + std::to_string(e.Offset) + ", size " +
               std::to_string(e.Size) + ")";
    };
    // Returns before Expected moves, so the record after an invalid one is compared with the end
    // of the last valid one.
    if (e.Offset < 0 || e.Size <= 0) {
        faults.AddLazily([&] { return named() + " is invalid"; });
        return false;
    }
    const uint64_t offset = static_cast<uint64_t>(e.Offset);
    const uint64_t expected = Expected;
    // Moving on before the tests keeps one misplaced record from faulting all that follow: after a
    // tile ending at 612, a record at 700 of size 50 is reported, and the next one at 750 passes.
    Expected = offset + static_cast<uint64_t>(e.Size);  // the next record follows this one, wherever it is
    if (offset != expected) {
        faults.AddLazily([&] { return named() + " should start at " + std::to_string(expected); });
        return false;
    }
    if (Expected > Length) {
        faults.AddLazily([&] {
            return named() + " reaches past the end of the data (" + std::to_string(Length) +
                   " bytes): the file is truncated";
        });
        return false;
    }
    return true;
}

void TStoreWalker::TChain::CheckEnd(TFaultList& faults) const
{
    // Only surplus bytes are reported here. An end beyond Length comes from a record that Check
    // has already refused.
    if (Expected < Length)
        faults.Add(What + ": the data is " + std::to_string(Length) + " bytes long but its tiles end at " +
                   std::to_string(Expected));
}

// A negative `expected` becomes 0, so later casts to unsigned never see a negative count. When the
// folder cannot be opened FDir stays closed, and Entry then answers "missing" for each name.
TStoreWalker::TStoreWalker(TStoreKind kind, std::string folder, int expected, TFaultList& faults)
    : FKind(kind), FFolder(std::move(folder)), FExpected(std::max(expected, 0)), FFaults(faults)
{
    try {
        FDir = OpenFolder(FFolder);
    } catch (const Exception&) {  // every file is then missing
    }
    Start();
}

// FFolder serves only for messages and for the paths handed out in tiles; the files themselves are
// looked up and opened through FDir.
TStoreWalker::TStoreWalker(TStoreKind kind, const TFileHandle& folder, int expected, TFaultList& faults)
    : FKind(kind), FFolder(folder.Path()), FExpected(std::max(expected, 0)), FFaults(faults)
{
    try {
        FDir = folder.Duplicate("Cannot open folder");
    } catch (const Exception&) {  // every file is then missing
    }
    Start();
}

void TStoreWalker::Start()
{
    // A solid store has two fixed names, so it needs no count; FFilesPresent and FFilesFound
    // matter to the other two kinds only.
    if (FKind == TStoreKind::Solid)
        OpenSolid();
    else
        CountStoreFiles();
}

// On false, `missing` tells a name that is not there from one that is there but cannot be used.
// Callers need the difference, because the second kind still counts as a file found.
bool TStoreWalker::Entry(const std::string& name, uint64_t& size, std::string& fault, bool& missing) const
{
    const std::string path = FFolder + name;
    TFileStatus st {};
    missing = false;
    if (!FDir.IsOpen() || !EntryStatusIn(FDir, name, st)) {
        // errno is picked up before the string building below can overwrite it.
        const int err = FDir.IsOpen() ? errno : ENOENT;
        missing = err == ENOENT;
        fault = missing ? "file \"" + path + "\" is missing" : SystemMessage("Cannot open file", path, err);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        fault = "\"" + path + "\" " + NotAFileText(st.st_mode);
        return false;
    }
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

void TStoreWalker::CountStoreFiles()
{
    if (!FDir.IsOpen()) {
        // FFilesFound cannot reach this value, so the early stop in NextDir and OpenBlock does not
        // set in.
        FFilesPresent = UINT64_MAX;  // unknown: look for every file
        return;
    }
    // Name by name, not a list of them: a "dir" store may hold millions.
    const bool read = VisitFolderNames(FDir, [this](const std::string& name) {
        if (IsStoreFileName(FKind, FExpected, name))
            ++FFilesPresent;
    });
    // A listing that broke off may have passed over names. Keeping its low count would declare
    // files missing that are there.
    if (!read)
        FFilesPresent = UINT64_MAX;
}

// Names files while the list keeps messages and adds the rest as a number: with `first` 3, `count`
// 10 and room for two messages, 3 and 4 are named and the other 5 only counted. FExhausted then
// stops Next from counting them again.
void TStoreWalker::RestMissing(int first, int count, const char* what, const char* suffix)
{
    int n = first;
    for (; n < count && FFaults.Keeping(); ++n)
        FFaults.Add(what + std::to_string(n) + ": file \"" + FFolder + std::to_string(n) + suffix + "\" is missing");
    FFaults.CountMore(static_cast<uint64_t>(count - n));
    FExhausted = true;
}

bool TStoreWalker::Next(TStoredTile& tile)
{
    if (FNext >= FExpected || FExhausted)
        return false;
    bool found = false;
    switch (FKind) {
    case TStoreKind::Dir:
        found = NextDir(tile);
        break;
    case TStoreKind::Block64:
        found = NextBlock64(tile);
        break;
    case TStoreKind::Solid:
        found = NextSolid(tile);
        break;
    }
    // Moves on after a failed tile too, since the routines above take file names and record
    // numbers from FNext.
    ++FNext;
    return found;
}

void TStoreWalker::Finish()
{
    // With no tiles Next returns before any block is opened, so 0.blk is looked at here.
    if (FKind == TStoreKind::Block64 && FExpected == 0)
        OpenBlock(0);
    // Needs a record for each expected tile: with a short index, the tiles lacking records would
    // be reported a second time as surplus bytes. It also relies on Next having gone through all
    // records, so that Expected is the end of the last tile.
    if (FKind == TStoreKind::Solid && FUsable && FRecords == static_cast<std::size_t>(FExpected))
        FChain.CheckEnd(FFaults);
}

bool TStoreWalker::NextDir(TStoredTile& tile)
{
    // As many files have turned up as the folder holds, so the rest must be missing. With only
    // 0.png and 1.png there, a map of 1000 tiles is settled at tile 2.
    if (FFilesFound == FFilesPresent) {
        RestMissing(FNext, FExpected, "tile ", ".png");
        return false;
    }
    const std::string name = std::to_string(FNext) + ".png";
    uint64_t size = 0;
    std::string fault;
    bool missing = false;
    if (Entry(name, size, fault, missing)) {
        ++FFilesFound;
        // The whole file is the tile, so its length is enough and it is not opened.
        tile = {FFolder + name, 0, size};
        return true;
    }
    // CountStoreFiles goes by names alone and has counted a link or folder of this name as well.
    // Left out here, the two counts would never meet and the early stop would be lost.
    if (!missing)
        ++FFilesFound;
    FFaults.AddLazily([&] { return "tile " + std::to_string(FNext) + ": " + fault; });
    return false;
}

// Loads the header of block `b` and sets FUsable once its tiles can be walked. On an early return
// FUsable stays false, and NextBlock64 passes over the block's tiles without adding more faults.
void TStoreWalker::OpenBlock(int b)
{
    FUsable = false;
    if (FFilesFound == FFilesPresent) {
        RestMissing(b, BlockCount(FExpected), "block ", ".blk");
        return;
    }
    const std::string name = std::to_string(b) + ".blk";
    const std::string file = FFolder + name;
    const std::string what = "block \"" + file + "\"";
    uint64_t length = 0;
    std::string fault;
    bool missing = false;
    if (!Entry(name, length, fault, missing)) {
        if (!missing)
            ++FFilesFound;
        FFaults.Add("block " + std::to_string(b) + ": " + fault);
        return;
    }
    ++FFilesFound;
    // Of 100 tiles, block 0 should hold min(64, 100) = 64 and block 1 min(64, 100 - 64) = 36.
    const int inBlock = std::min(kBlockTiles, FExpected - b * kBlockTiles);
    if (inBlock <= 0) {  // a map without tiles leaves one empty block
        if (length != 0)
            FFaults.Add(what + " should be empty but holds " + std::to_string(length) + " bytes");
        return;
    }
    if (length < kBlockHeaderSize) {
        FFaults.Add(what + " is incomplete: " + std::to_string(length) +
                    " bytes, shorter than its 512-byte header");
        return;
    }
    uint8_t header[kBlockHeaderSize];
    try {
        TFileReader(OpenRegularFileIn(FDir, name)).ReadAt(0, header, sizeof header);
    } catch (const Exception& e) {
        FFaults.Add(e.what());
        return;
    }
    FEntries = DecodeTileEntries(header, kBlockTiles);
    // Tile data starts behind the 512-byte header, so offset 0 with size 0 cannot be a stored
    // first tile.
    if (FEntries[0].Offset == 0 && FEntries[0].Size == 0) {
        FFaults.Add(what + " is incomplete: its header was never written (the run that wrote it did not finish)");
        return;
    }
    // Only the first stray record is named, and it does not make the block unusable: the tiles
    // before it are still walked.
    for (int i = inBlock; i < kBlockTiles; ++i)
        if (FEntries[i].Offset != 0 || FEntries[i].Size != 0) {
            FFaults.Add(what + ": record " + std::to_string(i) + " should be empty but says offset " +
                        std::to_string(FEntries[i].Offset) + ", size " + std::to_string(FEntries[i].Size));
            break;
        }
    // A run stopped early leaves its last block with fewer tiles than the
    // map needs: say so rather than call the empty records corrupt.
    int held = 0;
    // `held` counts the filled records at the front. If a filled record comes after an empty one,
    // say 0 to 9 filled, 10 empty and 11 filled, the block did not simply stop early; it is then
    // walked, and Check faults record 10 by itself.
    while (held < inBlock && (FEntries[held].Offset != 0 || FEntries[held].Size != 0))
        ++held;
    bool restEmpty = held > 0 && held < inBlock;
    for (int i = held; restEmpty && i < inBlock; ++i)
        restEmpty = FEntries[i].Offset == 0 && FEntries[i].Size == 0;
    if (restEmpty) {
        FFaults.Add(what + " is incomplete: it holds " + std::to_string(held) + " of its " + std::to_string(inBlock) +
                    " tiles (the run that wrote it stopped early)");
        return;
    }
    FUsable = true;
    FDataFile = file;
    // The chain starts at 512, so the first record must point right behind the header.
    FChain = TChain{what, kBlockHeaderSize, length};
}

bool TStoreWalker::NextBlock64(TStoredTile& tile)
{
    // Tile 130 is record 130 % 64 = 2 of block 130 / 64 = 2. Blocks are opened at record 0 only,
    // which works because FNext goes up by one from 0.
    const int record = FNext % kBlockTiles;
    if (record == 0)
        OpenBlock(FNext / kBlockTiles);
    if (!FUsable)
        return false;
    const TileEntry& e = FEntries[static_cast<std::size_t>(record)];
    const bool sound = FChain.Check(e, static_cast<std::size_t>(record), FFaults);
    // The map's last tile may fall inside a block: of 100 tiles, tile 99 is record 35 of block 1.
    // The end is checked even when this last record is faulty.
    if (record == kBlockTiles - 1 || FNext == FExpected - 1)
        FChain.CheckEnd(FFaults);
    if (sound)
        tile = {FDataFile, static_cast<uint64_t>(e.Offset), static_cast<uint64_t>(e.Size)};
    return sound;
}

void TStoreWalker::OpenSolid()
{
    const std::string dat = FFolder + "solid.dat";
    const std::string idx = FFolder + "solid.idx";
    uint64_t datLength = 0;
    uint64_t idxLength = 0;
    std::string fault;
    bool missing = false;
    if (!Entry("solid.dat", datLength, fault, missing)) {
        FFaults.Add(missing ? "\"" + dat + "\" is missing" : fault);
        return;
    }
    if (!Entry("solid.idx", idxLength, fault, missing)) {
        FFaults.Add(missing ? "\"" + idx + "\" is missing: the store was not completed" : fault);
        return;
    }
    const uint64_t want = static_cast<uint64_t>(FExpected) * kTileEntrySize;
    // A wrong length is a fault but does not end the walk; the tiles that do have records are
    // still located.
    if (idxLength != want)
        FFaults.Add("\"" + idx + "\" holds " + std::to_string(idxLength) + " bytes, " +
                    std::to_string(idxLength / kTileEntrySize) + " records, but the map has " +
                    std::to_string(FExpected) + " tiles (" + std::to_string(want) + " bytes)");
    try {
        FIndexFile = std::make_unique<TFileReader>(OpenRegularFileIn(FDir, "solid.idx"));
    } catch (const Exception& e) {
        FFaults.Add(e.what());
        return;
    }
    // Drops records beyond the map's tiles and a cut-off last one: for 100 tiles (800 bytes), an
    // index of 420 bytes gives 52 records.
    FRecords = static_cast<std::size_t>(std::min(idxLength, want) / kTileEntrySize);
    FUsable = true;
    FDataFile = dat;
    FChain = TChain{"\"" + idx + "\"", 0, datLength};
}

bool TStoreWalker::NextSolid(TStoredTile& tile)
{
    const std::size_t record = static_cast<std::size_t>(FNext);
    if (!FUsable || record >= FRecords) {  // the faults are counted: no index, or a short one
        FExhausted = true;
        return false;
    }
    // FEntries starts empty, so record 0 loads the first chunk, records 0 to 8191, and record 8192
    // the second. Walking in order, no chunk is read twice.
    if (record < FFirstEntry || record >= FFirstEntry + FEntries.size()) {
        const std::size_t count = std::min(kIndexChunk, FRecords - record);
        std::vector<uint8_t> bytes(count * kTileEntrySize);
        try {
            FIndexFile->ReadAt(record * kTileEntrySize, bytes.data(), bytes.size());
        } catch (const Exception& e) {
            FFaults.Add(e.what());
            // The next call then sets FExhausted without another fault, and Finish leaves out its
            // end check.
            FUsable = false;
            return false;
        }
        FEntries = DecodeTileEntries(bytes.data(), count);
        FFirstEntry = record;
    }
    const TileEntry& e = FEntries[record - FFirstEntry];
    if (!FChain.Check(e, record, FFaults))
        return false;
    tile = {FDataFile, static_cast<uint64_t>(e.Offset), static_cast<uint64_t>(e.Size)};
    return true;
}

// The limit follows the map: for 100 tiles 1.blk belongs to the store and 2.blk does not. Without
// tiles no PNG name belongs, but 0.blk does.
bool IsStoreFileName(TStoreKind kind, int expected, const std::string& name)
{
    switch (kind) {
    case TStoreKind::Dir:
        return NumberedName(name, ".png", static_cast<uint64_t>(std::max(expected, 0)));
    case TStoreKind::Block64:
        return NumberedName(name, ".blk", static_cast<uint64_t>(BlockCount(std::max(expected, 0))));
    case TStoreKind::Solid:
        return name == "solid.dat" || name == "solid.idx";
    }
    return false;
}

std::vector<TileEntry> DecodeTileEntries(const uint8_t* data, std::size_t count)
{
    std::vector<TileEntry> entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        uint32_t off = 0;
        uint32_t size = 0;
        // Works from the high byte down, so the result does not depend on the machine's byte
        // order: bytes 00 02 00 00 give 512. A set top bit becomes a negative field, which Check
        // refuses.
        for (int b = 3; b >= 0; --b) {
            off = (off << 8) | data[i * 8 + b];
            size = (size << 8) | data[i * 8 + 4 + b];
        }
        entries[i].Offset = static_cast<int32_t>(off);
        entries[i].Size = static_cast<int32_t>(size);
    }
    return entries;
}

TStoreIndex ReadStoreIndex(TStoreKind kind, const std::string& folder, int expected)
{
    // No limit on kept messages, so Kept holds them all; this suits small stores only.
    TFaultList faults(SIZE_MAX);
    TStoreIndex index;
    TStoreWalker walker(kind, folder, expected, faults);
    TStoredTile tile;
    // A tile that fails leaves no gap in the list, so a position in Tiles equals the tile number
    // only while no earlier tile has failed.
    for (int i = 0; i < expected && !walker.Exhausted(); ++i)
        if (walker.Next(tile))
            index.Tiles.push_back(tile);
    walker.Finish();
    index.Faults = faults.Kept();
    return index;
}

/*
 * Finds and reads single map tiles from an open store folder, whichever of three layouts the store
 * has. Locate turns a tile number into a file, offset and size, checking the record on the way,
 * and Read calls Locate before it fetches the bytes. Block keeps recently read block headers in a
 * list under FMutex, while the two solid files stay open from the constructor on. A bad or missing
 * tile comes back as false with a text rather than as an exception. Signs of a change gather in
 * FNewerFile, which Changed combines with a fresh look at the folder and the solid files.
 */
#include "maps/map_store.h"

#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "platform/error.h"
#include "platform/path_text.h"
#include "platform/paths.h"

namespace {

// Block headers kept: a band of tiles across a map touches a few blocks.
constexpr std::size_t kKeptBlocks = 64;

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Later(const timespec& a, const timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

}  // namespace

// For a folder: no entry added, removed or renamed in it.
bool StillTheSame(const std::string& path, const TFileStatus& opened)
{
    TFileStatus now {};
    // Device and inode tell whether the path names the same object, size and times whether it was
    // touched. The change time is compared too, since a program can set the modification time back
    // after a write. A path that can no longer be looked up counts as changed.
    return PathStatus(path, now) && now.st_dev == opened.st_dev && now.st_ino == opened.st_ino &&
           now.st_size == opened.st_size && SameTime(now.st_mtim, opened.st_mtim) &&
           SameTime(now.st_ctim, opened.st_ctim);
}

bool OpenMapFolder(const std::string& descriptorPath, const std::string& relative, TFileHandle& folder)
{
    // A descriptor that is itself a link lies where the link leads.
    std::string from = FolderOf(descriptorPath);
    TFileStatus st {};
    if (LinkStatus(descriptorPath, st) && S_ISLNK(st.st_mode)) {
        // With "maps/a" a link to "/srv/out/maps/b", the start becomes "/srv/out/maps/", so
        // "../data/city" is sought under /srv/out. If the link cannot be resolved, the folder of
        // the given text stays in use.
        const std::string real = RealPath(descriptorPath);
        if (!real.empty())
            from = FolderOf(real);
    }
    // The system resolves ".." from the folder reached, not by the text.
    const std::string raw = from + relative;
    TFileHandle handle;
    try {
        handle = TFileHandle(raw, O_RDONLY | O_DIRECTORY, "Cannot open folder");
    } catch (const EStreamError&) {
        if (errno == ENOENT || errno == ENOTDIR)
            return false;
        throw;
    }
    // "out/data/city/" rather than "out/maps/../data/city/", as the user
    // knows the files, whenever that text names the same folder.
    std::string shown = NormalPath(raw);
    const TFileStatus opened = handle.Status();
    TFileStatus named {};
    // Cutting ".." out of the text goes wrong when the part before it is a link, so the short form
    // is kept only if its device and inode match those of the open handle.
    if (shown.empty() || !PathStatus(shown, named) || named.st_dev != opened.st_dev ||
        named.st_ino != opened.st_ino) {
        const std::string real = RealPath(raw);
        shown = real.empty() ? raw : real;
    }
    // File paths are made by plain joining of folder and name: without the '/', "out/data/city"
    // and "5.png" would give "out/data/city5.png".
    if (shown.back() != '/')
        shown += '/';
    folder = TFileHandle(handle.Release(), shown);
    return true;
}

std::unique_ptr<TFileReader> TMapStore::Open(const std::string& name, TFileStatus& opened, std::string& fault) const
{
    const std::string path = FFolder.Path() + name;
    TFileStatus st {};
    if (!EntryStatusIn(FFolder, name, st)) {
        // Saved at once, as building the message may overwrite errno.
        const int err = errno;
        fault = err == ENOENT ? "file \"" + path + "\" is missing" : SystemMessage("Cannot open file", path, err);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        fault = "\"" + path + "\" " + NotAFileText(st.st_mode);
        return nullptr;
    }
    try {
        auto file = std::make_unique<TFileReader>(OpenRegularFileIn(FFolder, name));
        // Taken from the open file, not from the entry looked up above, so later comparisons are
        // against the very file being read.
        opened = file->Status();
        // The change time, which no user can set (the modification time
        // of a copied map may lie ahead of this machine's clock).
        if (Later(opened.st_ctim, FOpenedAt))
            FNewerFile = true;
        return file;
    } catch (const std::exception& e) {
        fault = e.what();
        return nullptr;
    }
}

TMapStore::TMapStore(TStoreKind kind, TFileHandle folder, int tiles, uint64_t maxTileBytes)
    : FKind(kind), FFolder(std::move(folder)), FTiles(tiles), FMaxTileBytes(maxTileBytes)
{
    // The folder's status and the clock are taken before any file is opened, so a change made
    // while the constructor runs still shows up in Changed.
    FFolderOpened = FFolder.Status();
    ::clock_gettime(CLOCK_REALTIME, &FOpenedAt);
    if (FKind != TStoreKind::Solid)
        return;
    std::string fault;
    // A file that does not open does not stop the constructor: the text is kept and Locate returns
    // it for each valid tile. When both fail, the index's fault is the one told.
    FSolidIndex = Open("solid.idx", FSolidIndexOpened, FSolidFault);
    FSolidData = Open("solid.dat", FSolidDataOpened, fault);
    FSolidIndexLength = FSolidIndex ? static_cast<uint64_t>(FSolidIndexOpened.st_size) : 0;
    FSolidDataLength = FSolidData ? static_cast<uint64_t>(FSolidDataOpened.st_size) : 0;
    if (FSolidFault.empty())
        FSolidFault = fault;
}

bool TMapStore::Changed() const
{
    // FNewerFile is never cleared, so one sign of a change is enough for good. The solid files are
    // compared here because Read does not compare them; for the other kinds Read does so after
    // each tile.
    return FNewerFile || !StillTheSame(FFolder.Path(), FFolderOpened) ||
           (FSolidIndex && FSolidIndex->ChangedSince(FSolidIndexOpened)) ||
           (FSolidData && FSolidData->ChangedSince(FSolidDataOpened));
}

bool TMapStore::Check(const TileEntry& e, uint64_t length, uint64_t first, const std::string& what,
                      TStoredTile& where, std::string& fault) const
{
    const std::string named = what + " (offset " + std::to_string(e.Offset) + ", size " + std::to_string(e.Size) + ")";
    // `first` is the lowest offset tile data may have: the header size in a block file, 0 in
    // solid.dat. The sign tests must come before the casts below, which would turn -1 into a huge
    // offset.
    if (e.Offset < 0 || e.Size <= 0 || static_cast<uint64_t>(e.Offset) < first) {
        fault = named + " is invalid";
        return false;
    }
    where.Offset = static_cast<uint64_t>(e.Offset);
    where.Size = static_cast<uint64_t>(e.Size);
    // Both values were non-negative signed numbers, so their unsigned sum cannot wrap. In a file
    // of 1000 bytes, offset 900 with size 100 passes and size 101 does not.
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
                // Moves the block found to the front, so the back of the list is the one unused
                // for longest. Splicing relinks the node and copies nothing.
                FBlocks.splice(FBlocks.begin(), FBlocks, it);
                return FBlocks.front();
            }
    }
    // The file is read without the lock, so that other threads need not wait for the disk. Two
    // threads may therefore load the same block at once; each gets a complete one, and the spare
    // entry ages out of the list.
    auto block = std::make_shared<TBlock>();
    block->Number = number;
    const std::string path = FFolder.Path() + std::to_string(number) + ".blk";
    block->File = Open(std::to_string(number) + ".blk", block->Opened, block->Fault);
    block->Length = block->File ? static_cast<uint64_t>(block->Opened.st_size) : 0;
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
    // A block with a fault is kept as well, so asking again for a missing block gives the same
    // text without another open. Each call adds one entry, so dropping one holds the limit; a
    // thread still using the dropped block keeps it alive through its shared pointer.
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
        const std::string name = std::to_string(tile) + ".png";
        where.File = FFolder.Path() + name;
        TFileStatus st {};
        if (!EntryStatusIn(FFolder, name, st)) {
            const int err = errno;
            fault = err == ENOENT ? "file \"" + where.File + "\" is missing"
                                  : SystemMessage("Cannot open file", where.File, err);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            fault = "\"" + where.File + "\" " + NotAFileText(st.st_mode);
            return false;
        }
        const uint64_t length = static_cast<uint64_t>(st.st_size);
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
        // This test must come before Entries is indexed: Entries stays empty when the file is
        // missing or its header could not be read.
        if (!block->Fault.empty()) {
            fault = block->Fault;
            return false;
        }
        where.File = FFolder.Path() + std::to_string(block->Number) + ".blk";
        // Tile kBlockTiles, for example, is record 0 of block 1.
        const int record = tile % kBlockTiles;
        if (!Check(block->Entries[record], block->Length, kBlockHeaderSize,
                   "\"" + where.File + "\": record " + std::to_string(record), where, fault))
            return false;
        break;
    }
    case TStoreKind::Solid: {
        // Past this point both solid files are known to be open, so FSolidIndex needs no null
        // test.
        if (!FSolidFault.empty()) {
            fault = FSolidFault;
            return false;
        }
        const uint64_t at = static_cast<uint64_t>(tile) * kTileEntrySize;
        const std::string index = FFolder.Path() + "solid.idx";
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
        where.File = FFolder.Path() + "solid.dat";
        if (!Check(DecodeTileEntries(record, 1)[0], FSolidDataLength, 0,
                   "\"" + index + "\": record " + std::to_string(tile), where, fault))
            return false;
        break;
    }
    }
    // Applies to all three kinds, and bounds the buffer that Read allocates from a size found on
    // disk.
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
            // The block is fetched again and may have been dropped and reloaded since Locate, so
            // its file can be gone by now.
            const std::shared_ptr<const TBlock> block = Block(tile / kBlockTiles);
            if (!block->File) {
                fault = block->Fault;
                return false;
            }
            block->File->ReadAt(where.Offset, bytes.data(), bytes.size());
            // Only the block read from is looked at: the others held are
            // looked at when a tile is read from them.
            if (block->File->ChangedSince(block->Opened))
                FNewerFile = true;
        } else {
            TFileStatus opened {};
            const std::unique_ptr<TFileReader> file = Open(std::to_string(tile) + ".png", opened, fault);
            if (!file)
                return false;
            file->ReadAt(0, bytes.data(), bytes.size());
            // The bytes are still returned after a change; the caller learns of it through
            // Changed.
            if (file->ChangedSince(opened))
                FNewerFile = true;
        }
    } catch (const std::exception& e) {
        fault = e.what();
        return false;
    }
    return true;
}

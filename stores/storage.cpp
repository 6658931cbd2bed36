#include "stores/storage.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/error.h"
#include "platform/paths.h"

namespace {

// Writes a tile at the stream's position; on failure the partial bytes are cut
// off again so that the file still ends with the last complete tile.
void WriteTile(TFileStream& stream, const uint8_t* data, std::size_t size)
{
    const uint64_t start = stream.Position();
    try {
        stream.Write(data, size);
    } catch (...) {
        try {
            stream.Truncate(start);
        } catch (...) {
            // the write error is the one to report
        }
        throw;
    }
}

}  // namespace

// Offset and size go into signed 32-bit fields; refuse a tile that would not
// fit rather than write a wrapped index.
TileEntry CheckedTileEntry(uint64_t offset, std::size_t size, const std::string& file)
{
    constexpr uint64_t kMax = std::numeric_limits<int32_t>::max();
    if (size > kMax || offset > kMax || offset + size > kMax)
        throw EStreamError("Tile of " + std::to_string(size) + " bytes at offset " + std::to_string(offset) +
                           " would pass the 2147483647-byte limit of the index of \"" + file + "\"");
    return TileEntry{static_cast<int32_t>(offset), static_cast<int32_t>(size)};
}

void EncodeTileEntries(const TileEntry* entries, std::size_t count, uint8_t* out)
{
    for (std::size_t i = 0; i < count; ++i) {
        const auto off = static_cast<uint32_t>(entries[i].Offset);
        const auto size = static_cast<uint32_t>(entries[i].Size);
        for (int b = 0; b < 4; ++b) {
            out[i * 8 + b] = static_cast<uint8_t>(off >> (8 * b));
            out[i * 8 + 4 + b] = static_cast<uint8_t>(size >> (8 * b));
        }
    }
}

// ---- "dir" ----

TFilesStorage::TFilesStorage(TFileHandle folder, std::string ext) : TStorage(std::move(folder)), FExt(std::move(ext))
{
}

TFilesStorage::TFilesStorage(const std::string& path, std::string ext) : TFilesStorage(OpenFolder(path), std::move(ext))
{
}

void TFilesStorage::AddTile(const uint8_t* data, std::size_t size)
{
    const std::string name = std::to_string(FCount) + FExt;
    TFileStream file(FFolder, name);
    try {
        file.Write(data, size);
        file.Close();
    } catch (...) {
        RemoveFileIn(FFolder, name);  // a half-written tile file is worse than none
        throw;
    }
    ++FCount;
}

// ---- "block64" ----

TBlock64Storage::TBlock64Storage(TFileHandle folder) : TStorage(std::move(folder))
{
    OpenBlock();
}

TBlock64Storage::TBlock64Storage(const std::string& path) : TBlock64Storage(OpenFolder(path)) {}

TBlock64Storage::~TBlock64Storage()
{
    try {
        CloseBlock();
    } catch (...) {
        // Finish() is where a failure is reported; a destructor must not throw.
    }
}

void TBlock64Storage::OpenBlock()
{
    FBlockCount = 0;
    std::fill(std::begin(FIndex), std::end(FIndex), TileEntry{});
    FStream = std::make_unique<TFileStream>(FFolder, std::to_string(FBlockIndex) + ".blk");
    FStream->Seek(kBlockHeaderSize);
}

void TBlock64Storage::CloseBlock()
{
    if (!FStream)
        return;
    // Whatever happens, the block is given up: a retry would write it twice.
    std::unique_ptr<TFileStream> stream = std::move(FStream);
    if (FBlockCount > 0) {
        uint8_t header[kBlockHeaderSize];
        EncodeTileEntries(FIndex, kBlockTiles, header);
        stream->Seek(0);
        try {
            stream->Write(header, sizeof header);
        } catch (...) {
            // A header cut short names some tiles and not others, which reads
            // as a corrupt block; an all-zero header reads as a block whose
            // run did not finish, which is what it is.
            const uint8_t zeros[kBlockHeaderSize] = {};
            try {
                stream->Seek(0);
                stream->Write(zeros, sizeof zeros);
            } catch (...) {
                // the header's own failure is the one to report
            }
            throw;
        }
    }
    stream->Close();
}

void TBlock64Storage::AddTile(const uint8_t* data, std::size_t size)
{
    if (FBlockCount == kBlockTiles) {
        CloseBlock();
        ++FBlockIndex;
        OpenBlock();
    }
    if (!FStream)
        throw EStreamError("Tile store \"" + FPath + "\" has no open block file");
    const TileEntry entry = CheckedTileEntry(FStream->Position(), size, FStream->Path());
    WriteTile(*FStream, data, size);
    FIndex[FBlockCount++] = entry;
    ++FCount;
}

// ---- "solid" ----

namespace {
const char* const kIndexWriteError = "Stream write error";
constexpr std::size_t kIndexBatch = 8192;  // records written to solid.idx at a time
}  // namespace

TSolidStorage::TSolidStorage(TFileHandle folder, int expectedTiles) : TStorage(std::move(folder))
{
    FStream = std::make_unique<TFileStream>(FFolder, "solid.dat");
    FIndexFile = TFileHandle(FFolder, "solid.idx", O_RDWR | O_CREAT | O_EXCL, "Cannot create file");
    FIndexFile.Reserve(static_cast<uint64_t>(std::max(expectedTiles, 0)) * kTileEntrySize,
                       "Cannot set aside the space of the index");
    FPending.reserve(kIndexBatch);
}

TSolidStorage::TSolidStorage(const std::string& path, int expectedTiles)
    : TSolidStorage(OpenFolder(path), expectedTiles)
{
}

TSolidStorage::~TSolidStorage()
{
    try {
        Finish();
    } catch (...) {
        // Reported by Finish() when the owner calls it.
    }
}

void TSolidStorage::WritePending()
{
    uint8_t bytes[kIndexBatch * kTileEntrySize];
    EncodeTileEntries(FPending.data(), FPending.size(), bytes);
    FIndexFile.WriteAt(FIndexWritten, bytes, FPending.size() * kTileEntrySize, kIndexWriteError);
    FIndexWritten += FPending.size() * kTileEntrySize;
    FPending.clear();
}

void TSolidStorage::AddTile(const uint8_t* data, std::size_t size)
{
    if (FFinished)
        throw EStreamError("Tile store \"" + FPath + "\" is already complete");
    if (FPending.size() == kIndexBatch)
        WritePending();  // before the tile, so that a failure leaves the tile unwritten and uncounted
    const TileEntry entry = CheckedTileEntry(FStream->Position(), size, FStream->Path());
    WriteTile(*FStream, data, size);
    FPending.push_back(entry);
    ++FCount;
}

void TSolidStorage::Finish()
{
    if (FFinished)
        return;
    FFinished = true;
    std::unique_ptr<TFileStream> data = std::move(FStream);
    // The index is completed even when closing the data file fails, so that
    // the tiles that reached the disk stay readable; the first failure is raised.
    std::string failure;
    try {
        data->Close();
    } catch (const Exception& e) {
        failure = e.what();
    }
    try {
        if (!FPending.empty())
            WritePending();
        // Drops the space set aside for tiles a stopped run did not store.
        FIndexFile.Truncate(FIndexWritten, kIndexWriteError);
        FIndexFile.Close(kIndexWriteError);
    } catch (...) {
        // A short index would pass for the index of a smaller map.
        RemoveFileIn(FFolder, "solid.idx");
        throw;
    }
    if (!failure.empty())
        throw EStreamError(failure);
}

std::unique_ptr<TStorage> CreateStorage(TStoreKind kind, TFileHandle folder, int expectedTiles)
{
    switch (kind) {
    case TStoreKind::Dir:
        return std::make_unique<TFilesStorage>(std::move(folder), ".png");
    case TStoreKind::Block64:
        return std::make_unique<TBlock64Storage>(std::move(folder));
    case TStoreKind::Solid:
        return std::make_unique<TSolidStorage>(std::move(folder), expectedTiles);
    }
    throw Exception("Unknown store kind " + std::to_string(static_cast<int>(kind)));
}

std::unique_ptr<TStorage> CreateStorage(TStoreKind kind, const std::string& path, int expectedTiles)
{
    return CreateStorage(kind, OpenFolder(path), expectedTiles);
}

bool IsStoreFileName(const std::string& name)
{
    if (name == "solid.dat" || name == "solid.idx")
        return true;
    const std::size_t dot = name.find('.');
    if (dot == 0 || dot == std::string::npos || dot > 10)
        return false;
    const std::string ext = name.substr(dot);
    if (ext != ".png" && ext != ".blk")
        return false;
    if (name[0] == '0' && dot > 1)  // the stores write no leading zeros
        return false;
    return std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(dot),
                       [](char c) { return c >= '0' && c <= '9'; });
}

#pragma once
// Byte streams: a growable memory stream and a file stream that is always
// created anew (emptied if it exists).
#include "platform/file_status.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_handle.h"

class TMemoryStream {
public:
    // Writes at the position, growing the stream as needed; the position moves
    // behind the last byte written.
    void Write(const void* data, std::size_t count);
    void Clear();  // size and position become 0

    std::size_t Size() const { return FData.size(); }
    std::size_t Position() const { return FPosition; }
    const uint8_t* Data() const { return FData.data(); }
    std::vector<uint8_t>& Bytes() { return FData; }
    const std::vector<uint8_t>& Bytes() const { return FData; }

private:
    std::vector<uint8_t> FData;
    std::size_t FPosition = 0;
};

class TFileStream {
public:
    // Creates the file, or empties it if it exists, for reading and writing.
    // Throws EStreamError "Cannot create file "<path>". <reason>".
    explicit TFileStream(const std::string& path);
    // Creates the file `name` in the open folder, as a new file only (O_EXCL,
    // no link followed): throws "Cannot create file" when anything is there.
    TFileStream(const TFileHandle& folder, const std::string& name);
    // Writes into a new, empty file already open for writing.
    explicit TFileStream(TFileHandle file) : FFile(std::move(file)) {}

    // Writes all bytes at the position or throws EStreamError
    // "Stream write error "<path>". <reason>"; the position then stays where
    // the write began.
    void Write(const void* data, std::size_t count);
    void Seek(uint64_t position) { FPosition = position; }
    uint64_t Position() const { return FPosition; }
    uint64_t Size() const { return FSize; }
    const std::string& Path() const { return FFile.Path(); }
    // Cuts the file back to `size` bytes (drops a tile whose write failed).
    void Truncate(uint64_t size);
    // Closes the file, reporting a failure of the close (a delayed write error).
    void Close();

private:
    TFileHandle FFile;
    uint64_t FPosition = 0;
    uint64_t FSize = 0;
};

// A file opened for reading at given offsets.
class TFileReader {
public:
    // Throws EStreamError "Cannot open file "<path>". <reason>"; what is not a
    // regular file is refused at once (OpenRegularFile).
    explicit TFileReader(const std::string& path);
    // Takes over a file already opened (OpenRegularFileIn).
    explicit TFileReader(TFileHandle file) : FFile(std::move(file)) {}

    uint64_t Size() const;
    // Size and times, for noticing a file that changes under us.
    TFileStatus Status() const { return FFile.Status(); }
    // Whether the file differs from when it was `opened` (a Status() then):
    // size, inode, modification time, or change time while its names stay
    // (a deletion moves it too). A rewrite that keeps the size and puts the
    // modification time back (rsync --inplace -t, touch -d) still moves the
    // change time, which no user can set.
    bool ChangedSince(const TFileStatus& opened) const;
    // Reads up to `count` bytes at `offset`: fewer only where the file ends.
    std::size_t ReadUpTo(uint64_t offset, void* data, std::size_t count) const;
    // Reads exactly `count` bytes at `offset`, or throws EStreamError naming the
    // path (a file that ends early says so).
    void ReadAt(uint64_t offset, void* data, std::size_t count) const;
    const std::string& Path() const { return FFile.Path(); }

private:
    TFileHandle FFile;
};

// Reads a whole file, or a pipe to its end; throws EStreamError "Cannot open
// file "<path>". <reason>".
std::vector<uint8_t> ReadWholeFile(const std::string& path);

// Creates (or empties) a file and writes the bytes into it.
void WriteWholeFile(const std::string& path, const void* data, std::size_t count);

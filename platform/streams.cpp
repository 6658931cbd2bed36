/*
 * Holds the byte streams: one in memory, one writing a file and one reading a file at given
 * offsets, with helpers for whole files. The file classes pass their work to a TFileHandle, whose
 * failures surface as exceptions. TFileStream keeps position and size itself and updates them only
 * after the handle has done its part, so a failed call leaves both as they were.
 */
#include "platform/streams.h"

#include <fcntl.h>

#include <cstring>

#include "platform/error.h"

void TMemoryStream::Write(const void* data, std::size_t count)
{
    // Lets `data` be null for an empty write, which memcpy does not allow.
    if (count == 0)
        return;
    if (FPosition + count > FData.size())
        FData.resize(FPosition + count);
    std::memcpy(FData.data() + FPosition, data, count);
    FPosition += count;
}

void TMemoryStream::Clear()
{
    // The vector keeps its capacity, so a stream filled again need not allocate anew.
    FData.clear();
    FPosition = 0;
}

namespace {
const char* const kWriteError = "Stream write error";
}

TFileStream::TFileStream(const std::string& path) : FFile(path, O_RDWR | O_CREAT | O_TRUNC, "Cannot create file") {}

TFileStream::TFileStream(const TFileHandle& folder, const std::string& name)
    : FFile(folder, name, O_RDWR | O_CREAT | O_EXCL, "Cannot create file")
{
}

void TFileStream::Write(const void* data, std::size_t count)
{
    FFile.WriteAt(FPosition, data, count, kWriteError);
    FPosition += count;
    // Writing 10 bytes at position 4 of a 100 byte file moves the position to 14 and leaves the
    // size at 100.
    if (FPosition > FSize)
        FSize = FPosition;
}

void TFileStream::Truncate(uint64_t size)
{
    FFile.Truncate(size, kWriteError);
    FSize = size;
    // After a cut from 100 to 60 bytes a position of 100 becomes 60, so the next write leaves no
    // gap.
    if (FPosition > size)
        FPosition = size;
}

void TFileStream::Close()
{
    FFile.Close(kWriteError);
}

TFileReader::TFileReader(const std::string& path) : FFile(OpenRegularFile(path)) {}

uint64_t TFileReader::Size() const
{
    return static_cast<uint64_t>(Status().st_size);
}

bool TFileReader::ChangedSince(const TFileStatus& opened) const
{
    const TFileStatus now = Status();
    const auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    if (now.st_size != opened.st_size || now.st_ino != opened.st_ino || now.st_dev != opened.st_dev ||
        !same(now.st_mtim, opened.st_mtim))
        return true;
    // A file deleted or renamed over loses a name, which moves the change
    // time too; the open file is still the one that was opened.
    return now.st_nlink == opened.st_nlink && !same(now.st_ctim, opened.st_ctim);
}

std::size_t TFileReader::ReadUpTo(uint64_t offset, void* data, std::size_t count) const
{
    return FFile.ReadAt(offset, data, count);
}

void TFileReader::ReadAt(uint64_t offset, void* data, std::size_t count) const
{
    // With 50 bytes wanted at offset 100 of a 120 byte file, 20 arrive and the message names byte
    // 120.
    const std::size_t got = ReadUpTo(offset, data, count);
    if (got < count)
        throw EStreamError("Cannot read file \"" + Path() + "\". It ends at byte " + std::to_string(offset + got) +
                           ", before the data it should hold");
}

std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    const TFileHandle file(path, O_RDONLY, "Cannot open file");
    std::vector<uint8_t> bytes;
    std::size_t have = 0;
    for (;;) {
        // The size is not asked for, since a pipe has none. A file of 70000 bytes takes rounds of
        // 65536 and 4464, and the short one ends the loop; one of exactly 65536 needs a second
        // round that reads nothing.
        bytes.resize(have + 65536);
        const std::size_t n = file.Read(bytes.data() + have, 65536);
        have += n;
        if (n < 65536)
            break;
    }
    bytes.resize(have);
    return bytes;
}

void WriteWholeFile(const std::string& path, const void* data, std::size_t count)
{
    TFileStream file(path);
    file.Write(data, count);
    // Closed explicitly so that a late write error reaches the caller.
    file.Close();
}

#include "platform/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error.h"

void TMemoryStream::Write(const void* data, std::size_t count)
{
    if (count == 0)
        return;
    if (FPosition + count > FData.size())
        FData.resize(FPosition + count);
    std::memcpy(FData.data() + FPosition, data, count);
    FPosition += count;
}

void TMemoryStream::Clear()
{
    FData.clear();
    FPosition = 0;
}

void TMemoryStream::Release()
{
    std::vector<uint8_t>().swap(FData);
    FPosition = 0;
}

TFileStream::TFileStream(const std::string& path) : FPath(path)
{
    FFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (FFd < 0)
        throw EStreamError(SystemMessage("Cannot create file", path, errno));
}

TFileStream::~TFileStream()
{
    if (FFd >= 0)
        ::close(FFd);
}

void TFileStream::Write(const void* data, std::size_t count)
{
    const auto* p = static_cast<const uint8_t*>(data);
    uint64_t at = FPosition;
    while (count > 0) {
        const ssize_t n = ::pwrite(FFd, p, count, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw EStreamError(SystemMessage("Stream write error", FPath, n < 0 ? errno : ENOSPC));
        p += n;
        at += static_cast<uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    FPosition = at;
    if (FPosition > FSize)
        FSize = FPosition;
}

void TFileStream::Truncate(uint64_t size)
{
    if (::ftruncate(FFd, static_cast<off_t>(size)) != 0)
        throw EStreamError(SystemMessage("Stream write error", FPath, errno));
    FSize = size;
    if (FPosition > size)
        FPosition = size;
}

void TFileStream::Close()
{
    if (FFd < 0)
        return;
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        throw EStreamError(SystemMessage("Stream write error", FPath, errno));
}

TFileReader::TFileReader(std::string path) : FPath(std::move(path))
{
    FFd = ::open(FPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (FFd < 0)
        throw EStreamError(SystemMessage("Cannot open file", FPath, errno));
}

TFileReader::~TFileReader()
{
    if (FFd >= 0)
        ::close(FFd);
}

struct stat TFileReader::Status() const
{
    struct stat st {};
    if (::fstat(FFd, &st) != 0)
        throw EStreamError(SystemMessage("Cannot read file", FPath, errno));
    return st;
}

uint64_t TFileReader::Size() const
{
    return static_cast<uint64_t>(Status().st_size);
}

std::size_t TFileReader::ReadUpTo(uint64_t offset, void* data, std::size_t count) const
{
    auto* p = static_cast<uint8_t*>(data);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(FFd, p + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EStreamError(SystemMessage("Cannot read file", FPath, errno));
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void TFileReader::ReadAt(uint64_t offset, void* data, std::size_t count) const
{
    const std::size_t got = ReadUpTo(offset, data, count);
    if (got < count)
        throw EStreamError("Cannot read file \"" + FPath + "\". It ends at byte " + std::to_string(offset + got) +
                           ", before the data it should hold");
}

std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EStreamError(SystemMessage("Cannot open file", path, errno));
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            throw EStreamError(SystemMessage("Cannot read file", path, err));
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

void WriteWholeFile(const std::string& path, const void* data, std::size_t count)
{
    TFileStream file(path);
    file.Write(data, count);
    file.Close();
}

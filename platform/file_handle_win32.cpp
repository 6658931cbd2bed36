/*
 * Opens files and folders through CreateFileW, refuses what the flags rule out, and then reads,
 * writes and resizes through the Windows handle. Both path constructors go through Open, which
 * leaves an owned descriptor in FFd; the other methods fetch the handle from it when they need it.
 * An FFd of -1 means nothing is owned, which is how moves and Close keep one descriptor from being
 * closed twice. OpenRegularFile and OpenRegularFileIn add a check that what was opened is a
 * regular file.
 */
#include "platform/file_handle.h"

#include <io.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/error.h"
#include "platform/system_win32.h"

// A file is opened by CreateFileW and handed to the C runtime as a
// descriptor, so that the C libraries (stdio, libtiff) take it as on Linux;
// reads and writes go to the Windows handle under it.

namespace {

// The handle is only borrowed: the descriptor still owns it, so callers must not pass it to
// CloseHandle.
HANDLE OsHandle(int fd)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// ReadFile and WriteFile take 32-bit counts.
constexpr std::size_t kChunk = std::size_t{1} << 30;

// Splits a 64-bit offset into the two 32-bit halves the API wants: 5 GiB, 0x140000000, gives
// Offset 0x40000000 and OffsetHigh 1.
OVERLAPPED At(uint64_t offset)
{
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return o;
}

}  // namespace

TFileHandle::TFileHandle(std::string path, int flags, const char* failure) : FPath(std::move(path))
{
    Open(-1, FPath.c_str(), flags, failure);
}

// No separator is put between the two parts, so the folder's path has to end in one already.
TFileHandle::TFileHandle(const TFileHandle& folder, const std::string& name, int flags, const char* failure)
    : FPath(folder.Path() + name)
{
    // The folder's path names it: Windows has no open relative to a handle
    // in its documented API, and the folder cannot be renamed while open.
    Open(-1, FPath.c_str(), flags | O_NOFOLLOW, failure);
}

void TFileHandle::Open(int, const char* path, int flags, const char* failure)
{
    const int mode = flags & (O_RDONLY | O_WRONLY | O_RDWR);
    DWORD access = mode == O_WRONLY ? GENERIC_WRITE : mode == O_RDWR ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    // The order decides mixed flags: O_EXCL is tested before O_TRUNC, so an exclusive create fails
    // on an existing file instead of emptying it. The lock's O_RDWR | O_CREAT reaches OPEN_ALWAYS
    // and keeps old content; the text writer's O_CREAT | O_TRUNC reaches CREATE_ALWAYS.
    if ((flags & O_CREAT) && (flags & O_EXCL))
        disposition = CREATE_NEW;
    else if ((flags & O_CREAT) && (flags & O_TRUNC))
        disposition = CREATE_ALWAYS;
    else if (flags & O_CREAT)
        disposition = OPEN_ALWAYS;
    else if (flags & O_TRUNC)
        disposition = TRUNCATE_EXISTING;
    // Backup semantics: a folder opens too (and is refused by what reads it,
    // as on Linux). Reparse point: a link is opened as itself and refused.
    DWORD attributes = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS;
    // Without this flag the system follows a link, and the status read below describes the target
    // rather than the link.
    if (flags & (O_NOFOLLOW | O_EXCL))
        attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
    if (flags & O_DIRECTORY)
        access = FILE_READ_ATTRIBUTES | SYNCHRONIZE | FILE_LIST_DIRECTORY;
    const std::wstring wide = WidePath(path);
    if (wide.empty())
        throw EStreamError(SystemMessage(failure, FPath, *path ? EILSEQ : ENOENT));
    // Delete sharing is what lets the file lock delete its file while its own handle is still
    // open.
    const HANDLE h = CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 disposition, attributes, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw EStreamError(SystemMessage(failure, FPath, LastErrno()));
    TFileStatus st;
    int refusal = 0;
    if (!HandleStatus(h, st))
        refusal = errno;
    else if (S_ISLNK(st.st_mode))
        refusal = ELOOP;
    else if ((flags & O_DIRECTORY) && !S_ISDIR(st.st_mode))
        refusal = ENOTDIR;
    else if (mode != O_RDONLY && S_ISDIR(st.st_mode))
        refusal = EISDIR;
    if (refusal) {
        CloseHandle(h);
        throw EStreamError(SystemMessage(failure, FPath, refusal));
    }
    // Once this succeeds, _close on the descriptor also closes the handle. On failure the handle
    // is still ours, and no destructor runs for a constructor that throws, so it is closed by
    // hand.
    FFd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | (mode == O_RDONLY ? _O_RDONLY : 0));
    if (FFd < 0) {
        CloseHandle(h);
        throw EStreamError(SystemMessage(failure, FPath, EMFILE));
    }
}

TFileHandle::~TFileHandle()
{
    if (FFd >= 0)
        _close(FFd);
}

TFileHandle::TFileHandle(TFileHandle&& other) noexcept
    : FPath(std::move(other.FPath)), FFd(std::exchange(other.FFd, -1))
{
}

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept
{
    if (this != &other) {
        if (FFd >= 0)
            _close(FFd);
        FPath = std::move(other.FPath);
        FFd = std::exchange(other.FFd, -1);
    }
    return *this;
}

// The copy has a descriptor of its own to close but refers to the same open file, so the two share
// one file position: a Read on either moves both.
TFileHandle TFileHandle::Duplicate(const char* failure) const
{
    HANDLE copy = nullptr;
    const HANDLE process = GetCurrentProcess();
    if (!DuplicateHandle(process, OsHandle(FFd), process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        throw EStreamError(SystemMessage(failure, FPath, LastErrno()));
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_BINARY);
    if (fd < 0) {
        CloseHandle(copy);
        throw EStreamError(SystemMessage(failure, FPath, EMFILE));
    }
    return TFileHandle(fd, FPath);
}

TFileStatus TFileHandle::Status() const
{
    TFileStatus st;
    if (!HandleStatus(OsHandle(FFd), st))
        throw EStreamError(SystemMessage("Cannot read file", FPath, errno));
    return st;
}

namespace {

// Repeats ReadFile until `count` bytes are in or the input ends.
template <class Call>
std::size_t ReadFully(void* data, std::size_t count, const std::string& path, Call call)
{
    auto* p = static_cast<uint8_t*>(data);
    std::size_t done = 0;
    while (done < count) {
        DWORD n = 0;
        // The end shows in three ways: success with 0 bytes, ERROR_HANDLE_EOF for a read at an
        // offset at or past the end, or a broken pipe once the writer is gone. Asking for 20 bytes
        // at offset 90 of a 100-byte file gets 10, then meets the end, and returns 10.
        if (!call(p + done, static_cast<DWORD>(std::min(count - done, kChunk)), done, n)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE)
                break;
            throw EStreamError(SystemMessage("Cannot read file", path, ErrnoOf(error)));
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

}  // namespace

std::size_t TFileHandle::Read(void* data, std::size_t count) const
{
    const HANDLE h = OsHandle(FFd);
    return ReadFully(data, count, FPath, [h](uint8_t* to, DWORD n, std::size_t, DWORD& got) {
        return ReadFile(h, to, n, &got, nullptr) != 0;
    });
}

std::size_t TFileHandle::ReadAt(uint64_t offset, void* data, std::size_t count) const
{
    const HANDLE h = OsHandle(FFd);
    return ReadFully(data, count, FPath, [h, offset](uint8_t* to, DWORD n, std::size_t done, DWORD& got) {
        OVERLAPPED at = At(offset + done);
        return ReadFile(h, to, n, &got, &at) != 0;
    });
}

void TFileHandle::WriteAt(uint64_t offset, const void* data, std::size_t count, const char* failure) const
{
    const HANDLE h = OsHandle(FFd);
    const auto* p = static_cast<const uint8_t*>(data);
    while (count > 0) {
        DWORD n = 0;
        OVERLAPPED at = At(offset);
        if (!WriteFile(h, p, static_cast<DWORD>(std::min(count, kChunk)), &n, &at))
            throw EStreamError(SystemMessage(failure, FPath, LastErrno()));
        // Success with 0 bytes could repeat for ever, so it is reported as a full disk.
        if (n == 0)
            throw EStreamError(SystemMessage(failure, FPath, ENOSPC));
        p += n;
        offset += n;
        count -= n;
    }
}

void TFileHandle::Truncate(uint64_t size, const char* failure) const
{
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFileInformationByHandle(OsHandle(FFd), FileEndOfFileInfo, &end, sizeof end))
        throw EStreamError(SystemMessage(failure, FPath, LastErrno()));
}

void TFileHandle::Reserve(uint64_t bytes, const char* failure) const
{
    if (bytes == 0)
        return;
    // The allocation size sets the clusters aside without changing the size.
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(bytes);
    if (SetFileInformationByHandle(OsHandle(FFd), FileAllocationInfo, &allocation, sizeof allocation))
        return;
    const DWORD error = GetLastError();
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
        throw EStreamError(SystemMessage(failure, FPath, ENOSPC));
    // Elsewhere nothing can be set aside; the writes will tell.
}

void TFileHandle::Close(const char* failure)
{
    if (FFd < 0)
        return;
    // FFd is cleared first, so the destructor does not close the descriptor again when this
    // throws.
    const int fd = std::exchange(FFd, -1);
    if (_close(fd) != 0)
        throw EStreamError(SystemMessage(failure, FPath, errno));
}

namespace {

// Takes the handle by value: on refusal the parameter's destructor closes the file, else it is
// moved back out.
TFileHandle Regular(TFileHandle file)
{
    const TFileStatus st = file.Status();
    if (!S_ISREG(st.st_mode))
        throw EStreamError("Cannot open file \"" + file.Path() + "\". It " + NotAFileText(st.st_mode));
    return file;
}

}  // namespace

TFileHandle OpenRegularFile(const std::string& path)
{
    return Regular(TFileHandle(path, O_RDONLY, "Cannot open file"));
}

TFileHandle OpenRegularFileIn(const TFileHandle& folder, const std::string& name)
{
    // Catches a failed open and Regular's refusal alike; the name is then looked up again only to
    // say plainly that it is a link, and any other error goes on unchanged.
    try {
        return Regular(TFileHandle(folder, name, O_RDONLY, "Cannot open file"));
    } catch (const EStreamError&) {
        TFileStatus st;
        if (LinkStatus(folder.Path() + name, st) && S_ISLNK(st.st_mode))
            throw EStreamError("Cannot open file \"" + folder.Path() + name + "\". It is a link");
        throw;
    }
}

/*
 * Wraps one descriptor and its path, with failures thrown as EStreamError naming that path. Open
 * repeats an interrupted call, and the transfer methods also repeat short ones, so a caller gets
 * the full count, the end of the input or an exception. ReadAt and WriteAt carry their own offset
 * and leave the file position alone, while Read moves it. The two functions for regular files open
 * without blocking, then pass the handle through Regular, which checks the type and restores
 * blocking reads.
 */
#include "platform/file_handle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/error.h"

TFileHandle::TFileHandle(std::string path, int flags, const char* failure) : FPath(std::move(path))
{
    Open(AT_FDCWD, FPath.c_str(), flags, failure);
}

TFileHandle::TFileHandle(const TFileHandle& folder, const std::string& name, int flags, const char* failure)
    : FPath(folder.Path() + name)
{
    // The lookup starts from the folder's descriptor, so FPath serves messages only; O_NOFOLLOW
    // concerns the last component of the name.
    Open(folder.Descriptor(), name.c_str(), flags | O_NOFOLLOW, failure);
}

void TFileHandle::Open(int at, const char* path, int flags, const char* failure)
{
    // The mode 0644 counts only when the call creates a file, and the umask narrows it.
    do
        FFd = ::openat(at, path, flags | O_CLOEXEC, 0644);
    while (FFd < 0 && errno == EINTR);
    if (FFd < 0)
        throw EStreamError(SystemMessage(failure, FPath, errno));
}

TFileHandle::~TFileHandle()
{
    if (FFd >= 0)
        ::close(FFd);
}

// The source is left with -1, so its destructor closes nothing.
TFileHandle::TFileHandle(TFileHandle&& other) noexcept
    : FPath(std::move(other.FPath)), FFd(std::exchange(other.FFd, -1))
{
}

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept
{
    // Without this test a self-move would close the descriptor it is about to keep.
    if (this != &other) {
        if (FFd >= 0)
            ::close(FFd);
        FPath = std::move(other.FPath);
        FFd = std::exchange(other.FFd, -1);
    }
    return *this;
}

TFileHandle TFileHandle::Duplicate(const char* failure) const
{
    // The copy gets the lowest free number, and closing either handle leaves the other open.
    const int fd = ::fcntl(FFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        throw EStreamError(SystemMessage(failure, FPath, errno));
    return TFileHandle(fd, FPath);
}

TFileStatus TFileHandle::Status() const
{
    struct stat st {};
    if (::fstat(FFd, &st) != 0)
        throw EStreamError(SystemMessage("Cannot read file", FPath, errno));
    return st;
}

namespace {

// Repeats a read(2)-like call until `count` bytes are in or the input ends.
template <class Call>
std::size_t ReadFully(void* data, std::size_t count, const std::string& path, Call call)
{
    auto* p = static_cast<uint8_t*>(data);
    std::size_t done = 0;
    while (done < count) {
        // With count 10 and 4 bytes read, the next call asks for 6 at data + 4, and done = 4 lets
        // ReadAt advance its offset.
        const ssize_t n = call(p + done, count - done, done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EStreamError(SystemMessage("Cannot read file", path, errno));
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace

std::size_t TFileHandle::Read(void* data, std::size_t count) const
{
    return ReadFully(data, count, FPath,
                     [this](uint8_t* to, std::size_t n, std::size_t) { return ::read(FFd, to, n); });
}

std::size_t TFileHandle::ReadAt(uint64_t offset, void* data, std::size_t count) const
{
    return ReadFully(data, count, FPath, [this, offset](uint8_t* to, std::size_t n, std::size_t done) {
        return ::pread(FFd, to, n, static_cast<off_t>(offset + done));
    });
}

void TFileHandle::WriteAt(uint64_t offset, const void* data, std::size_t count, const char* failure) const
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (count > 0) {
        const ssize_t n = ::pwrite(FFd, p, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // A call that takes 0 bytes sets no errno, hence ENOSPC; going on instead could loop
        // forever.
        if (n <= 0)
            throw EStreamError(SystemMessage(failure, FPath, n < 0 ? errno : ENOSPC));
        p += n;
        offset += static_cast<uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
}

void TFileHandle::Truncate(uint64_t size, const char* failure) const
{
    if (::ftruncate(FFd, static_cast<off_t>(size)) != 0)
        throw EStreamError(SystemMessage(failure, FPath, errno));
}

void TFileHandle::Reserve(uint64_t bytes, const char* failure) const
{
    if (bytes == 0)
        return;
    // Holds the code from either call: fallocate leaves it in errno, posix_fallocate returns it.
    int err = 0;
    do
        err = ::fallocate(FFd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0 ? 0 : errno;
    while (err == EINTR);
    if (err == EOPNOTSUPP || err == ENOSYS) {
        // A file system without fallocate: glibc writes the blocks instead,
        // which makes them part of the file.
        do
            err = ::posix_fallocate(FFd, 0, static_cast<off_t>(bytes));
        while (err == EINTR);
        if (err == EOPNOTSUPP || err == EINVAL)
            return;  // nothing can be set aside here; the writes will tell
    }
    if (err != 0)
        throw EStreamError(SystemMessage(failure, FPath, err));
}

void TFileHandle::Close(const char* failure)
{
    if (FFd < 0)
        return;
    // FFd becomes -1 before the close, so when this throws, the destructor does not close the
    // number again, which another open may have taken by then.
    const int fd = std::exchange(FFd, -1);
    // After EINTR the descriptor is gone all the same on Linux.
    if (::close(fd) != 0 && errno != EINTR)
        throw EStreamError(SystemMessage(failure, FPath, errno));
}

namespace {

// A file opened with O_NONBLOCK that must be regular, made blocking again.
TFileHandle Regular(TFileHandle file)
{
    // The type comes from the open descriptor, so it describes the very file that is read later,
    // whatever happens to the path. The handle is held by value, so a throw here closes it.
    const TFileStatus st = file.Status();
    if (!S_ISREG(st.st_mode))
        throw EStreamError("Cannot open file \"" + file.Path() + "\". It " + NotAFileText(st.st_mode));
    const int flags = ::fcntl(file.Descriptor(), F_GETFL);
    if (flags < 0 || ::fcntl(file.Descriptor(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw EStreamError(SystemMessage("Cannot open file", file.Path(), errno));
    return file;
}

}  // namespace

TFileHandle OpenRegularFile(const std::string& path)
{
    return Regular(TFileHandle(path, O_RDONLY | O_NONBLOCK, "Cannot open file"));
}

TFileHandle OpenRegularFileIn(const TFileHandle& folder, const std::string& name)
{
    const int fd = ::openat(folder.Descriptor(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Saved first, since fstatat may overwrite errno.
        const int err = errno;
        struct stat st {};
        // O_NOFOLLOW answers ELOOP for a link: name it as what it is.
        if (err == ELOOP && ::fstatat(folder.Descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            throw EStreamError("Cannot open file \"" + folder.Path() + name + "\". It is a link");
        throw EStreamError(SystemMessage("Cannot open file", folder.Path() + name, err));
    }
    return Regular(TFileHandle(fd, folder.Path() + name));
}

#include "platform/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/error.h"
#include "platform/paths.h"

namespace {

// The process `pid` is gone (not merely another user's).
bool ProcessGone(long pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

TOutputFile::TOutputFile(std::string path) : FPath(std::move(path))
{
    const std::size_t slash = FPath.rfind('/');
    FFolderText = slash == std::string::npos ? std::string() : FPath.substr(0, slash + 1);
    FName = FPath.substr(FFolderText.size());
    if (FName.empty() || FName == "." || FName == "..")
        throw EStreamError(SystemMessage("Cannot create file", FPath, EISDIR));
    const std::string folder = FFolderText.empty() ? "." : FFolderText;
    int fd;
    do
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)  // named as the file asked for: the folder is part of its path
        throw EStreamError(SystemMessage("Cannot create file", FPath, errno));
    FFolder = TFileHandle(fd, FFolderText.empty() ? "./" : FFolderText);
    long limit = ::fpathconf(FFolder.Descriptor(), _PC_NAME_MAX);
    if (limit <= 0)
        limit = 255;
    if (FName.size() > static_cast<std::size_t>(limit))
        throw EStreamError(SystemMessage("Cannot create file", FPath, ENAMETOOLONG));
    FTempStem = OutputTemporaryStem(FName, limit);
    FTemp = FTempStem + std::to_string(static_cast<long>(::getpid())) + kOutputTemporarySuffix;
    struct stat st {};
    if (::fstatat(FFolder.Descriptor(), FName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // rename cannot put a file over a folder, nor should it.
        if (S_ISDIR(st.st_mode))
            throw EStreamError(SystemMessage("Cannot create file", FPath, EISDIR));
        FExisting = st;
    } else if (errno != ENOENT) {
        throw EStreamError(SystemMessage("Cannot create file", FPath, errno));
    }
}

TOutputFile::~TOutputFile()
{
    if (!FFile.IsOpen() || FPlaced)
        return;
    // Only our own file: whatever has taken the name since stays.
    struct stat mine {}, now {};
    if (::fstat(FFile.Descriptor(), &mine) == 0 &&
        ::fstatat(FFolder.Descriptor(), FTemp.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(mine, now))
        ::unlinkat(FFolder.Descriptor(), FTemp.c_str(), 0);
}

void TOutputFile::Fail(const char* what, int err) const
{
    throw EStreamError(SystemMessage(what, FPath, err) + " (temporary file \"" + TemporaryPath() + "\")");
}

void TOutputFile::RemoveLeftovers() const
{
    const int folder = FFolder.Descriptor();
    for (const std::string& entry : FolderNames(FFolder)) {
        const long pid = OutputTemporaryPid(entry, FTempStem);
        if (pid == 0)
            continue;
        struct stat st {};
        if (::fstatat(folder, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Our own id: no other run can hold it, whatever is there is stale
        // or planted. Another id: only when its process has gone.
        const bool ours = pid == static_cast<long>(::getpid());
        if (!ours && !ProcessGone(pid))
            continue;
        if (S_ISREG(st.st_mode) && !ours) {
            // A run in another process namespace may have an id that looks
            // gone here: its lock says it still runs.
            const int fd = ::openat(folder, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                continue;
            const TFileHandle file(fd, entry);
            struct stat opened {};
            if (::fstat(fd, &opened) != 0 || !SameFile(opened, st) || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
                continue;
        }
        // A link or a FIFO is removed, never followed or opened.
        ::unlinkat(folder, entry.c_str(), 0);
    }
}

void TOutputFile::Create()
{
    RemoveLeftovers();
    // A file replaced keeps its permissions; a new one gets the usual ones
    // (0666 less the umask). Made private first, so that no other user can
    // open it meanwhile and keep reading what it becomes.
    const bool keepMode = FExisting && S_ISREG(FExisting->st_mode);
    int fd;
    do
        fd = ::openat(FFolder.Descriptor(), FTemp.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, keepMode ? 0600 : 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        Fail("Cannot create file", errno);
    FFile = TFileHandle(fd, FPath);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        Fail("Cannot lock file", errno);
    if (keepMode && ::fchmod(fd, FExisting->st_mode & 0777) != 0)
        Fail("Cannot set the permissions of file", errno);
}

TFileHandle TOutputFile::Duplicate() const
{
    const int fd = ::fcntl(FFile.Descriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        Fail("Cannot open file", errno);
    return TFileHandle(fd, FPath);
}

void TOutputFile::PutInPlace()
{
    if (::fsync(FFile.Descriptor()) != 0)
        Fail("Cannot write to disk", errno);
    if (::renameat(FFolder.Descriptor(), FTemp.c_str(), FFolder.Descriptor(), FName.c_str()) != 0)
        Fail("Cannot write file", errno);
    FPlaced = true;
    SyncHandle(FFolder);
}

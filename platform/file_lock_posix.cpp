#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/error.h"

namespace {

const char* const kRemoveIt = "; remove it if no run of the map is going on";

// The holder writes its id just after it has the lock: give it a moment.
long ReadHolder(const TFileHandle& file)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        char text[32] = {};
        const std::size_t n = file.ReadAt(0, text, sizeof text - 1);
        if (n > 0 && text[n - 1] == '\n')
            return std::strtol(text, nullptr, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// Whatever else is at the lock's name was put there by someone else: writing
// into it could change a file that is not ours.
void CheckLockFile(const TFileHandle& file)
{
    const struct stat st = file.Status();
    const char* fault = nullptr;
    if (!S_ISREG(st.st_mode))
        fault = "it is not a regular file";
    else if (st.st_uid != ::geteuid())
        fault = "it belongs to another user";
    else if (st.st_nlink != 1)
        fault = "it has other names (hard links)";
    if (fault)
        throw EStreamError("Cannot use the lock file \"" + file.Path() + "\": " + fault + kRemoveIt);
}

}  // namespace

TFileLock::~TFileLock()
{
    Release();
}

bool TFileLock::TryLock(const TFileHandle& folder, const std::string& name, long& holder)
{
    Release();
    holder = 0;
    for (;;) {
        // O_NONBLOCK: a FIFO put at the name must not hold the open.
        int fd;
        do
            fd = ::openat(folder.Descriptor(), name.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC,
                          0644);
        while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno == ELOOP)
            throw EStreamError("Cannot use the lock file \"" + folder.Path() + name + "\": it is a link" + kRemoveIt);
        if (fd < 0)
            throw EStreamError(SystemMessage("Cannot create file", folder.Path() + name, errno));
        TFileHandle file(fd, folder.Path() + name);
        CheckLockFile(file);
        int r;
        do
            r = ::flock(file.Descriptor(), LOCK_EX | LOCK_NB);
        while (r != 0 && errno == EINTR);
        if (r != 0) {
            if (errno != EWOULDBLOCK)
                throw EStreamError(SystemMessage("Cannot lock file", file.Path(), errno));
            holder = ReadHolder(file);
            return false;
        }
        // The last holder removes the file before it lets go, so the lock
        // just taken may be on a file that is no longer there: try again.
        struct stat now {};
        const struct stat mine = file.Status();
        if (::fstatat(folder.Descriptor(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            now.st_ino != mine.st_ino || now.st_dev != mine.st_dev)
            continue;
        FFolder = folder.Descriptor();
        FName = name;
        FFile = std::move(file);
        try {
            const std::string id = std::to_string(static_cast<long>(::getpid())) + "\n";
            FFile.Truncate(0, "Cannot write file");
            FFile.WriteAt(0, id.data(), id.size(), "Cannot write file");
        } catch (...) {
            Release();  // no lock file is left behind, a full disk's included
            throw;
        }
        return true;
    }
}

void TFileLock::Release()
{
    if (!FFile.IsOpen())
        return;
    // Only the file we hold goes: whatever has taken its name since stays.
    struct stat now {}, mine {};
    if (::fstat(FFile.Descriptor(), &mine) == 0 &&
        ::fstatat(FFolder, FName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == mine.st_ino &&
        now.st_dev == mine.st_dev)
        ::unlinkat(FFolder, FName.c_str(), 0);
    try {
        FFile.Close("Cannot close file");
    } catch (const Exception&) {
        // the lock is gone with the descriptor all the same
    }
}

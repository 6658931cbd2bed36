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

}  // namespace

TFileLock::~TFileLock()
{
    Release();
}

bool TFileLock::TryLock(const std::string& path, long& holder)
{
    Release();
    holder = 0;
    for (;;) {
        TFileHandle file(path, O_RDWR | O_CREAT, "Cannot create file");
        int r;
        do
            r = ::flock(file.Descriptor(), LOCK_EX | LOCK_NB);
        while (r != 0 && errno == EINTR);
        if (r != 0) {
            if (errno != EWOULDBLOCK)
                throw EStreamError(SystemMessage("Cannot lock file", path, errno));
            holder = ReadHolder(file);
            return false;
        }
        // The last holder removes the file before it lets go, so the lock
        // just taken may be on a file that is no longer there: try again.
        struct stat now {};
        const struct stat mine = file.Status();
        if (::stat(path.c_str(), &now) != 0 || now.st_ino != mine.st_ino || now.st_dev != mine.st_dev)
            continue;
        const std::string id = std::to_string(static_cast<long>(::getpid())) + "\n";
        file.Truncate(0, "Cannot write file");
        file.WriteAt(0, id.data(), id.size(), "Cannot write file");
        FFile = std::move(file);
        return true;
    }
}

void TFileLock::Release()
{
    if (!FFile.IsOpen())
        return;
    ::unlink(FFile.Path().c_str());
    try {
        FFile.Close("Cannot close file");
    } catch (const Exception&) {
        // the lock is gone with the descriptor all the same
    }
}

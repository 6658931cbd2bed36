#include "platform/file_lock.h"

#include <io.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/error.h"
#include "platform/paths.h"
#include "platform/system_win32.h"

namespace {

const char* const kRemoveIt = "; remove it if no run of the map is going on";

HANDLE OsHandle(const TFileHandle& file)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(file.Descriptor()));
}

// The lock is one byte far beyond the id, so that reading the id is never in
// its way.
OVERLAPPED LockedByte()
{
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFEu;
    at.OffsetHigh = 0x7FFFFFFFu;
    return at;
}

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

bool TFileLock::TryLock(const TFileHandle& folder, const std::string& name, long& holder)
{
    Release();
    holder = 0;
    for (;;) {
        TFileHandle file;
        try {
            file = TFileHandle(folder, name, O_RDWR | O_CREAT, "Cannot create file");
        } catch (const EStreamError&) {
            TFileStatus st;
            if (EntryStatusIn(folder, name, st) && S_ISLNK(st.st_mode))
                throw EStreamError("Cannot use the lock file \"" + folder.Path() + name + "\": it is a link" +
                                   kRemoveIt);
            throw;
        }
        const TFileStatus mine = file.Status();
        if (!S_ISREG(mine.st_mode) || mine.st_nlink != 1)
            throw EStreamError("Cannot use the lock file \"" + file.Path() + "\": " +
                               (S_ISREG(mine.st_mode) ? "it has other names (hard links)" : "it is not a regular file") +
                               kRemoveIt);
        OVERLAPPED at = LockedByte();
        if (!LockFileEx(OsHandle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING)
                throw EStreamError(SystemMessage("Cannot lock file", file.Path(), LastErrno()));
            holder = ReadHolder(file);
            return false;
        }
        // The last holder removes the file before it lets go: the lock just
        // taken may be on a file that is no longer there.
        TFileStatus now;
        if (!EntryStatusIn(folder, name, now) || !SameFile(now, mine))
            continue;
        FName = name;
        FFile = std::move(file);
        try {
            const std::string id = std::to_string(static_cast<long>(GetCurrentProcessId())) + "\n";
            FFile.Truncate(0, "Cannot write file");
            FFile.WriteAt(0, id.data(), id.size(), "Cannot write file");
        } catch (...) {
            Release();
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
    // It is opened with delete sharing, so it goes as the handle closes.
    TFileStatus now;
    const std::string path = FFile.Path();
    try {
        if (LinkStatus(path, now) && SameFile(now, FFile.Status())) {
            const std::wstring wide = WidePath(path);
            DeleteFileW(wide.c_str());
        }
    } catch (const Exception&) {
    }
    try {
        FFile.Close("Cannot close file");
    } catch (const Exception&) {
    }
}

#pragma once
// An exclusive lock held through a lock file, released by the system when
// its process ends however it ends (flock(2)). The file holds the holder's
// process id, so that whoever finds it taken can say who holds it.
#include <string>

#include "platform/file_handle.h"

class TFileLock {
public:
    TFileLock() = default;
    ~TFileLock();  // removes the file, then releases the lock
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

    // Creates the file `name` in the folder open as `folder` if need be and
    // takes the lock without waiting. False when another holds it; `holder` is
    // then its process id, or 0 when it has not written it yet. A link at
    // `name` is never followed, and a file there that is not a lock file of
    // this user (not a regular file, owned by another, or linked elsewhere
    // too) is refused, so that the id can never land in another file. Throws
    // EStreamError naming the file when it cannot be made, written or is
    // refused; a file this call made is removed again then.
    bool TryLock(const TFileHandle& folder, const std::string& name, long& holder);
    bool Held() const { return FFile.IsOpen(); }
    void Release();

private:
    TFileHandle FFile;
    int FFolder = -1;  // the folder's descriptor, owned by the caller
    std::string FName;
};

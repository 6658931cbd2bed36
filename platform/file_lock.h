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

    // Creates the file if need be and takes the lock without waiting. False
    // when another holds it; `holder` is then its process id, or 0 when it
    // has not written it yet. Throws EStreamError when the file cannot be
    // made.
    bool TryLock(const std::string& path, long& holder);
    bool Held() const { return FFile.IsOpen(); }
    void Release();

private:
    TFileHandle FFile;
};

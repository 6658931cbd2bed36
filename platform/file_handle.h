#pragma once
// One open file descriptor, closed when the handle goes. Every read and write
// of the program goes through here, so interrupted calls and short transfers
// are dealt with once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/file_status.h"

class TFileHandle {
public:
    TFileHandle() = default;
    // open(2) with `flags` (O_CLOEXEC is added). Throws EStreamError
    // "<failure> "<path>". <reason>", e.g. "Cannot open file ...".
    TFileHandle(std::string path, int flags, const char* failure);
    // openat(2) of `name` in the folder open as `folder` (whose path ends with
    // '/'), never following a link at `name`: O_NOFOLLOW is added. The path in
    // messages is the folder's path and `name`.
    TFileHandle(const TFileHandle& folder, const std::string& name, int flags, const char* failure);
    // Takes over `fd`, opened elsewhere; `path` names it in messages.
    TFileHandle(int fd, std::string path) : FPath(std::move(path)), FFd(fd) {}
    ~TFileHandle();
    TFileHandle(TFileHandle&& other) noexcept;
    TFileHandle& operator=(TFileHandle&& other) noexcept;
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;

    bool IsOpen() const { return FFd >= 0; }
    // Gives the descriptor up to the caller, who closes it.
    int Release() { return std::exchange(FFd, -1); }
    int Descriptor() const { return FFd; }
    const std::string& Path() const { return FPath; }
    // Another handle of the same open file (its position and locks shared),
    // with the same path. Throws EStreamError "<failure> ...".
    TFileHandle Duplicate(const char* failure) const;

    // Size, type and modification time. Throws EStreamError "Cannot read file".
    TFileStatus Status() const;
    // Reads up to `count` bytes at the file position (pipes and devices
    // included); fewer only where the input ends.
    std::size_t Read(void* data, std::size_t count) const;
    // Reads up to `count` bytes at `offset`; fewer only where the file ends.
    std::size_t ReadAt(uint64_t offset, void* data, std::size_t count) const;
    // Writes every byte at `offset` or throws EStreamError "<failure> ...";
    // a disk that takes nothing counts as full.
    void WriteAt(uint64_t offset, const void* data, std::size_t count, const char* failure) const;
    void Truncate(uint64_t size, const char* failure) const;
    // Sets `bytes` of disk space aside from offset 0 without changing the
    // size, so that later writes within them cannot find the disk full.
    // Throws EStreamError "<failure> ..." when the space is not there.
    void Reserve(uint64_t bytes, const char* failure) const;
    // Closes now, reporting a failure of the close itself (a delayed write
    // error) as "<failure> ...". Closing a closed handle does nothing.
    void Close(const char* failure);

private:
    void Open(int at, const char* path, int flags, const char* failure);

    std::string FPath;
    int FFd = -1;
};

// Opens a file to be read that must be a regular file. A FIFO, device, socket
// or folder is refused by name without waiting (the open itself does not
// block: O_NONBLOCK, cleared again for the reads): EStreamError
// "Cannot open file "<path>". It is a named pipe (FIFO), not a file".
TFileHandle OpenRegularFile(const std::string& path);
// The same for the file `name` in the folder open as `folder`, where a link
// at `name` is refused too (O_NOFOLLOW): what a written map's files hold is
// read from the map, never from wherever a planted link points.
// EStreamError "Cannot open file "<path>". It is a link".
TFileHandle OpenRegularFileIn(const TFileHandle& folder, const std::string& name);
// Why an entry (lstat's mode) cannot be read as a file: "" for a regular
// file, else "is a link", "is a named pipe (FIFO), not a file" and the like.
std::string NotAFileText(mode_t mode);

#pragma once
// One open file descriptor, closed when the handle goes. Every read and write
// of the program goes through here, so interrupted calls and short transfers
// are dealt with once.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

class TFileHandle {
public:
    TFileHandle() = default;
    // open(2) with `flags` (O_CLOEXEC is added). Throws EStreamError
    // "<failure> "<path>". <reason>", e.g. "Cannot open file ...".
    TFileHandle(std::string path, int flags, const char* failure);
    // Takes over `fd`, opened elsewhere; `path` names it in messages.
    TFileHandle(int fd, std::string path) : FPath(std::move(path)), FFd(fd) {}
    ~TFileHandle();
    TFileHandle(TFileHandle&& other) noexcept;
    TFileHandle& operator=(TFileHandle&& other) noexcept;
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;

    bool IsOpen() const { return FFd >= 0; }
    int Descriptor() const { return FFd; }
    const std::string& Path() const { return FPath; }

    // Size, type and modification time. Throws EStreamError "Cannot read file".
    struct stat Status() const;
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
    std::string FPath;
    int FFd = -1;
};

#pragma once
// What the system says of an entry (file, folder, link): its kind, size,
// identity (st_dev and st_ino together), times and number of names. On Linux
// this is struct stat itself; on Windows the same fields are filled from the
// handle's file information, st_ino being the 64-bit file index.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#ifdef _WIN32
#include <cstdint>
#include <ctime>

struct TFileStatus {
    mode_t st_mode = 0;
    uint64_t st_size = 0;
    uint64_t st_dev = 0;  // the volume's serial number
    uint64_t st_ino = 0;  // the file index on that volume
    uint32_t st_nlink = 0;
    timespec st_mtim{};  // last write
    timespec st_ctim{};  // last change of content or attributes
};

// Kinds the C runtime has no name for: a symbolic link or junction (a name
// surrogate reparse point) and a socket.
#define S_IFLNK 0xA000
#define S_IFSOCK 0xC000
#define S_ISLNK(m) (((m) & S_IFMT) == S_IFLNK)
#define S_ISSOCK(m) (((m) & S_IFMT) == S_IFSOCK)

// Open flags TFileHandle takes beyond the C runtime's: refuse a link at the
// name, open a folder; the other two mean nothing on Windows (no FIFO can be
// opened by a file name, no handle is inherited unless asked for).
#define O_NOFOLLOW 0x01000000
#define O_DIRECTORY 0x02000000
#define O_NONBLOCK 0
#define O_CLOEXEC 0
#else
using TFileStatus = struct stat;
#endif

// stat(2) and lstat(2): false, errno set, when nothing can be said.
bool PathStatus(const std::string& path, TFileStatus& status);
bool LinkStatus(const std::string& path, TFileStatus& status);

// The two statuses are of one file.
inline bool SameFile(const TFileStatus& a, const TFileStatus& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

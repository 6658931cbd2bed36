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

const char* const kTempSuffix = ".tmp";
// Process ids have at most 7 digits (pid_max is at most 2^22).
constexpr std::size_t kPidDigits = 7;

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The process `pid` is gone (not merely another user's).
bool ProcessGone(long pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The process id in `entry` when it is "<stem><digits>.tmp"; 0 otherwise.
long TemporaryPid(const std::string& entry, const std::string& stem)
{
    const std::size_t suffix = std::char_traits<char>::length(kTempSuffix);
    if (entry.size() <= stem.size() + suffix || entry.compare(0, stem.size(), stem) != 0 ||
        entry.compare(entry.size() - suffix, suffix, kTempSuffix) != 0)
        return 0;
    const std::string digits = entry.substr(stem.size(), entry.size() - suffix - stem.size());
    if (digits.size() > kPidDigits + 3 || digits[0] == '0')
        return 0;
    for (char c : digits)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return 0;
    return std::strtol(digits.c_str(), nullptr, 10);
}

}  // namespace

std::string OutputTemporaryStem(const std::string& name, long limit)
{
    const std::size_t room = limit > 0 ? static_cast<std::size_t>(limit) : 255;
    const std::size_t fixed = 2 + kPidDigits + std::char_traits<char>::length(kTempSuffix);  // "." "." PID ".tmp"
    if (name.size() + fixed <= room)
        return std::string(".").append(name).append(".");
    // FNV-1a: the same name gives the same stem, so a killed run's file is
    // found again; different names that share their beginning differ.
    uint32_t hash = 2166136261u;
    for (unsigned char c : name)
        hash = (hash ^ c) * 16777619u;
    char tag[16];
    std::snprintf(tag, sizeof tag, "~%08x", static_cast<unsigned>(hash));
    std::size_t keep = room > fixed + 9 ? room - fixed - 9 : 0;
    keep = std::min(keep, name.size());
    // Whole UTF-8 characters: never cut before a continuation byte.
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    std::string stem = ".";
    stem.append(name, 0, keep).append(tag).append(".");
    return stem;
}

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
    FTemp = FTempStem + std::to_string(static_cast<long>(::getpid())) + kTempSuffix;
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
        const long pid = TemporaryPid(entry, FTempStem);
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

void WriteOutputFile(const std::string& path, const void* data, std::size_t count)
{
    TOutputFile output(path);
    output.Create();
    output.File().WriteAt(0, data, count, "Cannot write file");
    output.PutInPlace();
}

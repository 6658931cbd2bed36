/*
 * Carries out folder operations through Linux system calls, in one set that takes paths and
 * another that takes an open folder and a name in it. Removal in both sets meets in RemoveEntry,
 * which hands a folder to the recursive RemoveContents before removing the folder itself. Both
 * listings that return a vector meet in NamesIn. No state is kept here between calls; what lasts
 * is the descriptor in the caller's handle.
 */
#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/error.h"
#include "platform/file_handle.h"

// Any lstat failure reads as false, so a path below a folder that may not be searched looks absent
// too.
bool EntryExists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A link to a folder gives false, since lstat describes the link.
bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// Trailing slashes go first: "a/b//" gives "a", "b" gives "." and "/b" gives "/". "/" and "." give
// themselves, which is how callers notice the top.
std::string Parent(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

}  // namespace

// Makes the last part only; a missing folder above it gives false.
bool CreateFolder(const std::string& path)
{
    return ::mkdir(path.c_str(), 0755) == 0;
}

void MakeFolder(const std::string& path)
{
    // An empty path counts as done, so the folder part of a bare name can be passed as it is.
    if (path.empty() || ::mkdir(path.c_str(), 0755) == 0)
        return;
    int err = errno;
    // The folders above are made by recursion, then this one is tried again. With nothing there,
    // "a/b/c" fails, then "a/b" fails, "a" is made, and "a/b" and "a/b/c" follow on the way back.
    if (err == ENOENT) {  // a folder above is missing
        const std::string parent = Parent(path);
        if (parent != path && parent != ".") {
            MakeFolder(parent);
            if (::mkdir(path.c_str(), 0755) == 0)
                return;
            err = errno;
        }
    }
    // Also reached when another process made the folder first. stat follows links, so a link to a
    // folder is accepted; anything else in the way is reported as ENOTDIR, which says more than
    // that something exists.
    if (err == EEXIST) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return;
        err = ENOTDIR;
    }
    throw EStreamError(SystemMessage("Cannot create folder", path, err));
}

void CheckFolderWritable(const std::string& path)
{
    // The deepest part of the path that exists decides: a folder must let us
    // write (to make what is missing in it, or our files), anything else is
    // in the way.
    std::string at = path;
    // With only "a" there, "a/b/c" is looked at as "a/b/c", "a/b" and "a", and the permissions of
    // "a" decide.
    for (;;) {
        struct stat st {};
        if (::stat(at.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                throw EStreamError(SystemMessage("Cannot create folder", path, ENOTDIR));
            // Making an entry needs both write and search permission on the folder. AT_EACCESS
            // asks for the effective user, whose rights count when files are made; without it the
            // real user would be checked.
            if (::faccessat(AT_FDCWD, at.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
                throw EStreamError(SystemMessage(at == path ? "Cannot write to folder" : "Cannot create folder in",
                                                 at, errno));
            return;
        }
        // ENOTDIR means that a file stands higher up: the climb goes on until stat reaches that
        // file and reports it.
        if (errno != ENOENT && errno != ENOTDIR)
            throw EStreamError(SystemMessage("Cannot create folder", at, errno));
        // A dangling link would pass as a missing folder, and mkdir then fails.
        if (::lstat(at.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            std::string target(4096, '\0');
            // readlink writes no terminating zero, so the buffer is cut to the length returned; a
            // failure leaves the target empty in the message.
            const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
            target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            throw EStreamError("Cannot create folder \"" + path + "\". \"" + at + "\" is a link to \"" + target +
                               "\", which does not exist");
        }
        const std::string parent = Parent(at);
        // At "/" or "." there is nothing further up, and without this check the loop would never
        // end.
        if (parent == at)
            throw EStreamError(SystemMessage("Cannot create folder", path, ENOENT));
        at = parent;
    }
}

namespace {

// The names an open folder holds, less "." and "..".
std::vector<std::string> NamesIn(DIR* dir, const std::string& path)
{
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error. Only errno tells them apart, so it
    // must be zero before each call.
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    if (errno != 0)
        throw EStreamError(SystemMessage("Cannot read folder", path, errno));
    return names;
}

}  // namespace

std::vector<std::string> FolderNames(const std::string& folder)
{
    // The deleter closes the stream also when NamesIn throws.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        throw EStreamError(SystemMessage("Cannot read folder", folder, errno));
    return NamesIn(dir.get(), folder);
}

std::string RealPath(const std::string& path)
{
    // Given a null buffer, realpath allocates the result with malloc, so it must be released with
    // free.
    const std::unique_ptr<char, void (*)(void*)> real(::realpath(path.c_str(), nullptr), std::free);
    return real ? std::string(real.get()) : std::string();
}

namespace {

// statfs f_type of the file systems that ignore case.
constexpr long kCaseInsensitiveFileSystems[] = {
    0x4d44,      // FAT (msdos, vfat)
    0x2011BAB0,  // exFAT
    0xFF534D42,  // SMB (cifs)
    0xFE534D42,  // SMB2 and 3
    0x482b,      // HFS+
};

}  // namespace

bool FolderIgnoresCase(const std::string& folder)
{
    struct statfs fs;
    // Only the low 32 bits are compared, so an f_type whose upper bits were filled by sign
    // extension still matches 0xFF534D42. If statfs fails, the folder's own flag below decides.
    if (::statfs(folder.c_str(), &fs) == 0)
        for (const long type : kCaseInsensitiveFileSystems)
            if (static_cast<long>(static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul) == type)
                return true;
    // Case folding can also be set folder by folder, and reading that flag needs a descriptor. A
    // folder that cannot be opened or asked counts as telling case apart.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    const bool casefold = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
    ::close(fd);
    return casefold;
}

void RenamePath(const std::string& from, const std::string& to)
{
    // rename works within one file system only; across two it fails with EXDEV, which is thrown
    // like any other error.
    if (::rename(from.c_str(), to.c_str()) != 0)
        throw EStreamError(SystemMessage("Cannot rename \"" + from + "\" to", to, errno));
}

bool ExchangePaths(const std::string& a, const std::string& b)
{
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    const int err = errno;
    // These are taken to mean that the kernel or file system has no exchange, so the caller can
    // choose another way. Others, such as ENOENT when one of the two is missing, throw.
    if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP)
        return false;
    throw EStreamError(SystemMessage("Cannot exchange \"" + a + "\" and", b, err));
}

namespace {

// Removes what is in the folder open as `fd`, reading it a batch at a time:
// a store of millions of tiles is never listed whole in memory.
void RemoveContents(int fd, const std::string& path)
{
    // On success the stream owns `fd` and closedir closes it, so the caller must not close it
    // again. On failure it is still ours to close.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
    if (!dir) {
        // Saved first, as close may change errno.
        const int err = errno;
        ::close(fd);
        throw EStreamError(SystemMessage("Cannot read folder", path, err));
    }
    // Removing entries while reading can make readdir pass over others, so only a pass that meets
    // no entry shows the folder is empty. Even a folder with one file takes two passes.
    for (bool removed = true; removed;) {  // again until a pass finds nothing
        removed = false;
        ::rewinddir(dir.get());
        errno = 0;
        while (const dirent* e = ::readdir(dir.get())) {
            const std::string name = e->d_name;
            errno = 0;
            if (name == "." || name == "..")
                continue;
            removed = true;
            // Unlinking is tried without asking for the type, so a file or link takes a single
            // call. ENOENT means that something else removed it first.
            if (::unlinkat(::dirfd(dir.get()), name.c_str(), 0) == 0 || errno == ENOENT)
                continue;
            // Linux answers EISDIR for a folder and POSIX names EPERM; either leads on to opening
            // the entry as a folder.
            if (errno != EISDIR && errno != EPERM)
                throw EStreamError(SystemMessage("Cannot remove", path + "/" + name, errno));
            // O_NOFOLLOW makes this fail if a link has taken the name since, rather than emptying
            // the folder it points to.
            const int sub = ::openat(::dirfd(dir.get()), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0)
                throw EStreamError(SystemMessage("Cannot remove", path + "/" + name, errno));
            // The call takes over `sub` and closes it. Each level keeps its own folder open
            // meanwhile, so the depth that can be removed is bounded by the process's descriptor
            // limit.
            RemoveContents(sub, path + "/" + name);
            if (::unlinkat(::dirfd(dir.get()), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                throw EStreamError(SystemMessage("Cannot remove folder", path + "/" + name, errno));
            // Clears what removing the folder may have left in errno, since the check after the
            // loop takes a non-zero value for a failed read.
            errno = 0;
        }
        if (errno != 0)
            throw EStreamError(SystemMessage("Cannot read folder", path, errno));
    }
}

}  // namespace

namespace {

// Removes `name` in the folder `at` (AT_FDCWD: a path), never following a link.
void RemoveEntry(int at, const std::string& name, const std::string& path)
{
    struct stat st {};
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return;
        throw EStreamError(SystemMessage("Cannot remove", path, errno));
    }
    // A link to a folder is not S_ISDIR here, so it is unlinked and its target stays.
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(at, name.c_str(), 0) != 0 && errno != ENOENT)
            throw EStreamError(SystemMessage("Cannot remove", path, errno));
        return;
    }
    // The name may have changed hands since fstatat: with these flags the open fails if it is now
    // a link or a file.
    const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw EStreamError(SystemMessage("Cannot remove folder", path, errno));
    // Closes `fd` as well. The folder must be empty for the next call; an entry added in between
    // makes that call fail and throw.
    RemoveContents(fd, path);
    if (::unlinkat(at, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        throw EStreamError(SystemMessage("Cannot remove folder", path, errno));
}

}  // namespace

void RemovePath(const std::string& path)
{
    // The path is passed twice: once to act on, relative to the current folder unless absolute,
    // and once for messages.
    RemoveEntry(AT_FDCWD, path, path);
}

void SyncFileSystem(const std::string& path)
{
    // syncfs takes any descriptor on the file system, so opening the folder is enough. Everything
    // on that file system is flushed, but not others mounted below `path`.
    const TFileHandle folder(path, O_RDONLY | O_DIRECTORY, "Cannot open folder");
    if (::syncfs(folder.Descriptor()) != 0)
        throw EStreamError(SystemMessage("Cannot write to disk the files under", path, errno));
}

void SyncFolder(const std::string& path)
{
    // A file's name is part of its folder's data: syncing the file alone need not make a new or
    // changed name last through a crash.
    const TFileHandle folder(path, O_RDONLY | O_DIRECTORY, "Cannot open folder");
    if (::fsync(folder.Descriptor()) != 0 && errno != EINVAL)  // EINVAL: a folder that cannot be synced
        throw EStreamError(SystemMessage("Cannot write to disk the folder", path, errno));
}

void SyncFile(const std::string& path)
{
    // Reading access is enough: fsync writes out the file's changed data, whichever descriptor it
    // was written through.
    const TFileHandle file(path, O_RDONLY, "Cannot open file");
    if (::fsync(file.Descriptor()) != 0)
        throw EStreamError(SystemMessage("Cannot write to disk the file", path, errno));
}

// ---- relative to an open folder ----

namespace {

// Lets callers form a full path by appending a name to it. An empty path becomes "/".
std::string WithSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

}  // namespace

TFileHandle OpenFolder(const std::string& path)
{
    // The descriptor moves to a second handle only to carry the path with its slash; the first
    // must release it, or both would own it.
    TFileHandle folder(path, O_RDONLY | O_DIRECTORY, "Cannot open folder");
    return TFileHandle(folder.Release(), WithSlash(path));
}

TFileHandle OpenFolderIn(const TFileHandle& parent, const std::string& name, bool followLink)
{
    const std::string path = parent.Path() + name;
    int fd;
    // A signal can interrupt the open before it is done; that is no failure, so it is tried again.
    do
        fd = ::openat(parent.Descriptor(), name.c_str(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw EStreamError(SystemMessage("Cannot open folder", path, errno));
    return TFileHandle(fd, path + "/");
}

// Makes one level only, unlike MakeFolder.
bool MakeFolderIn(const TFileHandle& parent, const std::string& name)
{
    if (::mkdirat(parent.Descriptor(), name.c_str(), 0755) == 0)
        return true;
    int err = errno;
    if (err == EEXIST) {
        struct stat st {};
        // With flags 0 a link is followed, so a link to a folder counts as one, while a file or a
        // dangling link ends in ENOTDIR.
        if (::fstatat(parent.Descriptor(), name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode))
            return false;
        err = ENOTDIR;
    }
    throw EStreamError(SystemMessage("Cannot create folder", parent.Path() + name, err));
}

bool EntryExistsIn(const TFileHandle& folder, const std::string& name)
{
    struct stat st {};
    // Any failure gives false; callers that must tell "not there" from "cannot say" need
    // EntryStatusIn and errno.
    return ::fstatat(folder.Descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool IsFolderIn(const TFileHandle& folder, const std::string& name)
{
    struct stat st {};
    return ::fstatat(folder.Descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

bool EntryStatusIn(const TFileHandle& folder, const std::string& name, TFileStatus& status)
{
    return ::fstatat(folder.Descriptor(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

std::vector<std::string> FolderNames(const TFileHandle& folder)
{
    // Opening "." gives a descriptor with its own read position, which closedir may close. The
    // handle's own would be closed with the stream, and a duplicate would share its position.
    const int fd = ::openat(folder.Descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw EStreamError(SystemMessage("Cannot read folder", folder.Path(), errno));
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
    if (!dir) {
        const int err = errno;
        ::close(fd);
        throw EStreamError(SystemMessage("Cannot read folder", folder.Path(), err));
    }
    return NamesIn(dir.get(), folder.Path());
}

bool VisitFolderNames(const TFileHandle& folder, const std::function<void(const std::string&)>& visit)
{
    const int fd = ::openat(folder.Descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // When fdopendir fails the descriptor stays open, hence the close below.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(fd < 0 ? nullptr : ::fdopendir(fd), ::closedir);
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // If `visit` throws, the deleter still closes the stream.
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            visit(name);
    }
    return true;
}

bool RenameIn(const TFileHandle& fromFolder, const std::string& from, const TFileHandle& toFolder,
              const std::string& to, bool replace)
{
    // RENAME_NOREPLACE has the kernel check the target and rename in one step.
    const int r = replace ? ::renameat(fromFolder.Descriptor(), from.c_str(), toFolder.Descriptor(), to.c_str())
                          : ::renameat2(fromFolder.Descriptor(), from.c_str(), toFolder.Descriptor(), to.c_str(),
                                        RENAME_NOREPLACE);
    if (r == 0)
        return true;
    const int err = errno;
    if (!replace && err == EEXIST)
        return false;
    if (!replace && (err == EINVAL || err == ENOSYS)) {  // no RENAME_NOREPLACE here: look first
        if (EntryExistsIn(toFolder, to))
            return false;
        // With `replace` true this takes plain renameat and cannot come back to this branch.
        return RenameIn(fromFolder, from, toFolder, to, true);
    }
    throw EStreamError(SystemMessage("Cannot rename \"" + fromFolder.Path() + from + "\" to", toFolder.Path() + to, err));
}

bool ExchangeIn(const TFileHandle& folder, const std::string& a, const std::string& b)
{
    // Both names are looked up in the open folder, so the swap works even if the folder itself is
    // renamed meanwhile.
    if (::renameat2(folder.Descriptor(), a.c_str(), folder.Descriptor(), b.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    const int err = errno;
    if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP)
        return false;
    throw EStreamError(SystemMessage("Cannot exchange \"" + folder.Path() + a + "\" and", folder.Path() + b, err));
}

void RemoveIn(const TFileHandle& folder, const std::string& name)
{
    // The joined path serves messages only; the descriptor and name do the work.
    RemoveEntry(folder.Descriptor(), name, folder.Path() + name);
}

bool RemoveFileIn(const TFileHandle& folder, const std::string& name) noexcept
{
    // Without AT_REMOVEDIR a folder is refused and gives false.
    return ::unlinkat(folder.Descriptor(), name.c_str(), 0) == 0;
}

bool RemoveEmptyFolderIn(const TFileHandle& folder, const std::string& name)
{
    // A file or a link at `name` is refused too and gives false.
    return ::unlinkat(folder.Descriptor(), name.c_str(), AT_REMOVEDIR) == 0;
}

void SyncHandle(const TFileHandle& handle)
{
    if (::fsync(handle.Descriptor()) != 0 && errno != EINVAL)  // EINVAL: a folder that cannot be synced
        throw EStreamError(SystemMessage("Cannot write to disk", handle.Path(), errno));
}

void SyncFileSystem(const TFileHandle& handle)
{
    // Any descriptor on the file system will do, so the handle may be a file's or a folder's.
    if (::syncfs(handle.Descriptor()) != 0)
        throw EStreamError(SystemMessage("Cannot write to disk the files under", handle.Path(), errno));
}

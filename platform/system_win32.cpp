/*
 * Bridges Windows and the POSIX terms used by the callers: UTF-8 to wide text and back, Windows
 * errors to errno, and file information to a TFileStatus. A status query runs from PathStatus or
 * LinkStatus through StatusAt, which opens the entry with OpenEntry, has HandleStatus fill in the
 * fields and closes the handle. The Windows error is thread state that later calls may replace, so
 * LastErrno has to follow directly on the call that failed.
 */
#include "platform/system_win32.h"

#include <winioctl.h>

#include <cerrno>

// Empty input and invalid UTF-8 both give an empty string, but only the invalid one sets errno, to
// EILSEQ. Callers have to check for an empty path themselves.
std::wstring Wide(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    // The first call only measures. With the length passed in, n counts no final null.
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
    if (n <= 0) {
        errno = EILSEQ;
        return {};
    }
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string Utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring WidePath(const std::string& path)
{
    std::wstring wide = Wide(path);
    // Comes before the prefix test, so "//?/C:/maps" is recognised too. Windows also takes "\\?\"
    // paths literally and would not convert the slashes.
    for (wchar_t& c : wide)
        if (c == L'/')
            c = L'\\';
    // Below MAX_PATH less room for a file name, the path goes as it is.
    if (wide.size() < 248 || wide.rfind(L"\\\\?\\", 0) == 0)
        return wide;
    // The long form allows no relative parts or "..", so the path is made absolute first. This
    // call returns the size with the final null, the next one the length without it: 301, then
    // 300.
    const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return wide;
    std::wstring full(n, L'\0');
    const DWORD got = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    full.resize(got);
    // "\\server\share\x" becomes "\\?\UNC\server\share\x", and "C:\x" becomes "\\?\C:\x".
    if (full.rfind(L"\\\\", 0) == 0)  // \\server\share\... 
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// Callers branch on these groups: ENOENT makes MakeFolder try the parent, and EEXIST makes
// RenameIn return false. Moving an error to another group changes what they do; one not listed
// becomes EIO.
int ErrnoOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_CANT_RESOLVE_FILENAME:
        return ELOOP;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
        return ENOSYS;
    case ERROR_NO_UNICODE_TRANSLATION:
        return EILSEQ;
    default:
        return EIO;
    }
}

int LastErrno()
{
    errno = ErrnoOf(GetLastError());
    return errno;
}

namespace {

int64_t Nanoseconds(LARGE_INTEGER time)  // 100 ns ticks since 1601
{
    return (time.QuadPart - 116444736000000000LL) * 100;
}

timespec TimeOf(LARGE_INTEGER time)
{
    // 15000000 ticks past the subtracted constant are 1500000000 ns, split into 1 s and 500000000
    // ns.
    const int64_t ns = Nanoseconds(time);
    timespec t{};
    t.tv_sec = static_cast<time_t>(ns / 1000000000);
    t.tv_nsec = static_cast<long>(ns % 1000000000);
    return t;
}

// A symbolic link or junction: what Linux would call a link.
bool IsLinkTag(DWORD tag)
{
    return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

}  // namespace

bool HandleStatus(HANDLE handle, TFileStatus& status)
{
    status = TFileStatus{};
    const DWORD type = GetFileType(handle);
    // Pipes and consoles have no file information to query, so they get a type, one link and a
    // size of 0.
    if (type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR) {
        status.st_mode = type == FILE_TYPE_PIPE ? S_IFIFO : S_IFCHR;
        status.st_nlink = 1;
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    // Both queries are needed: the first has no change time, the second no size, link count or
    // file index.
    if (!GetFileInformationByHandle(handle, &info) ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        LastErrno();
        return false;
    }
    status.st_dev = info.dwVolumeSerialNumber;
    // The index comes in halves: high 1 and low 5 give 4294967301. Widening before the shift keeps
    // the high half.
    status.st_ino = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    status.st_nlink = info.nNumberOfLinks;
    status.st_size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    status.st_mtim = TimeOf(basic.LastWriteTime);
    status.st_ctim = TimeOf(basic.ChangeTime);
    mode_t kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? S_IFDIR : S_IFREG;
    // Other kinds of reparse point keep the type of folder or file. A handle opened with links
    // followed is already the target, so the link type shows only when they are not.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) && IsLinkTag(tag.ReparseTag))
            kind = S_IFLNK;
    }
    const mode_t access = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
    status.st_mode = static_cast<mode_t>(kind | (kind == S_IFDIR ? 0755 : access));
    return true;
}

// Returns a handle the caller must close, or INVALID_HANDLE_VALUE with errno set: ENOENT for an
// empty path, EILSEQ from Wide for invalid UTF-8, else the translated Windows error.
HANDLE OpenEntry(const std::string& path, bool followLink, DWORD access)
{
    const std::wstring wide = WidePath(path);
    if (wide.empty()) {
        if (path.empty())
            errno = ENOENT;
        return INVALID_HANDLE_VALUE;
    }
    // CreateFileW opens folders only with FILE_FLAG_BACKUP_SEMANTICS. Sharing everything lets
    // others read, write, rename or delete the entry while it is open here.
    const HANDLE h = CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
    if (h == INVALID_HANDLE_VALUE)
        LastErrno();
    return h;
}

namespace {

bool StatusAt(const std::string& path, bool followLink, TFileStatus& status)
{
    const HANDLE h = OpenEntry(path, followLink);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = HandleStatus(h, status);
    // Saved across CloseHandle, so the caller sees the errno of the failed query.
    const int err = errno;
    CloseHandle(h);
    errno = err;
    return ok;
}

}  // namespace

bool PathStatus(const std::string& path, TFileStatus& status)
{
    return StatusAt(path, true, status);
}

bool LinkStatus(const std::string& path, TFileStatus& status)
{
    return StatusAt(path, false, status);
}

/*
 * Creates, tests, lists, renames, removes and flushes files and folders through the Win32 API,
 * from UTF-8 paths that WidePath turns into the wide form. Failures mostly travel as errno: low
 * helpers set it from the Windows error, and their callers read it at once to choose between a
 * quiet result, a second try and an EStreamError. Functions taking an open folder join its Path()
 * and a name, then go the same way as the plain ones, so that path has to end in a slash.
 * LinkStatus is asked where a link must count as itself, PathStatus where its target counts.
 */
#include "platform/paths.h"

#include <io.h>

#include <atomic>
#include <cerrno>

#include "platform/error.h"
#include "platform/file_handle.h"
#include "platform/system_win32.h"

// A link whose target is gone still exists here, since the link itself is asked for. False also
// covers an entry that could not be opened; errno tells which.
bool EntryExists(const std::string& path)
{
    TFileStatus st;
    return LinkStatus(path, st);
}

bool IsFolder(const std::string& path)
{
    TFileStatus st;
    return LinkStatus(path, st) && S_ISDIR(st.st_mode);
}

namespace {

// "C:/maps/tiles/" gives "C:/maps", "/maps" gives "/" and a bare "maps" gives ".". A root "/"
// gives itself, so a caller that climbs must stop when the result equals its input or is ".".
std::string Parent(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\'))
        p.pop_back();
    const std::size_t slash = p.find_last_of("/\\");
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? p.substr(0, 1) : p.substr(0, slash);
}

}  // namespace

bool CreateFolder(const std::string& path)
{
    const std::wstring wide = WidePath(path);
    // For a path that is not empty this means invalid UTF-8, and Wide has already set errno.
    if (wide.empty())
        return false;
    if (CreateDirectoryW(wide.c_str(), nullptr))
        return true;
    LastErrno();  // for MakeFolder
    return false;
}

// Tries the deepest folder first and climbs only on ENOENT. For "C:/a/b/c" with only "C:/a" there,
// c fails, the call for b succeeds, and c is tried again. A folder that is already there counts as
// success, also when another process made it in the meantime.
void MakeFolder(const std::string& path)
{
    if (path.empty() || CreateFolder(path))
        return;
    // Kept in a local because the calls below overwrite errno.
    int err = errno;
    if (err == ENOENT) {  // a folder above is missing
        const std::string parent = Parent(path);
        // A root is its own parent and would recurse without end; "." is the current folder and
        // needs no making.
        if (parent != path && parent != ".") {
            MakeFolder(parent);
            if (CreateFolder(path))
                return;
            err = errno;
        }
    }
    if (err == EEXIST || err == EACCES) {  // "C:\" answers "access denied"
        // Links are followed, so a link to a folder is accepted as the folder. A file holding the
        // name turns EEXIST into ENOTDIR for the message.
        TFileStatus st;
        if (PathStatus(path, st) && S_ISDIR(st.st_mode))
            return;
        if (err == EEXIST)
            err = ENOTDIR;
    }
    throw EStreamError(SystemMessage("Cannot create folder", path, err));
}

namespace {

// 0 when a file can be made in `folder`, else why not (an errno value).
// Windows' rights are too many to judge from (inherited entries, a volume or
// share that refuses writes, the folder's own settings), so a hidden file is
// made and deleted on close, by the system even when the process is killed.
int CreateRefusedIn(const std::string& folder)
{
    // Shared by all threads, so two checks at once take different names; the process id in the
    // stem keeps processes apart.
    static std::atomic<unsigned> counter{0};
    const bool ended = folder.empty() || folder.back() == '/' || folder.back() == '\\';
    const std::string stem =
        folder + (ended ? "" : "/") + ".tessellor-check-" + std::to_string(GetCurrentProcessId()) + "-";
    for (int attempt = 0;; ++attempt) {
        const std::wstring wide = WidePath(stem + std::to_string(counter++));
        if (wide.empty())
            return EILSEQ;
        // CREATE_NEW fails on a name already taken, so the delete on close can only hit the file
        // made here. DELETE is the only access asked for, as no bytes are written.
        const HANDLE h = CreateFileW(wide.c_str(), DELETE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                                     nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return 0;
        }
        // A taken name moves on to the next number, any other error is the answer. After attempts
        // 0 to 100 all met taken names, the answer is EEXIST.
        const DWORD error = GetLastError();
        if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt >= 100)
            return ErrnoOf(error);
    }
}

}  // namespace

// With only "C:/maps" present, "C:/maps/new/tiles" takes two steps up and the trial file is made
// in "C:/maps". No folder is created on the way.
void CheckFolderWritable(const std::string& path)
{
    // The deepest part of the path that exists decides: a folder must let us
    // write (to make what is missing in it, or our files), anything else is
    // in the way.
    std::string at = path;
    for (;;) {
        TFileStatus st;
        if (PathStatus(at, st)) {
            if (!S_ISDIR(st.st_mode))
                throw EStreamError(SystemMessage("Cannot create folder", path, ENOTDIR));
            if (const int err = CreateRefusedIn(at))
                throw EStreamError(SystemMessage(at == path ? "Cannot write to folder" : "Cannot create folder in",
                                                 at, err));
            return;
        }
        // Only a missing part lets the walk go up. Another error, such as denied access, does not
        // show that the part is missing, so it is reported here.
        if (errno != ENOENT && errno != ENOTDIR)
            throw EStreamError(SystemMessage("Cannot create folder", at, errno));
        // PathStatus found no target, yet the entry itself is there: a dangling link. Going on to
        // its parent would accept a path that MakeFolder cannot create, because the link holds the
        // name.
        if (LinkStatus(at, st) && S_ISLNK(st.st_mode))
            throw EStreamError("Cannot create folder \"" + path + "\". \"" + at +
                               "\" is a link to a folder that does not exist");
        const std::string parent = Parent(at);
        if (parent == at || parent == ".")
            return;
        at = parent;
    }
}

// Names come in the order Windows gives them, unsorted and without "." and "..". The search is
// closed before the list is returned, so a caller may delete the entries while going through it.
// An empty `folder` lists the current one.
std::vector<std::string> FolderNames(const std::string& folder)
{
    std::string pattern = folder;
    if (!pattern.empty() && pattern.back() != '/' && pattern.back() != '\\')
        pattern += '/';
    const std::wstring wide = WidePath(pattern + "*");
    WIN32_FIND_DATAW found{};
    const HANDLE find = FindFirstFileExW(wide.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                         FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        // An ordinary folder matches at least ".", but a drive's root has no such entry and, when
        // empty, answers with this error. A missing folder gives ERROR_PATH_NOT_FOUND and throws.
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            return {};
        throw EStreamError(SystemMessage("Cannot read folder", folder, LastErrno()));
    }
    std::vector<std::string> names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(Utf8(name));
    } while (FindNextFileW(find, &found));
    // Read before FindClose can change it. The loop also ends when reading fails halfway, and only
    // ERROR_NO_MORE_FILES proves the list complete.
    const DWORD error = GetLastError();
    FindClose(find);
    if (error != ERROR_NO_MORE_FILES)
        throw EStreamError(SystemMessage("Cannot read folder", folder, ErrnoOf(error)));
    return names;
}

namespace {

// MoveFileExW: a file (never a folder) at `to` is replaced when `replace`.
bool Move(const std::string& from, const std::string& to, bool replace)
{
    const std::wstring a = WidePath(from), b = WidePath(to);
    if (a.empty() || b.empty())
        return false;
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails, and arrives as EXDEV, instead
    // of turning into a slow copy.
    if (MoveFileExW(a.c_str(), b.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0))
        return true;
    LastErrno();
    return false;
}

}  // namespace

// Opens the entry with links followed and asks the system for the name behind the handle, so the
// path must exist. Any failure gives an empty string.
std::string RealPath(const std::string& path)
{
    const HANDLE h = OpenEntry(path, true);
    if (h == INVALID_HANDLE_VALUE)
        return "";
    std::wstring wide(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, wide.data(), static_cast<DWORD>(wide.size()), FILE_NAME_NORMALIZED);
    // On success n leaves out the final null, on a short buffer it is the size needed with it. A
    // name of 300 characters returns 301 against 260, the buffer grows to 302, and the second call
    // returns 300.
    if (n >= wide.size()) {
        wide.resize(n + 1);
        n = GetFinalPathNameByHandleW(h, wide.data(), static_cast<DWORD>(wide.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(h);
    if (n == 0 || n >= wide.size())
        return "";
    // The UNC prefix has to be tested first, since it begins with the shorter prefix too:
    // "\\?\UNC\server\share" loses 8 characters, gets "\\" back and ends as "//server/share".
    wide.resize(n);
    // "\\?\C:\maps" as "C:/maps", the way paths are written here.
    if (wide.rfind(LR"(\\?\UNC\)", 0) == 0)
        wide = LR"(\\)" + wide.substr(8);
    else if (wide.rfind(LR"(\\?\)", 0) == 0)
        wide = wide.substr(4);
    std::string real = Utf8(wide);
    for (char& c : real)
        if (c == '\\')
            c = '/';
    return real;
}

#ifndef FILE_CS_FLAG_CASE_SENSITIVE_DIR
#define FILE_CS_FLAG_CASE_SENSITIVE_DIR 0x00000001
#endif

bool FolderIgnoresCase(const std::string& folder)
{
    // Windows opens names regardless of case on every volume (NTFS's
    // "case-sensitive search" flag speaks of what the volume could do, not of
    // what Windows does), unless the folder itself is made case-sensitive.
    const HANDLE h = OpenEntry(folder, true);
    if (h == INVALID_HANDLE_VALUE)
        return true;
    FILE_CASE_SENSITIVE_INFO info{};
    // Where the system or volume cannot answer the query, `known` is false and the folder counts
    // as ignoring case, as it does when it cannot be opened.
    const bool known = GetFileInformationByHandleEx(h, FileCaseSensitiveInfo, &info, sizeof info);
    CloseHandle(h);
    return !(known && (info.Flags & FILE_CS_FLAG_CASE_SENSITIVE_DIR));
}

void RenamePath(const std::string& from, const std::string& to)
{
    if (!Move(from, to, true))
        throw EStreamError(SystemMessage("Cannot rename \"" + from + "\" to", to, errno));
}

bool ExchangePaths(const std::string&, const std::string&)
{
    return false;  // Windows swaps no two names in one step
}

namespace {

// Removes a whole tree, children before their folder, because RemoveDirectoryW takes only empty
// folders. An entry that is already gone counts as removed.
void RemoveEntry(const std::string& path)
{
    TFileStatus st;
    if (!LinkStatus(path, st)) {
        if (errno == ENOENT)
            return;
        throw EStreamError(SystemMessage("Cannot remove", path, errno));
    }
    const std::wstring wide = WidePath(path);
    // LinkStatus gives a link to a folder the type of a link, so the recursion stays out of it.
    // Following it would delete the contents of the target.
    if (S_ISDIR(st.st_mode)) {
        for (const std::string& name : FolderNames(path))
            RemoveEntry(path + "/" + name);
    }
    // Windows refuses to delete an entry marked read-only, so the mark is taken off first.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    // A link to a folder is a folder entry of its own: RemoveDirectoryW takes
    // the link away, never what it points to.
    const bool folderEntry = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (folderEntry ? RemoveDirectoryW(wide.c_str()) : DeleteFileW(wide.c_str()))
        return;
    // ENOENT here means that something else removed the entry after the status was read.
    const int err = LastErrno();
    if (err != ENOENT)
        throw EStreamError(SystemMessage(folderEntry ? "Cannot remove folder" : "Cannot remove", path, err));
}

}  // namespace

void RemovePath(const std::string& path)
{
    RemoveEntry(path);
}

namespace {

void FlushFile(const std::string& path)
{
    // FlushFileBuffers needs a handle with write access.
    const HANDLE writer = OpenEntry(path, false, GENERIC_WRITE);
    const bool flushed = writer != INVALID_HANDLE_VALUE && FlushFileBuffers(writer);
    // The error has to be read before CloseHandle, which may replace it.
    const int err = flushed ? 0 : LastErrno();
    if (writer != INVALID_HANDLE_VALUE)
        CloseHandle(writer);
    if (!flushed)
        throw EStreamError(SystemMessage("Cannot write to disk", path, err));
}

// Windows flushes a whole volume for administrators only: the files under
// `path` are flushed one by one, links and junctions left alone.
void FlushTree(const std::string& path)
{
    TFileStatus st;
    if (!LinkStatus(path, st) || S_ISLNK(st.st_mode))
        return;
    if (!S_ISDIR(st.st_mode)) {
        FlushFile(path);
        return;
    }
    const std::string folder = path.empty() || path.back() == '/' || path.back() == '\\' ? path : path + "/";
    // One name at a time: a store of many tiles is never listed whole.
    if (!VisitFolderNames(OpenFolder(folder), [&](const std::string& name) { FlushTree(folder + name); }))
        throw EStreamError(SystemMessage("Cannot read folder", folder, LastErrno()));
}

}  // namespace

void SyncFileSystem(const std::string& path)
{
    FlushTree(path);
}

void SyncFolder(const std::string&)
{
    // NTFS journals a folder's entries itself.
}

void SyncFile(const std::string& path)
{
    // Opened for writing too, so SyncHandle can flush this very handle and needs no second one.
    const TFileHandle file(path, O_RDWR, "Cannot open file");
    SyncHandle(file);
}

// ---- relative to an open folder ----

namespace {

std::string WithSlash(std::string path)
{
    if (path.empty() || (path.back() != '/' && path.back() != '\\'))
        path += '/';
    return path;
}

}  // namespace

TFileHandle OpenFolder(const std::string& path)
{
    // Opened under the path as given, so that an error names it that way. The descriptor is then
    // released into a new handle whose path ends in a slash, ready for a name to be appended.
    TFileHandle folder(path, O_RDONLY | O_DIRECTORY, "Cannot open folder");
    return TFileHandle(folder.Release(), WithSlash(path));
}

TFileHandle OpenFolderIn(const TFileHandle& parent, const std::string& name, bool followLink)
{
    const std::string path = parent.Path() + name;
    // With O_NOFOLLOW the last part of the path must be a folder itself, not a link to one.
    TFileHandle folder(path, O_RDONLY | O_DIRECTORY | (followLink ? 0 : O_NOFOLLOW), "Cannot open folder");
    return TFileHandle(folder.Release(), path + "/");
}

// True when this call made the folder, false when a folder, or a link to one, was already there.
// Missing parents are not created, unlike in MakeFolder.
bool MakeFolderIn(const TFileHandle& parent, const std::string& name)
{
    const std::string path = parent.Path() + name;
    if (CreateFolder(path))
        return true;
    int err = errno;
    if (err == EEXIST) {
        TFileStatus st;
        if (PathStatus(path, st) && S_ISDIR(st.st_mode))
            return false;
        err = ENOTDIR;
    }
    throw EStreamError(SystemMessage("Cannot create folder", path, err));
}

bool EntryExistsIn(const TFileHandle& folder, const std::string& name)
{
    TFileStatus st;
    return EntryStatusIn(folder, name, st);
}

bool IsFolderIn(const TFileHandle& folder, const std::string& name)
{
    TFileStatus st;
    return EntryStatusIn(folder, name, st) && S_ISDIR(st.st_mode);
}

bool EntryStatusIn(const TFileHandle& folder, const std::string& name, TFileStatus& status)
{
    return LinkStatus(folder.Path() + name, status);
}

std::vector<std::string> FolderNames(const TFileHandle& folder)
{
    return FolderNames(folder.Path());
}

bool VisitFolderNames(const TFileHandle& folder, const std::function<void(const std::string&)>& visit)
{
    const std::wstring wide = WidePath(folder.Path() + "*");
    WIN32_FIND_DATAW found{};
    const HANDLE find = FindFirstFileExW(wide.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                         FIND_FIRST_EX_LARGE_FETCH);
    // A search without a match is an empty folder and a success. Other errors give false and leave
    // the Windows error for the caller to read.
    if (find == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            visit(Utf8(name));
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return true;
}

// False has one meaning: `replace` is off and the target name is taken. Every other failure
// throws, so a caller can try another name on false.
bool RenameIn(const TFileHandle& fromFolder, const std::string& from, const TFileHandle& toFolder,
              const std::string& to, bool replace)
{
    if (Move(fromFolder.Path() + from, toFolder.Path() + to, replace))
        return true;
    const int err = errno;
    if (!replace && err == EEXIST)
        return false;
    throw EStreamError(SystemMessage("Cannot rename \"" + fromFolder.Path() + from + "\" to", toFolder.Path() + to, err));
}

bool ExchangeIn(const TFileHandle&, const std::string&, const std::string&)
{
    return false;
}

void RemoveIn(const TFileHandle& folder, const std::string& name)
{
    RemoveEntry(folder.Path() + name);
}

bool RemoveFileIn(const TFileHandle& folder, const std::string& name) noexcept
{
    try {
        TFileStatus st;
        // A real folder is refused, while a link to one passes, as only the link will go.
        if (!EntryStatusIn(folder, name, st) || (S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)))
            return false;
        const std::wstring wide = WidePath(folder.Path() + name);
        // A link made for a folder goes with RemoveDirectoryW, one made for a file with
        // DeleteFileW. The status does not tell them apart, so a link is tried as a folder entry
        // first.
        return S_ISLNK(st.st_mode) && RemoveDirectoryW(wide.c_str()) ? true : DeleteFileW(wide.c_str()) != 0;
    } catch (...) {
        return false;
    }
}

// RemoveDirectoryW does the test for emptiness itself, in the same step as the removal. A folder
// with anything in it stays and gives false.
bool RemoveEmptyFolderIn(const TFileHandle& folder, const std::string& name)
{
    const std::wstring wide = WidePath(folder.Path() + name);
    return !wide.empty() && RemoveDirectoryW(wide.c_str());
}

void SyncHandle(const TFileHandle& handle)
{
    TFileStatus st = handle.Status();
    if (S_ISDIR(st.st_mode))
        return;  // a folder's entries: see SyncFolder
    // The C runtime descriptor keeps ownership of the Windows handle, which must not be closed
    // here.
    if (FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(handle.Descriptor()))))
        return;
    if (GetLastError() != ERROR_ACCESS_DENIED)
        throw EStreamError(SystemMessage("Cannot write to disk", handle.Path(), LastErrno()));
    // A handle open for reading cannot flush: one for writing flushes the
    // same file's cache.
    FlushFile(handle.Path());
}

void SyncFileSystem(const TFileHandle& handle)
{
    FlushTree(handle.Path());
}

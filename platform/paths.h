#pragma once
// Folder-level file operations: what replacing a set of files as a whole
// needs (renames, an atomic exchange, removal, flushing to disk). Every
// failure throws EStreamError naming the path and the system's reason.
#include <functional>
#include <string>
#include <vector>

#include "platform/file_handle.h"

// true when something (file, folder, link) is at `path`; the link itself
// counts, not what it points to.
bool EntryExists(const std::string& path);
bool IsFolder(const std::string& path);

// Creates a folder and any missing folders above it; one that exists already
// is fine. Throws "Cannot create folder "<path>". <reason>".
void MakeFolder(const std::string& path);

// Makes the one folder `path`: true when this call made it; false when it
// was there already or cannot be made (MakeFolder then says why).
bool CreateFolder(const std::string& path);

// Throws as MakeFolder would if `path` (a folder to be written into, made
// with any missing folders above it) could not be: a folder on the way that
// is a file, one that exists and cannot be written ("Permission denied"), or
// a link on the way that leads nowhere ("... is a link to "<target>", which
// does not exist"). Leaves nothing behind (Windows is asked by a hidden file
// made and deleted at once).
void CheckFolderWritable(const std::string& path);

// The names in a folder, without "." and "..".
std::vector<std::string> FolderNames(const std::string& folder);

// The canonical path of what `path` names, links resolved; "" when there is
// none.
std::string RealPath(const std::string& path);

// Whether names in the existing folder `folder` are told apart regardless of
// case: its file system ignores case (FAT, exFAT, SMB, HFS+, NTFS on Windows),
// or the folder itself folds case.
bool FolderIgnoresCase(const std::string& folder);

// rename(2): replaces a file at `to`. Throws "Cannot rename "<from>" to "<to>"".
void RenamePath(const std::string& from, const std::string& to);

// Swaps what is at the two paths in one step; false when the file system
// cannot (nothing has changed then).
bool ExchangePaths(const std::string& a, const std::string& b);

// Removes a file, or a folder with everything in it; links are removed, not
// followed. Nothing at `path` is fine.
void RemovePath(const std::string& path);

// Writes every file under `path` to the disk. On Linux one flush of the file
// system holding it does: a store of many files would cost a disk round trip
// each. Windows flushes a volume for administrators only, so there each file
// under `path` is flushed (links and junctions are not followed).
void SyncFileSystem(const std::string& path);

// Writes a folder's entries (files created, renamed or removed in it) to disk.
void SyncFolder(const std::string& path);

// Writes a file's bytes to disk.
void SyncFile(const std::string& path);

// ---- the same, relative to an open folder ----
// What a run creates, renames or removes in its output folders goes through
// these: the folder is opened once, and no link at a name is followed.

// Opens a folder; its handle's path ends with '/'. Throws "Cannot open folder".
TFileHandle OpenFolder(const std::string& path);
// Opens the folder `name` in `parent`. `followLink`: a link to a folder there
// is taken as the folder (the output's own folders may be links); otherwise a
// link is refused ("Too many levels of symbolic links").
TFileHandle OpenFolderIn(const TFileHandle& parent, const std::string& name, bool followLink);
// mkdirat: true when made; false when a folder (or a link to one) is there
// already. Throws "Cannot create folder" otherwise.
bool MakeFolderIn(const TFileHandle& parent, const std::string& name);
// What is at `name`, the link itself for a link (fstatat AT_SYMLINK_NOFOLLOW).
bool EntryExistsIn(const TFileHandle& folder, const std::string& name);
bool IsFolderIn(const TFileHandle& folder, const std::string& name);
// The status of what is at `name`, the link itself for a link; false with
// errno set when nothing can be said (ENOENT: nothing there).
bool EntryStatusIn(const TFileHandle& folder, const std::string& name, TFileStatus& status);
std::vector<std::string> FolderNames(const TFileHandle& folder);
// Calls `visit` with each name in the folder (without "." and ".."), one at a
// time: a store of millions of tiles is never listed whole in memory. False
// when the folder cannot be read.
bool VisitFolderNames(const TFileHandle& folder, const std::function<void(const std::string&)>& visit);
// renameat; with `replace` false an entry at `to` is never replaced: false
// is returned then and nothing has changed.
bool RenameIn(const TFileHandle& fromFolder, const std::string& from, const TFileHandle& toFolder,
              const std::string& to, bool replace = true);
// renameat2 RENAME_EXCHANGE; false when the file system cannot.
bool ExchangeIn(const TFileHandle& folder, const std::string& a, const std::string& b);
// Removes the file, link or folder (with what it holds) `name`; links are
// removed, never followed. Nothing there is fine.
void RemoveIn(const TFileHandle& folder, const std::string& name);
// unlinkat of the file or link `name` (never a folder, never followed), for
// clean-up after a failure already reported: false when it could not go.
bool RemoveFileIn(const TFileHandle& folder, const std::string& name) noexcept;
// unlinkat AT_REMOVEDIR of an empty folder; false when it is not empty or
// not there.
bool RemoveEmptyFolderIn(const TFileHandle& folder, const std::string& name);
// fsync of an open file or folder; SyncFileSystem of an open folder.
void SyncHandle(const TFileHandle& handle);
void SyncFileSystem(const TFileHandle& handle);

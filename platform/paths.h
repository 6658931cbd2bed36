#pragma once
// Folder-level file operations: what replacing a set of files as a whole
// needs (renames, an atomic exchange, removal, flushing to disk). Every
// failure throws EStreamError naming the path and the system's reason.
#include <string>
#include <vector>

// true when something (file, folder, link) is at `path`; the link itself
// counts, not what it points to.
bool EntryExists(const std::string& path);
bool IsFolder(const std::string& path);

// Creates a folder and any missing folders above it; one that exists already
// is fine. Throws "Cannot create folder "<path>". <reason>".
void MakeFolder(const std::string& path);

// Throws as MakeFolder would if `path` (a folder to be written into, made
// with any missing folders above it) could not be: a folder on the way that
// is a file, or one that exists and cannot be written ("Permission denied").
// Changes nothing.
void CheckFolderWritable(const std::string& path);

// The names in a folder, without "." and "..".
std::vector<std::string> FolderNames(const std::string& folder);

// rename(2): replaces a file at `to`. Throws "Cannot rename "<from>" to "<to>"".
void RenamePath(const std::string& from, const std::string& to);

// Swaps what is at the two paths in one step; false when the file system
// cannot (nothing has changed then).
bool ExchangePaths(const std::string& a, const std::string& b);

// Removes a file, or a folder with everything in it; links are removed, not
// followed. Nothing at `path` is fine.
void RemovePath(const std::string& path);

// Writes every file of the file system holding `path` to the disk: one flush
// for a store of many files, where one per file would cost a disk round trip
// each.
void SyncFileSystem(const std::string& path);

// Writes a folder's entries (files created, renamed or removed in it) to disk.
void SyncFolder(const std::string& path);

// Writes a file's bytes to disk.
void SyncFile(const std::string& path);

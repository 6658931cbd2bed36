#pragma once
// What the Windows implementations of the platform layer share: UTF-8 paths
// as UTF-16 for the system, its error codes as the errno values the messages
// and the callers above already know.
#include <windows.h>

#include <string>

#include "platform/file_status.h"

// UTF-16 of a UTF-8 path, '/' turned into '\'; a path too long for the
// classic limit is made absolute with the "\\?\" prefix. EILSEQ in errno and
// an empty result for text that is not UTF-8.
std::wstring WidePath(const std::string& path);
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& text);

// The errno value nearest to a Windows error code.
int ErrnoOf(DWORD error);
// ErrnoOf(GetLastError()), also stored in errno.
int LastErrno();

// The status of an open handle (a link itself when opened with
// FILE_FLAG_OPEN_REPARSE_POINT). False with errno set on failure.
bool HandleStatus(HANDLE handle, TFileStatus& status);

// CreateFileW of `path` for the status or a folder's use, never following a
// link at its last part when `followLink` is false.
HANDLE OpenEntry(const std::string& path, bool followLink, DWORD access = 0);

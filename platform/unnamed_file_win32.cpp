/*
 * Makes scratch files on Windows that the system deletes when they are closed. CreateUnlinkedFile
 * creates one under a fresh name and turns the system handle into a C descriptor for TFileHandle.
 * CreateUnnamedFile tries that on each folder in turn, and once more on the first when all have
 * failed.
 */
#include "platform/unnamed_file.h"

#include <io.h>

#include <atomic>
#include <cerrno>

#include "platform/error.h"
#include "platform/system_win32.h"

namespace {

std::string WithSlash(const std::string& folder)
{
    return folder.empty() || folder.back() == '/' || folder.back() == '\\' ? folder : folder + "/";
}

}  // namespace

std::string SystemTempFolder()
{
    wchar_t buffer[MAX_PATH + 2];
    const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
    // Zero means failure, and a result past the buffer is the size that would have been needed;
    // both fall back to the current folder.
    if (n == 0 || n > MAX_PATH + 1)
        return ".";
    std::string folder = Utf8(std::wstring(buffer, n));
    // Stops at three characters so that a drive's root keeps its slash: "C:\Temp\" becomes
    // "C:\Temp", but "C:\" stays.
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    return folder;
}

TFileHandle CreateUnlinkedFile(const std::string& folder, const std::string& what)
{
    // Deleted on close by the system, a killed process's included; the name
    // shows meanwhile, as Windows has no file without one.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0;; ++attempt) {
        // The process id keeps processes apart, the counter the calls and threads within one.
        const std::string name = WithSlash(folder) + ".tessellor-scratch-" + std::to_string(GetCurrentProcessId()) +
                                 "-" + std::to_string(counter++);
        const std::wstring wide = WidePath(name);
        const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN |
                                                     FILE_FLAG_DELETE_ON_CLOSE,
                                     nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            // A taken name is tried again with the next counter value, up to 100 times; any other
            // error ends the loop at once.
            if ((error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) && attempt < 100)
                continue;
            throw EStreamError(SystemMessage("Cannot create " + what + " in", folder, ErrnoOf(error)));
        }
        // On success the descriptor owns the handle and closing it closes both; on failure the
        // handle is still ours to close, which also deletes the file.
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
        if (fd < 0) {
            CloseHandle(h);
            throw EStreamError(SystemMessage("Cannot create " + what + " in", folder, EMFILE));
        }
        return TFileHandle(fd, WithSlash(folder));
    }
}

TFileHandle CreateUnnamedFile(const std::vector<std::string>& folders, const std::string& what)
{
    for (const std::string& folder : folders) {
        try {
            return CreateUnlinkedFile(folder, what);
        } catch (const EStreamError&) {
        }
    }
    if (folders.empty())
        throw EStreamError(SystemMessage("Cannot create " + what + " in", "", ENOENT));
    return CreateUnlinkedFile(folders.front(), what);  // its message, naming the first folder
}

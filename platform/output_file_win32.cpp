#include "platform/output_file.h"

#include <io.h>

#include <cerrno>
#include <string>

#include "platform/error.h"
#include "platform/paths.h"
#include "platform/system_win32.h"

namespace {

// Windows limits a name to 255 UTF-16 units; a UTF-8 byte is at most one.
constexpr long kNameLimit = 255;

HANDLE OsHandle(const TFileHandle& file)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(file.Descriptor()));
}

// The run's claim on its temporary file: a lock on one byte far beyond any
// data, so that it never stands in the way of a read or write, released by
// the system however the process ends.
bool LockTemporary(HANDLE h)
{
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFEu;
    at.OffsetHigh = 0x7FFFFFFFu;
    return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

// The process `pid` has ended (or never was).
bool ProcessGone(long pid)
{
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return GetLastError() == ERROR_INVALID_PARAMETER;
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

}  // namespace

TOutputFile::TOutputFile(std::string path) : FPath(std::move(path))
{
    const std::size_t slash = FPath.find_last_of("/\\");
    FFolderText = slash == std::string::npos ? std::string() : FPath.substr(0, slash + 1);
    FName = FPath.substr(FFolderText.size());
    if (FName.empty() || FName == "." || FName == "..")
        throw EStreamError(SystemMessage("Cannot create file", FPath, EISDIR));
    try {
        FFolder = OpenFolder(FFolderText.empty() ? "." : FFolderText);
    } catch (const EStreamError&) {  // named as the file asked for
        throw EStreamError(SystemMessage("Cannot create file", FPath, errno ? errno : ENOENT));
    }
    FFolder = TFileHandle(FFolder.Release(), FFolderText);
    if (FName.size() > static_cast<std::size_t>(kNameLimit))
        throw EStreamError(SystemMessage("Cannot create file", FPath, ENAMETOOLONG));
    FTempStem = OutputTemporaryStem(FName, kNameLimit);
    FTemp = FTempStem + std::to_string(static_cast<long>(GetCurrentProcessId())) + kOutputTemporarySuffix;
    TFileStatus st;
    if (EntryStatusIn(FFolder, FName, st)) {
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
    TFileStatus now;
    try {
        if (EntryStatusIn(FFolder, FTemp, now) && SameFile(FFile.Status(), now)) {
            FFile.Close("Cannot close file");
            RemoveIn(FFolder, FTemp);
        }
    } catch (const Exception&) {
        // a temporary file that cannot go is left to the next run
    }
}

void TOutputFile::Fail(const char* what, int err) const
{
    throw EStreamError(SystemMessage(what, FPath, err) + " (temporary file \"" + TemporaryPath() + "\")");
}

void TOutputFile::RemoveLeftovers() const
{
    const long self = static_cast<long>(GetCurrentProcessId());
    for (const std::string& entry : FolderNames(FFolder)) {
        const long pid = OutputTemporaryPid(entry, FTempStem);
        if (pid == 0)
            continue;
        TFileStatus st;
        if (!EntryStatusIn(FFolder, entry, st))
            continue;
        const bool ours = pid == self;
        if (!ours && !ProcessGone(pid))
            continue;
        if (S_ISREG(st.st_mode) && !ours) {
            try {
                const TFileHandle file(FFolder, entry, O_RDONLY, "Cannot open file");
                if (!SameFile(file.Status(), st) || !LockTemporary(OsHandle(file)))
                    continue;  // a run still holds it
            } catch (const EStreamError&) {
                continue;
            }
        }
        try {
            RemoveIn(FFolder, entry);
        } catch (const EStreamError&) {
        }
    }
}

void TOutputFile::Create()
{
    RemoveLeftovers();
    try {
        FFile = TFileHandle(FFolder, FTemp, O_RDWR | O_CREAT | O_EXCL, "Cannot create file");
    } catch (const EStreamError&) {
        Fail("Cannot create file", errno ? errno : EEXIST);
    }
    FFile = TFileHandle(FFile.Release(), FPath);
    if (!LockTemporary(OsHandle(FFile)))
        Fail("Cannot lock file", LastErrno());
}

TFileHandle TOutputFile::Duplicate() const
{
    try {
        return FFile.Duplicate("Cannot open file");
    } catch (const EStreamError&) {
        Fail("Cannot open file", errno);
    }
}

void TOutputFile::PutInPlace()
{
    if (!FlushFileBuffers(OsHandle(FFile)))
        Fail("Cannot write to disk", LastErrno());
    // MoveFileExW replaces a link at the output, never what it points to.
    const std::wstring from = WidePath(FFolder.Path() + FTemp), to = WidePath(FFolder.Path() + FName);
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        Fail("Cannot write file", LastErrno());
    FPlaced = true;
}

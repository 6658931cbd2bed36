#pragma once
// A file the program writes for the user (an exported picture, a saved list),
// replaced whole, never file by file in place. It is written under a hidden
// name beside it, ".NAME.PID.tmp" (NAME shortened and a hash of it added when
// that would not fit the folder's name limit), created as a new file only
// (O_EXCL, no link followed, no FIFO opened), its mode taken from the file it
// replaces, and renamed over the output in the opened folder only when
// complete and on the disk. Until then the output is as it was; a failure or
// stop removes the temporary file.
//
// The run holds a lock on its temporary file (flock, released by the system
// however the process ends). A temporary file of the same output whose run no
// longer holds it and whose process has gone is a killed run's: the next run
// that writes the output removes it.
#include <cstddef>
#include <optional>
#include <string>

#include "platform/file_handle.h"
#include "platform/file_status.h"

class TOutputFile {
public:
    // Opens the output's folder and looks at what is at the output's name,
    // writing nothing. Throws EStreamError naming `path` when the folder
    // cannot be opened, the name does not fit the folder's name limit or a
    // folder stands at it.
    explicit TOutputFile(std::string path);
    // Removes the temporary file unless it was put in place.
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    // The output's path as the user gave it, and the temporary file's.
    const std::string& Path() const { return FPath; }
    std::string TemporaryPath() const { return FFolderText + FTemp; }
    // The output's folder (followed if a link, as the user's folders may be)
    // and what stands at the output's name now, the link itself for a link;
    // empty when nothing does.
    TFileStatus FolderStatus() const { return FFolder.Status(); }
    const std::optional<TFileStatus>& Existing() const { return FExisting; }

    // Removes what killed runs of this output left, then creates the
    // temporary file. Throws EStreamError naming the output (the temporary
    // file in parentheses) when it cannot be made.
    void Create();
    // The temporary file, open for reading and writing; its handle's path is
    // the output's, so that messages name what the user asked for.
    const TFileHandle& File() const { return FFile; }
    // Another descriptor of the temporary file for a library that closes
    // what it is given; the handle's path is the output's.
    TFileHandle Duplicate() const;

    // Writes the file to the disk and renames it over the output (a link at
    // the output is replaced, never followed), then writes the folder's entry.
    void PutInPlace();

private:
    void RemoveLeftovers() const;
    [[noreturn]] void Fail(const char* what, int err) const;

    std::string FPath;
    std::string FFolderText;  // the folder as given, with its '/', or ""
    std::string FName;        // the output's name in the folder
    std::string FTemp;        // the temporary file's name in the folder
    std::string FTempStem;    // FTemp up to and with the '.' before the process id
    TFileHandle FFolder;
    std::optional<TFileStatus> FExisting;
    TFileHandle FFile;
    bool FPlaced = false;
};

// ".NAME." for the output name `name` in a folder whose names may have
// `limit` bytes: NAME itself when ".NAME.PID.tmp" fits with any process id,
// else the longest beginning of NAME that is whole characters, "~" and 8
// hexadecimal digits of a hash of NAME.
std::string OutputTemporaryStem(const std::string& name, long limit);

// The process id in `entry` when it is "<stem><digits>.tmp"; 0 otherwise.
long OutputTemporaryPid(const std::string& entry, const std::string& stem);
inline constexpr const char* kOutputTemporarySuffix = ".tmp";

// Writes `count` bytes as the whole file `path` through a TOutputFile.
void WriteOutputFile(const std::string& path, const void* data, std::size_t count);

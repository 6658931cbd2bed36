#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_handle.h"

// Creates the folder and every missing folder above it; true when it exists
// afterwards.
bool ForceDirectories(const std::string& path);

// A text file written through a buffer, lines ended by CR LF. The bytes are
// written as given (already in the file's code page).
class TTextFileWriter {
public:
    // Creates the file or empties it. Throws EStreamError naming the path.
    explicit TTextFileWriter(std::string path);
    // Writes into a file already open for writing.
    explicit TTextFileWriter(TFileHandle file) : FFile(std::move(file)) {}

    void WriteLine(const std::string& bytes);
    // Writes what is buffered and closes; throws EStreamError naming the path.
    void Close();

private:
    void Flush();

    TFileHandle FFile;
    uint64_t FWritten = 0;
    std::string FBuffer;
};

// Lone CR and lone LF become CR LF, as a list loaded into a memo gets them.
std::string NormalizeLineBreaks(const std::string& text);

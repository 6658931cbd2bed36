/*
 * Creates folders, writes text files through a buffer and normalizes line breaks. The writer
 * gathers lines and sends them at an offset it counts itself; its last lines reach the file only
 * through Close, so a caller must not leave that out.
 */
#include "platform/files.h"

#include "platform/error.h"
#include "platform/file_status.h"
#include "platform/paths.h"

bool ForceDirectories(const std::string& path)
{
    if (path.empty())
        return false;
    try {
        MakeFolder(path);
    } catch (const EStreamError&) {
        // what stands in the way answers below
    }
    // The folder's state afterwards is the answer, so one that was there already counts as
    // success.
    TFileStatus st {};
    return PathStatus(path, st) && S_ISDIR(st.st_mode);
}

namespace {
const char* const kWriteError = "Cannot write file";
}

TTextFileWriter::TTextFileWriter(std::string path)
    : FFile(std::move(path), O_WRONLY | O_CREAT | O_TRUNC, "Cannot create file")
{
}

void TTextFileWriter::WriteLine(const std::string& bytes)
{
    FBuffer += bytes;
    FBuffer += "\r\n";
    if (FBuffer.size() >= 65536)
        Flush();
}

void TTextFileWriter::Flush()
{
    FFile.WriteAt(FWritten, FBuffer.data(), FBuffer.size(), kWriteError);
    FWritten += FBuffer.size();
    FBuffer.clear();
}

void TTextFileWriter::Close()
{
    if (!FFile.IsOpen())
        return;
    Flush();
    FFile.Close(kWriteError);
}

std::string NormalizeLineBreaks(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // CR LF is taken as one break by skipping its LF; LF CR gives two.
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

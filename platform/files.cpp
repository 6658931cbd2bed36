#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"

bool ForceDirectories(const std::string& path)
{
    if (path.empty())
        return false;
    std::string partial;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        partial = path.substr(0, slash);
        if (!partial.empty())
            ::mkdir(partial.c_str(), 0755);  // an existing folder is fine
        start = slash + 1;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

TTextFileWriter::TTextFileWriter(std::string path) : FPath(std::move(path))
{
    FFd = ::open(FPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (FFd < 0)
        throw EStreamError(SystemMessage("Cannot create file", FPath, errno));
}

TTextFileWriter::~TTextFileWriter()
{
    if (FFd >= 0)
        ::close(FFd);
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
    std::size_t done = 0;
    while (done < FBuffer.size()) {
        const ssize_t n = ::write(FFd, FBuffer.data() + done, FBuffer.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw EStreamError(SystemMessage("Cannot write file", FPath, n < 0 ? errno : ENOSPC));
        done += static_cast<std::size_t>(n);
    }
    FBuffer.clear();
}

void TTextFileWriter::Close()
{
    if (FFd < 0)
        return;
    Flush();
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        throw EStreamError(SystemMessage("Cannot write file", FPath, errno));
}

std::string NormalizeLineBreaks(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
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

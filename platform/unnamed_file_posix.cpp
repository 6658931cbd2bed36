/*
 * Makes scratch files on POSIX systems and hands them out as handles that carry the folder's path,
 * not a file name. CreateUnnamedFile goes through the folders twice: first asking each for an
 * O_TMPFILE file, then, when none gives one, trying CreateUnlinkedFile on each. The error it
 * reports at the end is the first folder's from the first pass.
 */
#include "platform/unnamed_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/error.h"

namespace {

std::string WithSlash(const std::string& folder)
{
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

[[noreturn]] void CannotCreate(const std::string& what, const std::string& folder, int err)
{
    throw EStreamError(SystemMessage("Cannot create " + what + " in", folder, err));
}

}  // namespace

std::string SystemTempFolder()
{
    // A TMPDIR that is set but empty counts as unset.
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? std::string(tmp) : std::string("/tmp");
}

TFileHandle CreateUnlinkedFile(const std::string& folder, const std::string& what)
{
    std::string name = WithSlash(folder) + ".tessellor-scratch-XXXXXX";
    int fd;
    do
        fd = ::mkostemp(name.data(), O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        CannotCreate(what, folder, errno);
    TFileHandle file(fd, WithSlash(folder));
    // mkostemp has replaced the X's in `name` in place, so this removes the very file it created.
    if (::unlink(name.c_str()) != 0)
        CannotCreate(what, folder, errno);
    return file;
}

TFileHandle CreateUnnamedFile(const std::vector<std::string>& folders, const std::string& what)
{
    // Stays ENOENT when `folders` is empty, as neither loop then runs.
    int firstError = ENOENT;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        int fd;
        do
            fd = ::open(folders[i].c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0)
            return TFileHandle(fd, WithSlash(folders[i]));
        if (i == 0)
            firstError = errno;
    }
    for (const std::string& folder : folders) {
        try {
            return CreateUnlinkedFile(folder, what);
        } catch (const EStreamError&) {
        }
    }
    CannotCreate(what, folders.empty() ? std::string() : folders.front(), firstError);
}

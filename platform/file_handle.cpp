/*
 * Turns a mode's type bits into words to follow "It " in an error; empty means a regular file.
 */
#include "platform/file_handle.h"

namespace {

const char* KindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a named pipe (FIFO)";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISSOCK(mode))
        return "a socket";
    return "no regular file";
}

}  // namespace

std::string NotAFileText(mode_t mode)
{
    if (S_ISREG(mode))
        return "";
    // Only a mode taken without following links gets here.
    if (S_ISLNK(mode))
        return "is a link";
    return std::string("is ") + KindOf(mode) + ", not a file";
}

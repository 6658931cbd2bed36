/*
 * Wraps stat, which follows a final link, and lstat, which does not.
 */
#include "platform/file_status.h"

bool PathStatus(const std::string& path, TFileStatus& status)
{
    return ::stat(path.c_str(), &status) == 0;
}

bool LinkStatus(const std::string& path, TFileStatus& status)
{
    return ::lstat(path.c_str(), &status) == 0;
}

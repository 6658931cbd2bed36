/*
 * Builds error texts from codes; SystemMessage takes err by value, not from errno.
 */
#include "platform/error.h"

#include <cstring>

EJPEG::EJPEG(int code) : Exception("JPEG error #" + std::to_string(code)), FCode(code) {}

std::string SystemMessage(const std::string& what, const std::string& path, int err)
{
    return what + " \"" + path + "\". " + std::strerror(err);
}

#include "encoding/pngzlib.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "platform/error.h"

TZDeflater::TZDeflater()
{
    std::memset(&FStream, 0, sizeof(FStream));
}

TZDeflater::~TZDeflater()
{
    if (FOpen)
        deflateEnd(&FStream);
}

void TZDeflater::Fail(const char* call, int code) const
{
    if (code == Z_MEM_ERROR)  // named by whoever knows what was being made
        throw std::bad_alloc();
    // zlib leaves msg unset for several failures (an invalid level, for one),
    // so the code's own name stands in for it.
    const char* text = FStream.msg != nullptr ? FStream.msg : zError(code);
    throw Exception(std::string("PNG image data: zlib ") + call + " at level " + std::to_string(FLevel)
                    + " failed: " + (text != nullptr ? text : "unknown error") + " (code "
                    + std::to_string(code) + ")");
}

void TZDeflater::Begin(int level)
{
    if (FOpen && level == FLevel) {
        const int rc = deflateReset(&FStream);
        if (rc == Z_OK)
            return;
        // A stream that cannot be reset is dropped and set up anew below.
    }
    if (FOpen) {
        deflateEnd(&FStream);
        FOpen = false;
    }
    std::memset(&FStream, 0, sizeof(FStream));
    FLevel = level;
    const int rc = deflateInit(&FStream, level);
    if (rc != Z_OK) {
        // deflateInit frees what it allocated when it fails.
        Fail("deflateInit", rc);
    }
    FOpen = true;
}

void TZDeflater::SetInput(const uint8_t* data, std::size_t count)
{
    if (count > std::numeric_limits<uInt>::max())
        throw Exception("PNG image data: " + std::to_string(count) + " bytes are too many for one zlib input");
    // zlib's interface is not const-correct; deflate only reads next_in.
    FStream.next_in = const_cast<Bytef*>(data);
    FStream.avail_in = static_cast<uInt>(count);
}

void TZDeflater::SetOutput(uint8_t* buffer, std::size_t count)
{
    if (count > std::numeric_limits<uInt>::max())
        throw Exception("PNG image data: an output buffer of " + std::to_string(count)
                        + " bytes is too large for zlib");
    FStream.next_out = buffer;
    FStream.avail_out = static_cast<uInt>(count);
}

bool TZDeflater::Deflate(int flush)
{
    if (!FOpen)
        throw Exception("PNG image data: zlib deflate called without an open stream");
    const uInt inBefore = FStream.avail_in;
    const uInt outBefore = FStream.avail_out;
    const int rc = deflate(&FStream, flush);
    if (rc == Z_STREAM_END)
        return true;
    if (rc != Z_OK)
        Fail("deflate", rc);
    if (FStream.avail_in == inBefore && FStream.avail_out == outBefore)
        Fail("deflate (no progress)", Z_BUF_ERROR);
    return false;
}

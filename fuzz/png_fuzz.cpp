// PNG files through the streamed PNG reader, to the last row. Every chunk's
// CRC is recomputed first, or libpng would refuse almost every mutation
// before the code worth testing.
#include <zlib.h>

#include <cstring>

#include "picture_fuzz.h"

namespace {

uint32_t Be32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void FixCrcs(std::vector<uint8_t>& b)
{
    std::size_t p = 8;
    while (b.size() >= 12 && b.size() - 12 >= p) {
        const uint32_t length = Be32(&b[p]);
        if (length > b.size() - p - 12)
            break;
        const uint32_t crc = static_cast<uint32_t>(crc32(0, &b[p + 4], length + 4));
        for (int i = 0; i < 4; ++i)
            b[p + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        p += 12 + length;
    }
}

// An interlaced picture is held whole from opening: one claiming gigapixels
// in its header would only test the allocator.
bool HugeInterlaced(const std::vector<uint8_t>& b)
{
    if (b.size() < 29 || std::memcmp(&b[12], "IHDR", 4) != 0 || b[28] == 0)
        return false;
    return uint64_t{Be32(&b[16])} * Be32(&b[20]) > picture_fuzz::kMaxPixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const std::string path = picture_fuzz::ScratchPath("png-fuzz");
    std::vector<uint8_t> bytes(data, data + size);
    FixCrcs(bytes);
    if (HugeInterlaced(bytes))
        return 0;
    picture_fuzz::WriteScratch(path, bytes.data(), bytes.size());
    picture_fuzz::ReadWholePicture(OpenPngReader, path);
    return 0;
}

// JPEG files through the streamed JPEG reader, to the last row.
#include <cstdlib>

#include "picture_fuzz.h"

// A progressive file is read into coefficient buffers at opening; libjpeg
// caps them at JPEGMEM and refuses larger pictures, so that a header
// claiming 65500 x 65500 pixels tests the reader, not the allocator.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("JPEGMEM", "64M", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const std::string path = picture_fuzz::ScratchPath("jpeg-fuzz");
    picture_fuzz::WriteScratch(path, data, size);
    picture_fuzz::ReadWholePicture(OpenJpegReader, path);
    return 0;
}

// TIFF and BigTIFF files through the streamed TIFF reader, to the last row.
#include "picture_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const std::string path = picture_fuzz::ScratchPath("tiff-fuzz");
    picture_fuzz::WriteScratch(path, data, size);
    picture_fuzz::ReadWholePicture(OpenTiffReader, path);
    return 0;
}

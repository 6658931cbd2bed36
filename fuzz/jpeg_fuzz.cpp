// JPEG files through the streamed JPEG reader, to the last row. A
// progressive file is held whole at opening, as its DCT coefficients: the
// gate weighs them and gives libjpeg its share, as in a run.
#include "picture_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const std::string path = picture_fuzz::ScratchPath("jpeg-fuzz");
    picture_fuzz::WriteScratch(path, data, size);
    picture_fuzz::ReadWholePicture(OpenJpegReader, path);
    return 0;
}

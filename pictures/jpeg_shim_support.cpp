/*
 * Turns the shim's return codes into C++ exceptions once control is back in C++ frames. The header
 * step makes the shim and checks the sides; the start step then works on that same shim. Failures
 * of either go through one refusal, which tells memory shortage from a bad picture.
 */
#include "pictures/jpeg_shim_support.h"

#include <new>

#include "pictures/picture_format.h"
#include "pictures/picture_reader.h"
#include "pictures/reader_support.h"

void RefuseJpeg(const jpeg_read_shim* shim, const std::string& path)
{
    if (jpeg_read_shim_out_of_memory(shim))
        throw std::bad_alloc();
    ThrowInvalidPicture(TPictureFormat::Jpeg, path, jpeg_read_shim_message(shim));
}

TShimPointer ReadJpegHeader(std::FILE* file, const std::string& path, jpeg_read_shim_info& info)
{
    TShimPointer shim(jpeg_read_shim_create());
    if (!shim)
        throw std::bad_alloc();
    info = {};
    if (jpeg_read_shim_header(shim.get(), file, &info) != 0)
        RefuseJpeg(shim.get(), path);
    CheckPictureSides(TPictureFormat::Jpeg, path, info.width, info.height);
    return shim;
}

namespace {

// Nothing may leave through libjpeg's C frames: a throwing query stops.
int AskJpegStop(void* context)
{
    const TStopQuery& stop = *static_cast<const TStopQuery*>(context);
    try {
        return stop() ? 1 : 0;
    } catch (...) {
        return 1;
    }
}

}  // namespace

void StartJpegDecode(jpeg_read_shim* shim, const std::string& path, bool cmyk, uint64_t maxMemory,
                     bool multiScan, const TStopQuery& stop)
{
    // A single-scan file is started without a query, so answer 2 comes only from a multi-scan one.
    // The address of `stop` is needed only during this call: the shim detaches its progress
    // monitor before returning.
    const bool ask = stop && multiScan;
    switch (jpeg_read_shim_start(shim, cmyk ? 1 : 0, maxMemory, ask ? AskJpegStop : nullptr,
                                 const_cast<TStopQuery*>(&stop))) {
    case 0:
        return;
    case 2:
        throw EPictureStopped(PictureTitle(TPictureFormat::Jpeg, path) +
                              " was being decoded whole when the run was stopped");
    default:
        RefuseJpeg(shim, path);
    }
}

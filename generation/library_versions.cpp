#include "generation/library_versions.h"

#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

namespace {

#define TESSELLOR_TEXT(x) #x
#define TESSELLOR_TEXT_OF(x) TESSELLOR_TEXT(x)

// libjpeg has no call that gives its version: its message table names the
// interface the loaded library implements, and the build names the release.
std::string JpegVersion()
{
    jpeg_error_mgr errors{};
    jpeg_std_error(&errors);
    std::string version;
    if (errors.jpeg_message_table && errors.last_jpeg_message >= JMSG_VERSION)
        version = errors.jpeg_message_table[JMSG_VERSION];
#ifdef LIBJPEG_TURBO_VERSION
    version = std::string(TESSELLOR_TEXT_OF(LIBJPEG_TURBO_VERSION)) + " (libjpeg interface " + version + ")";
#endif
    return version;
}

// "LIBTIFF, Version 4.5.0\nCopyright ...": the version of the first line.
std::string TiffVersion()
{
    std::string text = TIFFGetVersion();
    text = text.substr(0, text.find('\n'));
    const std::string mark = "Version ";
    const std::size_t at = text.find(mark);
    return at == std::string::npos ? text : text.substr(at + mark.size());
}

}  // namespace

std::vector<TLibraryVersion> LibraryVersions()
{
    return {
        {"zlib", zlibVersion(), "zlib.copyright"},
        {"libjpeg-turbo", JpegVersion(), "libjpeg-turbo.copyright"},
        {"libpng", png_get_libpng_ver(nullptr), "libpng.copyright"},
        {"libtiff", TiffVersion(), "libtiff.copyright"},
    };
}

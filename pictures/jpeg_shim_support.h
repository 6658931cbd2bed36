#pragma once
// What the two JPEG readers (whole size and reduced) share around the libjpeg
// shim: its owner, its refusal and its stop question.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "pictures/jpeg_read_shim.h"
#include "pictures/picture_reader.h"

struct TJpegShimDeleter {
    void operator()(jpeg_read_shim* shim) const { jpeg_read_shim_destroy(shim); }
};
using TShimPointer = std::unique_ptr<jpeg_read_shim, TJpegShimDeleter>;

// A shim that has read the header of `file`, whose sides are checked; refused
// as the picture at `path`.
TShimPointer ReadJpegHeader(std::FILE* file, const std::string& path, jpeg_read_shim_info& info);

// libjpeg's failure at opening: running out of memory is no fault of the file.
[[noreturn]] void RefuseJpeg(const jpeg_read_shim* shim, const std::string& path);

// Starts the decode (`cmyk`: raw CMYK rows; `maxMemory` 0: libjpeg's own).
// A multi-scan file is decoded whole here, and `stop` is asked meanwhile: a
// stop throws EPictureStopped.
void StartJpegDecode(jpeg_read_shim* shim, const std::string& path, bool cmyk, uint64_t maxMemory,
                     bool multiScan, const TStopQuery& stop);

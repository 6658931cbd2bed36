#pragma once
// What the two JPEG readers (whole size and reduced) share around the libjpeg
// shim: its owner, its refusal and its stop question.
#include <cstdio>
#include <memory>
#include <string>

#include "pictures/jpeg_read_shim.h"

struct TJpegShimDeleter {
    void operator()(jpeg_read_shim* shim) const { jpeg_read_shim_destroy(shim); }
};
using TShimPointer = std::unique_ptr<jpeg_read_shim, TJpegShimDeleter>;

// A shim that has read the header of `file`, whose sides are checked; refused
// as the picture at `path`.
TShimPointer ReadJpegHeader(std::FILE* file, const std::string& path, jpeg_read_shim_info& info);

// libjpeg's failure at opening: running out of memory is no fault of the file.
[[noreturn]] void RefuseJpeg(const jpeg_read_shim* shim, const std::string& path);

// The shim's stop callback; `context` is a TStopQuery. Nothing may leave
// through libjpeg's C frames, so a throwing query stops.
int AskJpegStop(void* context);

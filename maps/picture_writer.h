#pragma once
// Pictures written row by row, top to bottom, so that a picture of any size
// passes through one row: PNG through libpng, TIFF (BigTIFF past 4 GB)
// through libtiff, uncompressed 24-bit BMP (bottom-up, each row written at
// its place). Rows come as 24-bit blue, green, red.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_handle.h"

enum class TPictureFileFormat { Png, Tiff, Bmp };

// Told by the file name's extension in any case: ".png", ".tif" or ".tiff",
// ".bmp". False for any other.
bool PictureFileFormatOf(const std::string& path, TPictureFileFormat& format);

class TPictureWriter {
public:
    virtual ~TPictureWriter() = default;
    // Writes the next `count` rows, `stride` bytes apart.
    virtual void WriteRows(const uint8_t* rows, std::size_t stride, int count) = 0;
    // Completes the file and closes it, reporting a failure of either.
    virtual void Finish() = 0;
    // Whether the TIFF is a BigTIFF.
    virtual bool Big() const { return false; }
};

// Writes the header into `file`, a new file open for writing, which the
// writer then owns and closes; messages name the handle's path. Throws
// EStreamError naming it when it cannot be written.
std::unique_ptr<TPictureWriter> CreatePictureWriter(TPictureFileFormat format, TFileHandle file, int width,
                                                    int height);

// What the writer of a picture `width` pixels wide holds: its rows and its
// library's (libpng's filter rows and zlib's state, libtiff's strip).
uint64_t PictureWriterBytes(TPictureFileFormat format, int width);

// Whether a TIFF of this size takes the BigTIFF form: its pixels (uncompressed)
// and directory would pass 4 GB.
bool NeedsBigTiff(int width, int height);

#pragma once
// Opens the picture the point picker shows, chosen by the file's extension:
// a BMP through the run's tile source, read piecewise; a PNG, JPEG or TIFF
// through the run's readers, decoded once into a cache on disk and then read
// piecewise too; an icon decoded whole by Qt behind the same rectangle-reading
// source; a metafile, which nothing here draws, as an empty picture.
#include <QString>

#include <memory>

#include "generation/cached_source.h"

class TTileSource;

// Null for an empty picture, or when `progress` stopped the caching
// (`cancelled` then says so). Throws Exception "Unknown picture file extension
// (.<ext>)" for any other extension, EStreamError "Cannot open file ..." when
// the file cannot be opened, EInvalidGraphic naming the path when it is no
// valid picture.
std::unique_ptr<TTileSource> OpenPickerPicture(const QString& path, const TCacheProgress& progress, bool& cancelled);

#pragma once
// Opens the picture the point picker shows, told by its first bytes as the
// run tells it: a BMP through the run's tile source, read piecewise; a PNG, JPEG or TIFF
// through the run's readers, decoded once into a cache on disk and then read
// piecewise too; an icon decoded whole by Qt behind the same rectangle-reading
// source; a metafile, which nothing here draws, as an empty picture.
#include <QString>

#include <memory>

#include "generation/cached_source.h"

class TTileSource;

// Icons (".ico") and metafiles (".emf", ".wmf") are still told by their
// names. Null for an empty picture, or when `progress` stopped the caching
// (`cancelled` then says so). Throws EStreamError "Cannot open file ..." when
// the file cannot be opened, EInvalidGraphic naming the path and what it is
// when it is no picture Tessellor reads, or why it cannot be read.
std::unique_ptr<TTileSource> OpenPickerPicture(const QString& path, const TCacheProgress& progress, bool& cancelled);

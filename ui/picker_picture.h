#pragma once
// Opens the picture the point picker shows, told by its first bytes as the
// run tells it: a BMP through the run's tile source, read piecewise; a PNG, JPEG or TIFF
// through the run's readers, decoded once into a cache on disk and then read
// piecewise too; an icon decoded whole by Qt behind the same rectangle-reading
// source; a metafile, which nothing here draws, as an empty picture.
#include <QString>

#include <functional>
#include <memory>

#include "generation/cached_source.h"

class TTileSource;
class TZoomedPicture;
struct TZoomedPictureLimits;

// Icons (".ico") and metafiles (".emf", ".wmf") are still told by their
// names. Null for an empty picture, or when `progress` stopped the caching
// (`cancelled` then says so). Throws EStreamError "Cannot open file ..." when
// the file cannot be opened, EInvalidGraphic naming the path and what it is
// when it is no picture Tessellor reads, or why it cannot be read.
std::unique_ptr<TTileSource> OpenPickerPicture(const QString& path, const TCacheProgress& progress, bool& cancelled);

// The picker's view of the picture with its reduced copy made, from one
// decode at most: a BMP read at any place; a JPEG's reduced copy by libjpeg's
// reduced decoding (OpenReducedPicture), the picture itself decoded into the
// cache only when a finer view first reads it; a PNG or TIFF the same, its
// reduced copy averaged as its rows pass, except one decoded whole at
// opening (an interlaced PNG), cached in the pass that makes the reduced
// copy; icons and metafiles as
// OpenPickerPicture. `progress(done, total)` follows the pass; null when it
// stopped it (`cancelled` then says so). Throws as OpenPickerPicture.
std::unique_ptr<TZoomedPicture> OpenPickerView(const QString& path, const TZoomedPictureLimits& limits,
                                               const std::function<bool(int, int)>& progress, bool& cancelled);

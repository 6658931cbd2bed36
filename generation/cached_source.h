#pragma once
// Pictures read at any place whatever their format, for the point picker:
// a BMP file as it is; a picture read only in order (PNG, JPEG, TIFF) is
// decoded once, top to bottom, into a scratch file of 24-bit rows without a
// name, which the rectangles are then read from. Memory stays a few
// megabytes at any picture size; the disk holds 3 bytes a pixel until the
// source is closed.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "generation/tile_source.h"
#include "pictures/picture_reader.h"

// Told the fraction decoded so far (0 to 1) after each part; false stops.
using TCacheProgress = std::function<bool(double fraction)>;

// Opens the picture (OpenPictureSource) for reading at random; a picture
// read in order is cached in the system's temporary folder ($TMPDIR or
// /tmp, else /var/tmp), with `progress` called on this thread. Returns null
// when `progress` stopped it. Throws what opening and decoding throw, and
// EStreamError when the cache cannot be written (a full disk, say so).
std::unique_ptr<TTileSource> OpenRandomAccessSource(const std::string& path, const TCacheProgress& progress);

// The cache alone: reads every row of `reader` into a scratch file in the
// first of `folders` that takes one.
std::unique_ptr<TTileSource> CachePicture(TPictureReader& reader, const TCacheProgress& progress,
                                          const std::vector<std::string>& folders);

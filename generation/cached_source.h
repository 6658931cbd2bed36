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

// A picture read in order whose cache fills as its rows pass, for a view
// that makes its reduced copy from the same pass (one decode, no second read
// of the cache). Its rectangles can be read once every row has passed; the
// first ReadRect before then decodes the rest into the cache itself. The
// reader is opened by `open` only when a row is first wanted, so a view that
// makes its reduced copy another way (OpenReducedPicture) and never reads a
// rectangle never decodes the picture whole.
class TCachingSource final : public TTileSource {
public:
    using TOpen = std::function<std::unique_ptr<TPictureReader>()>;
    TCachingSource(int width, int height, TOpen open, std::vector<std::string> folders);
    ~TCachingSource() override;

    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    void ReadRect(int left, int top, int width, int height, uint8_t* out, std::size_t stride) const override;

    // The picture's rows in order, each written to the cache as it passes.
    TPictureReader& Rows();
    // Reads the rows that have not passed yet into the cache; `progress`
    // may stop it (false; it goes on from there when called again).
    bool Fill(const TCacheProgress& progress) const;

private:
    class TPassingRows;
    int FWidth, FHeight;
    std::unique_ptr<TPassingRows> FRows;
};

// The picture (PNG, JPEG, TIFF) as a TCachingSource in the system's
// temporary folder, its header read; null for a picture read at random
// (a BMP), which OpenRandomAccessSource opens as it is.
std::unique_ptr<TCachingSource> OpenCachingSource(const std::string& path);

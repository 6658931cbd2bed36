#pragma once
// Where the run cuts its tiles from. The whole-picture source holds the
// picture in memory; the file source reads it piecewise.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/bitmap.h"

class TTileSource {
public:
    virtual ~TTileSource() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Copies the rectangle (left, top, width, height), which lies inside the
    // picture, to `out`: rows top to bottom `stride` bytes apart, each pixel
    // blue, green, red. May be called from several threads at once.
    virtual void ReadRect(int left, int top, int width, int height, uint8_t* out, std::size_t stride) const = 0;

    // Copies the rectangle at (left, top) of the tile's size onto the tile; the
    // parts beyond the picture keep what the tile held.
    void CopyRect(int left, int top, TBitmap& tile) const;
};

class TBitmapTileSource final : public TTileSource {
public:
    explicit TBitmapTileSource(TBitmap picture) : FPicture(std::move(picture)) {}
    int Width() const override { return FPicture.Width(); }
    int Height() const override { return FPicture.Height(); }
    void ReadRect(int left, int top, int width, int height, uint8_t* out, std::size_t stride) const override;

private:
    TBitmap FPicture;
};

// Opens the source picture (a BMP file): the one place where picture files
// are opened, for the run and the point picker alike. Files are read
// piecewise as the tiles need them; a run-length encoded stream is first
// checked and indexed (a few bytes per row), then decoded a rectangle at a
// time. Throws EStreamError "Cannot open file ..." and EInvalidGraphic
// "Bitmap image is not valid: <path>".
std::unique_ptr<TTileSource> OpenTileSource(const std::string& path);

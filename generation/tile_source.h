#pragma once
// Where the run cuts its tiles from. The whole-picture source holds the
// picture in memory; other sources may read it piecewise.
#include <memory>
#include <string>

#include "platform/bitmap.h"

class TTileSource {
public:
    virtual ~TTileSource() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Copies the picture's rectangle at (left, top) of the tile's size onto the
    // tile; the parts beyond the picture keep what the tile held. May be called
    // from several threads at once.
    virtual void CopyRect(int left, int top, TBitmap& tile) const = 0;
};

class TBitmapTileSource final : public TTileSource {
public:
    explicit TBitmapTileSource(TBitmap picture) : FPicture(std::move(picture)) {}
    int Width() const override { return FPicture.Width(); }
    int Height() const override { return FPicture.Height(); }
    void CopyRect(int left, int top, TBitmap& tile) const override { tile.CopyFrom(FPicture, left, top); }

private:
    TBitmap FPicture;
};

// Opens the source picture (a BMP file) for cutting.
std::unique_ptr<TTileSource> OpenTileSource(const std::string& path);

#pragma once
// Where the run cuts its tiles from. The whole-picture source holds the
// picture in memory; other sources may read it piecewise.
#include <cstdint>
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
    // from several threads at once; tiles are asked for column by column.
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

// Opens the source picture (a BMP file) for cutting tiles `tileWidth` wide,
// column by column. Uncompressed files are read piecewise as the tiles need
// them; run-length encoded ones are decoded whole.
// `stripBytes` bounds the memory of one strip of tile columns read at once.
std::unique_ptr<TTileSource> OpenTileSource(const std::string& path, int tileWidth,
                                            uint64_t stripBytes = 16u << 20);

#pragma once
// The picture of the point picker at any zoom, read through a rectangle-
// reading source and never held whole: the views from 1:1 down to the
// reduced copy's scale draw blocks read from the source (reduced as they are
// read) and kept in a bounded cache; smaller views and fit draw from a reduced
// copy built in one pass over the picture, and its halvings.
#include <QImage>
#include <QRect>
#include <QSize>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "ui/block_cache.h"

class QPainter;
class TPickerZoom;
class TPictureReader;
class TTileSource;

struct TZoomedPictureLimits {
    int BlockSide = 256;                        // shown pixels a block side
    std::size_t CacheBytes = std::size_t{40} << 20;
    int ReducedSide = 4096;                     // the reduced copy's longest side at most
    std::size_t BandBytes = std::size_t{4} << 20;  // source bytes read at once
};

class TZoomedPicture {
public:
    // No source: an empty picture.
    explicit TZoomedPicture(std::unique_ptr<TTileSource> source, TZoomedPictureLimits limits = {});
    ~TZoomedPicture();

    QSize Size() const { return FSize; }
    // The reduced copy is at 1 : 2^ReducedLevel(), 1:4 or smaller.
    int ReducedLevel() const { return FReducedLevel; }

    // Reads the picture once, top to bottom, into the reduced copy.
    // `progress(rows done, rows)` follows each band; when it returns false the
    // pass stops and so does this, with false.
    bool BuildReduced(const std::function<bool(int, int)>& progress);
    // The same from a reader of the same picture read in order (a map's rows
    // decoded on several threads), from its first row.
    bool BuildReduced(TPictureReader& rows, const std::function<bool(int, int)>& progress);
    // The same from the picture already reduced to 1 : 2^ReducedLevel()
    // (OpenReducedPicture), a fraction of a whole decode for a JPEG.
    bool TakeReduced(TPictureReader& reduced, const std::function<bool(int, int)>& progress);

    // Draws the part `area` of the picture as `zoom` shows it, `area` in
    // shown pixels. Throws what the source throws.
    void Draw(QPainter& painter, const QRect& area, const TPickerZoom& zoom);

    // Pixels held: the cached blocks and the reduced copies.
    std::size_t HeldBytes() const;

private:
    // `read(top, rows, band, stride)` fills the band with the picture's rows.
    bool BuildReducedFrom(const std::function<void(int, int, uint8_t*, std::size_t)>& read,
                          const std::function<bool(int, int)>& progress);
    // Draws level `level` (1 : 2^level) enlarged by `ratio` (0 < ratio <= 1
    // when reduced further on the way) into `area`.
    void DrawLevel(QPainter& painter, const QRect& area, int level, double ratio);
    QImage ReadBlock(int level, int column, int row) const;
    QSize LevelSize(int level) const;

    std::unique_ptr<TTileSource> FSource;
    TZoomedPictureLimits FLimits;
    QSize FSize{0, 0};
    int FReducedLevel = 2;
    std::vector<QImage> FReduced;  // [i] at 1 : 2^(FReducedLevel + i)
    TBlockCache FCache;
};

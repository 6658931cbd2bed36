/*
 * Draws a large picture at any scale without holding it whole. Draw picks a power-of-two level and
 * DrawLevel scales it the rest of the way: levels finer than the reduced copy come from cached
 * blocks that ReadBlock reads on demand, the others from FReduced. BuildReduced or TakeReduced
 * must have succeeded before the small views show anything but black; the finer views do not
 * depend on them. Pixels travel as three bytes each, in bands of limited size, through a row
 * reducer into images of the same byte order.
 */
#include "ui/zoomed_picture.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "generation/tile_source.h"
#include "pictures/picture_reader.h"
#include "platform/error.h"
#include "ui/picker_zoom.h"
#include "ui/picture_reduce.h"

namespace {

// A reduced copy stops halving when its longest side is this small: fit in
// any window smaller than that is a rarity worth a coarser picture.
constexpr int kSmallestReduced = 32;

// Divides by 2^level rounding up, so a partial last pixel still counts: 300 at level 2 gives 75,
// 301 gives 76. The sum is 64-bit because adding to a side near the int limit would overflow.
int CeilShift(int side, int level)
{
    return static_cast<int>((static_cast<int64_t>(side) + (int64_t{1} << level) - 1) >> level);
}

// The pixels start uninitialised, so the caller must fill every row. Scan lines are padded to 4
// bytes, so code that writes several rows needs bytesPerLine() as its stride, not three times the
// width.
QImage NewBlock(int width, int height)
{
    QImage image(width, height, QImage::Format_BGR888);
    if (image.isNull())
        throw Exception("Not enough memory for the point picker's view (" + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels)");
    return image;
}

// Reads the source rectangle in bands of rows of about `bandBytes` and hands
// them to `reducer`; `progress(rows done, rows)` after each band may stop it.
bool ReadReduced(const TTileSource& source, const QRect& rect, std::size_t bandBytes, TRowReducer& reducer,
                 const std::function<bool(int, int)>& progress = {})
{
    const std::size_t stride = std::size_t{3} * static_cast<std::size_t>(rect.width());
    // At least one row is read even when a row exceeds the band size, and never more than the
    // rectangle has. A width of 40000 takes 120000 bytes a row, so 4 MiB hold 34 rows.
    const int bandRows = static_cast<int>(std::clamp<std::size_t>(bandBytes / stride, 1, rect.height()));
    std::vector<uint8_t> band(stride * static_cast<std::size_t>(bandRows));
    for (int y = rect.top(); y <= rect.bottom(); y += bandRows) {
        const int rows = std::min(bandRows, rect.bottom() + 1 - y);
        source.ReadRect(rect.left(), y, rect.width(), rows, band.data(), stride);
        reducer.AddRows(band.data(), stride, rows);
        // The callback is asked after the last band as well, so a refusal there also gives false
        // although every row was read.
        if (progress && !progress(y + rows - rect.top(), rect.height()))
            return false;
    }
    return true;
}

QImage Halved(const QImage& image)
{
    QImage half;
    // The callback captures the image by reference because its size is known only once the reducer
    // exists. The image must be allocated before the first AddRows, which may already deliver a
    // row.
    TRowReducer reducer(image.width(), image.height(), 2, [&half](int row, const uint8_t* pixels) {
        std::copy_n(pixels, std::size_t{3} * static_cast<std::size_t>(half.width()), half.scanLine(row));
    });
    half = NewBlock(reducer.OutWidth(), reducer.OutHeight());
    // Rows go in one at a time with the image's own stride, which steps over the scan line
    // padding.
    for (int y = 0; y < image.height(); ++y)
        reducer.AddRows(image.constScanLine(y), static_cast<std::size_t>(image.bytesPerLine()), 1);
    return half;
}

}  // namespace

TZoomedPicture::TZoomedPicture(std::unique_ptr<TTileSource> source, TZoomedPictureLimits limits)
    : FSource(std::move(source)), FLimits(limits), FCache(limits.CacheBytes)
{
    if (FSource)
        FSize = QSize(FSource->Width(), FSource->Height());
    // The level starts at 2 and rises until both sides fit: 40000 x 30000 with a limit of 4096
    // gives 10000, 5000, then 2500 at level 4. Without a source the size is 0 x 0 and the level
    // stays 2.
    while (CeilShift(FSize.width(), FReducedLevel) > FLimits.ReducedSide ||
           CeilShift(FSize.height(), FReducedLevel) > FLimits.ReducedSide)
        ++FReducedLevel;
}

// Defined here, where TTileSource is complete; the header only declares it, and unique_ptr needs
// the full type to delete it.
TZoomedPicture::~TZoomedPicture() = default;

QSize TZoomedPicture::LevelSize(int level) const
{
    return QSize(CeilShift(FSize.width(), level), CeilShift(FSize.height(), level));
}

bool TZoomedPicture::BuildReduced(const std::function<bool(int, int)>& progress)
{
    return BuildReducedFrom(
        [this](int top, int rows, uint8_t* band, std::size_t stride) {
            FSource->ReadRect(0, top, FSize.width(), rows, band, stride);
        },
        progress);
}

// The row position is ignored because the reader only moves forward. It must stand at the first
// row, and the bands are asked for in order without gaps.
bool TZoomedPicture::BuildReduced(TPictureReader& rows, const std::function<bool(int, int)>& progress)
{
    return BuildReducedFrom(
        [&rows](int, int count, uint8_t* band, std::size_t stride) { rows.ReadRows(band, stride, count); }, progress);
}

bool TZoomedPicture::TakeReduced(TPictureReader& reduced, const std::function<bool(int, int)>& progress)
{
    // Everything held is dropped first. If the pass is stopped or throws, FReduced stays empty and
    // the small views are black rather than half filled.
    FReduced.clear();
    FCache.Clear();
    if (FSize.isEmpty())
        return true;
    const QSize size = LevelSize(FReducedLevel);
    // The size must match exactly, since drawing maps coordinates by level alone and a differing
    // copy would appear shifted or stretched.
    if (reduced.Width() != size.width() || reduced.Height() != size.height())
        throw Exception("The reduced picture is " + std::to_string(reduced.Width()) + " x " +
                        std::to_string(reduced.Height()) + " pixels, not " + std::to_string(size.width()) + " x " +
                        std::to_string(size.height()));
    QImage image = NewBlock(size.width(), size.height());
    const int bandRows = static_cast<int>(std::clamp<std::size_t>(
        FLimits.BandBytes / static_cast<std::size_t>(image.bytesPerLine()), 1, static_cast<std::size_t>(size.height())));
    for (int y = 0; y < size.height(); y += bandRows) {
        const int rows = std::min(bandRows, size.height() - y);
        // The rows are already at the wanted scale, so they go straight into the image with no
        // band buffer between.
        reduced.ReadRows(image.scanLine(y), static_cast<std::size_t>(image.bytesPerLine()), rows);
        if (progress && !progress(y + rows, size.height()))
            return false;
    }
    FReduced.push_back(std::move(image));
    // Each halving is made from the previous one, not from the source. A longest side of 1024
    // gives 512, 256, 128, 64 and 32, where it stops.
    while (std::max(FReduced.back().width(), FReduced.back().height()) > kSmallestReduced)
        FReduced.push_back(Halved(FReduced.back()));
    return true;
}

// Does the work of both BuildReduced overloads, which differ only in how a band is filled. An
// empty picture succeeds at once with no copies, which also keeps the stride below from being zero
// in the division.
bool TZoomedPicture::BuildReducedFrom(const std::function<void(int, int, uint8_t*, std::size_t)>& read,
                                      const std::function<bool(int, int)>& progress)
{
    FReduced.clear();
    FCache.Clear();
    if (FSize.isEmpty())
        return true;
    const int factor = 1 << FReducedLevel;
    QImage reduced;
    TRowReducer reducer(FSize.width(), FSize.height(), factor, [&reduced](int row, const uint8_t* pixels) {
        std::copy_n(pixels, std::size_t{3} * static_cast<std::size_t>(reduced.width()), reduced.scanLine(row));
    });
    // Allocated after the reducer, which knows the output size, and before any rows are added,
    // since its callback writes into this image.
    reduced = NewBlock(reducer.OutWidth(), reducer.OutHeight());
    const std::size_t stride = std::size_t{3} * static_cast<std::size_t>(FSize.width());
    const int bandRows = static_cast<int>(std::clamp<std::size_t>(FLimits.BandBytes / stride, 1, FSize.height()));
    std::vector<uint8_t> band(stride * static_cast<std::size_t>(bandRows));
    for (int y = 0; y < FSize.height(); y += bandRows) {
        const int rows = std::min(bandRows, FSize.height() - y);
        read(y, rows, band.data(), stride);
        reducer.AddRows(band.data(), stride, rows);
        if (progress && !progress(y + rows, FSize.height()))
            return false;
    }
    // Stored only after the last band, so FReduced never holds a partly filled copy. The callback
    // refers to the local image, so no rows may be added after this move.
    FReduced.push_back(std::move(reduced));
    while (std::max(FReduced.back().width(), FReduced.back().height()) > kSmallestReduced)
        FReduced.push_back(Halved(FReduced.back()));
    return true;
}

std::size_t TZoomedPicture::HeldBytes() const
{
    std::size_t bytes = FCache.Bytes();
    for (const QImage& image : FReduced)
        bytes += static_cast<std::size_t>(image.sizeInBytes());
    return bytes;
}

QImage TZoomedPicture::ReadBlock(int level, int column, int row) const
{
    const int side = FLimits.BlockSide;
    const QSize levelSize = LevelSize(level);
    // Blocks at the right and bottom edges are cut to the level's size: with a side of 256, column
    // 1 of a level 300 wide is 44 wide. The column and row must lie inside the level, or the block
    // would be empty.
    const QRect shown = QRect(column * side, row * side, side, side) & QRect(QPoint(0, 0), levelSize);
    QImage block = NewBlock(shown.width(), shown.height());
    // The picture pixels under the block, the last ones cut by its edges.
    const int64_t factor = int64_t{1} << level;
    const int64_t left = shown.left() * factor;
    const int64_t top = shown.top() * factor;
    // Rounding up can make the last block cover more than the picture has. A width of 301 at level
    // 2 shows 76 pixels, which would need 304, so the width is cut to the 301 that exist.
    const QRect source(static_cast<int>(left), static_cast<int>(top),
                       static_cast<int>(std::min<int64_t>(FSize.width() - left, shown.width() * factor)),
                       static_cast<int>(std::min<int64_t>(FSize.height() - top, shown.height() * factor)));
    // At 1:1 nothing needs reducing, so the source writes directly into the block.
    if (level == 0) {
        FSource->ReadRect(source.left(), source.top(), source.width(), source.height(), block.bits(),
                          static_cast<std::size_t>(block.bytesPerLine()));
        return block;
    }
    TRowReducer reducer(source.width(), source.height(), 1 << level, [&block](int r, const uint8_t* pixels) {
        std::copy_n(pixels, std::size_t{3} * static_cast<std::size_t>(block.width()), block.scanLine(r));
    });
    ReadReduced(*FSource, source, FLimits.BandBytes, reducer);
    return block;
}

void TZoomedPicture::Draw(QPainter& painter, const QRect& area, const TPickerZoom& zoom)
{
    const QRect part = area & QRect(QPoint(0, 0), zoom.Shown());
    if (part.isEmpty() || FSize.isEmpty())
        return;
    // The level just finer than the scale, reduced the rest of the way.
    const double scale = zoom.Scale();
    // At scale 0.3 the level is 1 and the remaining ratio 0.6; at 0.25 it is 2 with ratio 1. The
    // small addend keeps a rounding error in log2 from dropping an exact power of two to the level
    // before. Magnified views stay at level 0, so scale 4 gives ratio 4.
    const int level = std::max(0, static_cast<int>(std::floor(-std::log2(scale) + 1e-9)));
    DrawLevel(painter, part, level, scale * std::ldexp(1.0, level));
}

void TZoomedPicture::DrawLevel(QPainter& painter, const QRect& area, int level, double ratio)
{
    // The painter's state comes back also when reading the source throws.
    struct TSaved {
        QPainter& Painter;
        explicit TSaved(QPainter& painter) : Painter(painter) { Painter.save(); }
        ~TSaved() { Painter.restore(); }
    } saved(painter);
    // Blocks are drawn whole even where they reach past the area, so the clip keeps them inside
    // it.
    painter.setClipRect(area);
    // Reduced views are smoothed; magnified ones show each pixel as a square.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, ratio < 1.0);
    // The area in the level's own pixels, with fractions kept so that neighbouring areas line up.
    const QRectF wanted(area.left() / ratio, area.top() / ratio, area.width() / ratio, area.height() / ratio);
    if (level >= FReducedLevel && !FReduced.empty()) {
        // Levels beyond the smallest copy use that copy. With the reduced level at 2 and five
        // copies, level 9 takes index 4, which is level 6, and extra is 2^3 = 8 of its pixels for
        // each pixel of level 9.
        const std::size_t index = std::min<std::size_t>(static_cast<std::size_t>(level - FReducedLevel),
                                                        FReduced.size() - 1);
        const QImage& image = FReduced[index];
        // A level past the last halving is drawn smaller still.
        const double extra = std::ldexp(1.0, level - FReducedLevel - static_cast<int>(index));
        const QRectF from(wanted.left() * extra, wanted.top() * extra, wanted.width() * extra,
                          wanted.height() * extra);
        // When the scales match, whole pixels are copied with no resampling.
        if (ratio == 1.0 && extra == 1.0)
            painter.drawImage(area.topLeft(), image, area);
        else
            painter.drawImage(QRectF(area), image, from);
    } else if (level < FReducedLevel) {
        const int side = FLimits.BlockSide;
        const QSize levelSize = LevelSize(level);
        // The block range is half open and limited to the level. With a side of 256, a wanted span
        // from 300 to 700 gives columns 1 and 2, the end being 3.
        const int firstColumn = std::max(0, static_cast<int>(std::floor(wanted.left() / side)));
        const int firstRow = std::max(0, static_cast<int>(std::floor(wanted.top() / side)));
        const int endColumn = std::min(static_cast<int>(std::ceil(wanted.right() / side)),
                                       (levelSize.width() + side - 1) / side);
        const int endRow = std::min(static_cast<int>(std::ceil(wanted.bottom() / side)),
                                    (levelSize.height() + side - 1) / side);
        for (int row = firstRow; row < endRow; ++row) {
            for (int column = firstColumn; column < endColumn; ++column) {
                // The block is read only when the cache lacks it. The level is part of the key,
                // since the same column and row cover a different part of the picture at each
                // level. The reference is used up before the next Get, which may make room by
                // dropping blocks.
                const QImage& block = FCache.Get({level, column, row}, [&] { return ReadBlock(level, column, row); });
                if (ratio == 1.0)
                    painter.drawImage(QPoint(column * side, row * side), block);
                else
                    painter.drawImage(QRectF(column * side * ratio, row * side * ratio, block.width() * ratio,
                                             block.height() * ratio),
                                      block, QRectF(block.rect()));
            }
        }
    } else {
        painter.fillRect(area, Qt::black);  // no reduced copy was built
    }
}

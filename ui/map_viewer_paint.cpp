// The map viewer's painting: the map as the zoom shows it and its overlays.
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "maps/map_reader.h"
#include "ui/map_viewer.h"
#include "ui/picker.h"

const QColor TMapViewer::kOutsideColour(64, 64, 64);

namespace {

// Formats of tiles past the opening pass's table are looked up only for tiles
// shown this large, so that a view needs few look-ups.
constexpr double kLookedTileSide = 8;
// Damaged tiles shown smaller than this are framed a run at a time.
constexpr double kFramedTileSide = 4;
const QColor kJpegShade(255, 150, 0, 80);
const QColor kPngShade(0, 110, 255, 80);
const QColor kGridColour(255, 255, 255, 150);
const QColor kDamageColour(255, 0, 0);


// A title readable on any map: its letters over a pale box.
void DrawPlace(QPainter& painter, QPoint centre, const QString& title, const QColor& colour)
{
    DrawMarkCross(painter, centre, colour);
    const int x = centre.x();
    const int y = centre.y();
    if (title.isEmpty())
        return;
    const QFontMetrics metrics(painter.font());
    const QRect text(x + kMarkArm + 2, y + kMarkArm, metrics.horizontalAdvance(title) + 4, metrics.height());
    painter.fillRect(text, QColor(255, 255, 255, 190));
    painter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, title);
}

}  // namespace

void TMapViewImage::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QPoint origin = FViewer.ScrollBox->Origin();
    const QRect map(-origin, FViewer.View->Zoom().Shown());
    for (const QRect& outside : event->region() - QRegion(map))
        painter.fillRect(outside, TMapViewer::kOutsideColour);
    if (!FViewer.Picture())
        return;
    painter.translate(-origin);
    try {
        FViewer.Paint(painter, event->region().translated(origin));
    } catch (const std::exception& e) {
        painter.fillRect(event->rect().translated(origin), Qt::black);
        emit Failed(QString::fromStdString(e.what()));
    }
}

void TMapViewer::PaintOverlays(QPainter& painter, const QRect& exposed) const
{
    const TMapReader& map = *FMap;
    const TPickerZoom& zoom = View->Zoom();
    const int overlays = FOverlays;
    const double tw = map.TileWidth() * zoom.Scale();
    const double th = map.TileHeight() * zoom.Scale();
    const int firstColumn = std::clamp(static_cast<int>(std::floor(exposed.left() / tw)), 0, map.Columns() - 1);
    const int lastColumn = std::clamp(static_cast<int>(std::floor(exposed.right() / tw)), 0, map.Columns() - 1);
    const int firstRow = std::clamp(static_cast<int>(std::floor(exposed.top() / th)), 0, map.Rows() - 1);
    const int lastRow = std::clamp(static_cast<int>(std::floor(exposed.bottom() / th)), 0, map.Rows() - 1);
    // Whole shown pixels, so that neighbours meet without gaps or overlaps.
    auto tileRect = [tw, th](int column, int row) {
        const int left = static_cast<int>(std::lround(column * tw));
        const int top = static_cast<int>(std::lround(row * th));
        return QRect(QPoint(left, top), QPoint(static_cast<int>(std::lround((column + 1) * tw)) - 1,
                                               static_cast<int>(std::lround((row + 1) * th)) - 1));
    };
    // Tiles smaller than a shown pixel are not shaded one by one: a view
    // would take as many as the map has.
    const bool tilesShown = tw >= 1 && th >= 1;
    if ((overlays & kOverlayFormats) && tilesShown) {
        const bool lookUp = tw >= kLookedTileSide && th >= kLookedTileSide;
        for (int column = firstColumn; column <= lastColumn; ++column)
            for (int row = firstRow; row <= lastRow; ++row) {
                const int tile = map.TileAt(column, row);
                if (!lookUp && tile >= TMapTileRecord::kKeptTiles)
                    continue;
                const uint8_t kind = FRecord.Kind(map, tile);
                if (kind != TMapTileSummary::Unreadable)
                    painter.fillRect(tileRect(column, row), kind == TMapTileSummary::Png ? kPngShade : kJpegShade);
            }
    }
    // Lines closer than this would hide the map.
    if ((overlays & kOverlayGrid) && tw >= 4 && th >= 4) {
        painter.setPen(QPen(kGridColour, 1));
        for (int column = firstColumn; column <= lastColumn + 1; ++column) {
            const int x = static_cast<int>(std::lround(column * tw));
            painter.drawLine(x, exposed.top(), x, exposed.bottom());
        }
        for (int row = firstRow; row <= lastRow + 1; ++row) {
            const int y = static_cast<int>(std::lround(row * th));
            painter.drawLine(exposed.left(), y, exposed.right(), y);
        }
        const QFontMetrics metrics(painter.font());
        if (tw >= metrics.horizontalAdvance(QString::number(map.TileCount() - 1)) + 8 && th >= metrics.height() + 4) {
            for (int column = firstColumn; column <= lastColumn; ++column)
                for (int row = firstRow; row <= lastRow; ++row) {
                    const QString number = QString::number(map.TileAt(column, row));
                    const QRect cell = tileRect(column, row);
                    const QRect box(cell.left() + 2, cell.top() + 2, metrics.horizontalAdvance(number) + 4,
                                    metrics.height());
                    painter.fillRect(box, QColor(0, 0, 0, 150));
                    painter.setPen(Qt::white);
                    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, number);
                }
        }
    }
    // Damaged tiles are framed whatever the overlays: they must not pass unseen.
    QPen damagePen(kDamageColour, 2);
    damagePen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(damagePen);
    painter.setBrush(Qt::NoBrush);
    const bool each = tw >= kFramedTileSide && th >= kFramedTileSide;
    FRecord.ForDamaged(map.TileAt(firstColumn, firstRow), map.TileAt(lastColumn, lastRow), [&](int first, int end) {
        // A run goes down a column, then on at the top of the next.
        const int rows = map.Rows();
        const int runFirst = first / rows, runLast = (end - 1) / rows;
        int column = std::max(firstColumn, runFirst);
        int lastInView = std::min(lastColumn, runLast);
        auto segment = [&](int c) {
            const int top = std::max(firstRow, c == runFirst ? first % rows : 0);
            const int bottom = std::min(lastRow, c == runLast ? (end - 1) % rows : rows - 1);
            if (each) {
                for (int row = top; row <= bottom; ++row)
                    painter.drawRect(tileRect(c, row).adjusted(1, 1, -1, -1));
            } else if (top <= bottom) {
                painter.drawRect(tileRect(c, top).united(tileRect(c, bottom)));
            }
        };
        if (each || runFirst == runLast) {
            for (; column <= lastInView; ++column)
                segment(column);
            return;
        }
        // Tiles too small to frame one by one: the columns the run fills are
        // one rectangle, however many there are.
        if (column == runFirst && first % rows != 0)
            segment(column++);
        if (lastInView == runLast && (end - 1) % rows != rows - 1)
            segment(lastInView--);
        if (column <= lastInView)
            painter.drawRect(tileRect(column, firstRow).united(tileRect(lastInView, lastRow)));
    });
    if (overlays & kOverlayPlaces) {
        const QFontMetrics metrics(painter.font());
        const QRect reach = exposed.adjusted(-1000, -metrics.height() - kMarkArm - kMarkPen, kMarkArm + kMarkPen,
                                             kMarkArm + kMarkPen);
        for (const TMapViewPlace& place : FPlaces) {
            const QPoint centre = zoom.ShownAt(place.X, place.Y);
            if (reach.contains(centre))
                DrawPlace(painter, centre, place.Title, place.Waymark ? TForm2::kWaymarkColour : TForm2::kPointColour);
        }
    }
}

void TMapViewer::Paint(QPainter& painter, const QRegion& area) const
{
    for (const QRect& exposed : area)
        FPicture->Draw(painter, exposed, View->Zoom());
    painter.save();
    painter.setClipRegion(area);
    PaintOverlays(painter, area.boundingRect());
    painter.restore();
}

QImage TMapViewer::Render(const QRect& area) const
{
    QImage image(area.size(), QImage::Format_RGB32);
    image.fill(kOutsideColour);
    if (!FReady)
        return image;
    QPainter painter(&image);
    painter.setFont(Image->font());
    painter.translate(-area.topLeft());
    Paint(painter, QRegion(area & QRect(QPoint(0, 0), View->Zoom().Shown())));
    return image;
}

/*
 * Reads a map once on a worker thread, then shows it as one zoomable picture with a summary line,
 * a damage line and a status line. Open builds the reader, the places and the picture and starts
 * the worker, which counts the formats and fills the reduced copy. Its progress and its end come
 * back as queued signals, so the slots that touch widgets run on the window's thread. The worker's
 * counts are read for display once FReady is set, after the join. StopReading has to come before
 * the map or the picture is replaced or freed.
 */
#include "ui/map_viewer.h"

#include <QCheckBox>
#include <QSettings>
#include <QCloseEvent>
#include <QCursor>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

#include "generation/tile_source.h"
#include "maps/map_reader.h"
#include "pictures/reduced_reader.h"
#include "ui/dialogs.h"
#include "ui/fonts.h"
#include "ui/picker.h"

namespace {

// Decoded tiles the map reader keeps for the fine views.
constexpr uint64_t kTileCacheBytes = uint64_t{32} << 20;
// Rows the reading pass decodes at once (one tile row of the benchmark map).
constexpr uint64_t kRowBandBytes = uint64_t{16} << 20;
// The image widget gets its font in this size for tile numbers and titles, and Render takes that
// widget's font, so a rendered picture matches the window.
constexpr int kLabelPixels = 12;
// Damaged tiles named in the line; the rest are counted.
constexpr std::size_t kNamedDamage = 10;
// The view pages over the map shown (its widget is the viewport's size), so
// the shown map's sides are limited only by int coordinates: enlarging stops
// well before them.
constexpr int64_t kLargestShown = int64_t{1} << 30;
// Characters of the caption in the summary line and in its tooltip, and of a
// place's title on the map.
constexpr int kCaptionShown = 60;
constexpr int kCaptionTip = 1000;
constexpr int kTitleShown = 80;
const QString kGridKey = QStringLiteral("viewer/grid");
const QString kFormatsKey = QStringLiteral("viewer/formats");
const QString kPlacesKey = QStringLiteral("viewer/places");

TZoomedPictureLimits ViewerLimits()
{
    TZoomedPictureLimits limits;
    // This comes on top of kTileCacheBytes, which goes to the map reader: the two budgets add up
    // to 64 MB.
    limits.CacheBytes = std::size_t{32} << 20;
    // 2048 pixels a side (12 MB) serves fit in any window up to 2048 wide.
    limits.ReducedSide = 2048;
    limits.BandBytes = std::size_t{8} << 20;
    return limits;
}

// The map as a picture read by rectangle, for the fine views.
class TMapPictureSource final : public TTileSource {
public:
    explicit TMapPictureSource(std::shared_ptr<const TMapReader> map) : FMap(std::move(map)) {}
    int Width() const override { return FMap->Width(); }
    int Height() const override { return FMap->Height(); }
    void ReadRect(int left, int top, int width, int height, uint8_t* out, std::size_t stride) const override
    {
        FMap->ReadRect(left, top, width, height, out, stride);
    }

private:
    // Shared with the viewer, so the reader lives as long as a picture still draws from it, even
    // after the viewer's FMap is reset.
    std::shared_ptr<const TMapReader> FMap;
};

// The text cut to `count` characters and "…", a surrogate pair kept whole.
QString Cut(const QString& text, int count)
{
    // A text of exactly `count` characters stays whole; a longer one becomes `count` characters
    // plus the ellipsis, so 61 characters cut at 60 give 61 again. `count` must be at least 1.
    if (text.size() <= count)
        return text;
    // The last character kept would be the first half of a pair whose second half is cut off, so
    // one fewer is kept: 59 and the ellipsis for a count of 60.
    if (text.at(count - 1).isHighSurrogate())
        --count;
    return text.left(count) + QChar(0x2026);
}

QCheckBox* NewToggle(const QString& text, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    // A click on a box must not take the keyboard from the viewer, whose keyPressEvent handles the
    // zoom keys and Escape.
    box->setFocusPolicy(Qt::TabFocus);
    return box;
}

QLabel* NewLine(QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Captions and fault texts come from the map's files, so markup in them is shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Cut at the window's width rather than widening it.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

}  // namespace

TMapViewImage::TMapViewImage(TMapViewer& viewer) : FViewer(viewer)
{
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, moves arrive only while a button is held and the status line would not
    // follow the pointer.
    setMouseTracking(true);
    setFont(WindowFontPixels(kLabelPixels));
    // Qt does not clear the widget before painting, so paintEvent has to cover every exposed pixel
    // itself, the grey round the map included.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TMapViewImage::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    FDragging = true;
    FDragFrom = event->globalPosition().toPoint();
    setCursor(Qt::ClosedHandCursor);
}

void TMapViewImage::mouseMoveEvent(QMouseEvent* event)
{
    if (FDragging) {
        const QPoint now = event->globalPosition().toPoint();
        // Each move sends just the step since the last one: a pointer going from 100 to 104 to 109
        // sends 4 and then 5.
        const QPoint delta = now - FDragFrom;
        FDragFrom = now;
        if (!delta.isNull())
            emit Dragged(delta);
    }
    // Sent after Dragged, so that the handler adds the scroll origin as the pan has left it.
    emit PointerMoved(mapFromGlobal(event->globalPosition().toPoint()));
}

void TMapViewImage::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    FDragging = false;
    setCursor(Qt::CrossCursor);
}

void TMapViewImage::leaveEvent(QEvent*)
{
    emit PointerLeft();
}

TMapViewer::TMapViewer(TDialogs& dialogs, QWidget* parent) : QWidget(parent, Qt::Window), FDialogs(dialogs)
{
    setObjectName(QStringLiteral("MapViewer"));
    setWindowTitle(QStringLiteral("Map viewer"));
    setFont(WindowFont());
    setFocusPolicy(Qt::StrongFocus);

    View = new TPictureView(this);
    FitButton = View->FitButton;
    OneButton = View->OneButton;
    OutButton = View->OutButton;
    InButton = View->InButton;
    ScrollBox = View->ScrollBox;
    StatusLabel = View->StatusLine;
    GridBox = NewToggle(QStringLiteral("Tile &grid"), this);
    FormatsBox = NewToggle(QStringLiteral("P&NG / JPEG"), this);
    auto* legend = new QLabel(this);
    legend->setTextFormat(Qt::RichText);
    // QColor::name gives "#8cbeff" for the first colour; mid(1) drops the "#", which the style
    // text already has.
    legend->setText(QStringLiteral("<span style=\"background:#%1\">&nbsp;PNG&nbsp;</span> "
                                   "<span style=\"background:#%2\">&nbsp;JPEG&nbsp;</span>")
                        .arg(QColor(140, 190, 255).name().mid(1), QColor(255, 200, 120).name().mid(1)));
    PlacesBox = NewToggle(QStringLiteral("&Places"), this);
    // The list's type is spelled out because the tools are of different classes and a bare brace
    // list would not deduce one.
    for (QWidget* tool : std::initializer_list<QWidget*>{GridBox, FormatsBox, legend, PlacesBox})
        View->AddTool(tool);

    QPalette colours = ScrollBox->viewport()->palette();
    colours.setColor(QPalette::Window, kOutsideColour);
    ScrollBox->viewport()->setPalette(colours);
    Image = new TMapViewImage(*this);
    View->SetContent(Image, true);
    View->SetStatusTail([this](std::optional<QPoint> pixel) { return pixel ? TileText(*pixel) : QString(); });

    InfoLabel = NewLine(this);
    DamageLabel = NewLine(this);
    QPalette red = DamageLabel->palette();
    red.setColor(QPalette::WindowText, QColor(200, 0, 0));
    DamageLabel->setPalette(red);
    DamageLabel->hide();
    for (QLabel* line : {InfoLabel, DamageLabel}) {
        line->setContentsMargins(6, 0, 6, 0);
        View->AddLine(line);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->addWidget(View);

    // The map's own colours first: grid and formats are shown on demand, and
    // the switches are kept between starts.
    {
        const QSettings settings;
        // With nothing stored yet this gives 0 | 0 | 4, the places alone.
        FOverlays = (settings.value(kGridKey, false).toBool() ? kOverlayGrid : 0) |
                    (settings.value(kFormatsKey, false).toBool() ? kOverlayFormats : 0) |
                    (settings.value(kPlacesKey, true).toBool() ? kOverlayPlaces : 0);
        // Needs the three boxes and Image, so it comes after they are made. The boxes are not
        // connected yet, and nothing is written back to the settings.
        SetOverlays(FOverlays);
    }
    // One handler for the three boxes: it reads them all rather than the one that changed. Only a
    // switch turned in the window is stored, as SetOverlays blocks the boxes' signals.
    auto toggled = [this] {
        SetOverlays((GridBox->isChecked() ? kOverlayGrid : 0) | (FormatsBox->isChecked() ? kOverlayFormats : 0) |
                    (PlacesBox->isChecked() ? kOverlayPlaces : 0));
        QSettings settings;
        settings.setValue(kGridKey, GridBox->isChecked());
        settings.setValue(kFormatsKey, FormatsBox->isChecked());
        settings.setValue(kPlacesKey, PlacesBox->isChecked());
    };
    for (QCheckBox* box : {GridBox, FormatsBox, PlacesBox})
        connect(box, &QCheckBox::toggled, this, toggled);
    connect(Image, &TMapViewImage::PointerMoved, this, [this](QPoint at) {
        // From the widget to the map as shown: a pointer at (10, 5) with the origin at (300, 200)
        // is at (310, 205). During a drag it may lie outside the map, and then the status line
        // gets no pixel.
        const QPoint shown = at + ScrollBox->Origin();
        View->SetPointer(QRect(QPoint(0, 0), Zoom().Shown()).contains(shown)
                             ? std::optional<QPoint>(Zoom().PictureAt(QPointF(shown)))
                             : std::nullopt);
    });
    connect(Image, &TMapViewImage::PointerLeft, this, [this] { View->SetPointer(std::nullopt); });
    connect(Image, &TMapViewImage::Dragged, View, &TPictureView::Pan);
    // Failed is emitted inside paintEvent. Queued, the error box and the closing of the window
    // wait until painting is over.
    connect(Image, &TMapViewImage::Failed, this, &TMapViewer::PictureFailed, Qt::QueuedConnection);
    connect(this, &TMapViewer::ReadProgress, this, &TMapViewer::OnProgress, Qt::QueuedConnection);
    connect(this, &TMapViewer::ReadFinished, this, &TMapViewer::OnFinished, Qt::QueuedConnection);

    resize(1000, 720);
}

TMapViewer::~TMapViewer()
{
    // The worker uses this object's members, and destroying a std::thread that is still joinable
    // ends the program.
    StopReading();
}

// Asks the worker to stop and waits for it. The worker looks at the flag after each tile of the
// index pass and at each progress call of the picture pass, so the wait lasts until the next of
// these. With no worker running it just sets the flag, which Open clears before starting a new
// one.
void TMapViewer::StopReading()
{
    FCancel = true;
    if (FWorker.joinable())
        FWorker.join();
}

void TMapViewer::Open(const QString& path, const std::string& codePage)
{
    // First of all, since the worker writes to the counts, the record and the picture that are
    // cleared below.
    StopReading();
    FReady = false;
    FCancel = false;
    FPicture.reset();
    // The old map goes before the new one is opened. If the reader's constructor throws, the
    // viewer is left empty rather than showing the old map under a new path.
    FMap.reset();
    FPlaces.clear();
    FTiles = {};
    FRecord.Reset(0);
    // Otherwise a tile with the same number in the new map would be described by the old map's
    // text.
    FInfoTile = -1;
    Image->update();

    FMap = std::make_shared<TMapReader>(path.toStdString(), codePage, kTileCacheBytes);
    // Sized before the damage observer is set and the worker starts, since both write to the
    // record.
    FRecord.Reset(FMap->TileCount());
    // Every damaged tile read, by the opening pass or a view, is framed.
    FMap->SetDamageObserver([this](int tile) { FRecord.AddDamaged(tile); });
    setWindowTitle(QStringLiteral("%1 — map viewer").arg(QFileInfo(path).fileName()));
    // A list that cannot be read costs its places, not the map.
    for (const bool waymarks : {true, false}) {
        // Each list has its own try, so bad waymarks do not cost the points. A list is read whole
        // before its first place is added, so a failed read adds none.
        try {
            const TMapList list = waymarks ? FMap->Waymarks() : FMap->Points();
            for (const TMapPlace& place : list.Places)
                FPlaces.push_back({Cut(QString::fromStdString(place.Title), kTitleShown), place.X, place.Y, waymarks});
        } catch (const std::exception& e) {
            FDialogs.ShowError(this, QString::fromStdString(e.what()));
        }
    }
    FPicture = std::make_unique<TZoomedPicture>(std::make_unique<TMapPictureSource>(FMap), ViewerLimits());
    View->SetPicture(QSize());  // nothing to show until the map is read
    ShowInfo();
    ShowDamage();

    // Made before the worker starts, as OnProgress ignores reports while there is no box.
    FProgress = FDialogs.StartProgress(this, QStringLiteral("Reading %1").arg(QFileInfo(path).fileName()));
    // Last, because the worker uses the map, the picture and the record without a lock of its own
    // and expects them in place.
    FWorker = std::thread([this] { ReadMap(); });
}

// Two passes on the worker thread: the index for formats and bytes, then the pictures for the
// reduced copy. No exception may leave a thread's function, so failures are turned into text and
// sent with ReadFinished.
void TMapViewer::ReadMap()
{
    QString failure;
    bool cancelled = false;
    try {
        using TClock = std::chrono::steady_clock;
        auto last = TClock::now();
        constexpr int kTotal = 1000;  // the index pass counts a tenth, the pictures the rest
        // Sends at most ten signals a second, or a map of millions of tiles would flood the
        // window's event queue.
        auto report = [&](int64_t done) {
            const auto now = TClock::now();
            if (now - last >= std::chrono::milliseconds(100)) {
                last = now;
                emit ReadProgress(static_cast<int>(done), kTotal);
            }
        };
        const int tiles = FMap->TileCount();
        for (int tile = 0; tile < tiles && !cancelled; ++tile) {
            const TMapTileInfo info = FMap->TileInfo(tile);
            if (!info.Found) {
                ++FTiles.UnreadableTiles;
            } else if (info.Format == TTileFormat::PNG) {
                FRecord.SetKind(tile, TMapTileSummary::Png);
                ++FTiles.PngTiles;
            } else {
                // Any tile found that is not PNG counts as JPEG.
                FRecord.SetKind(tile, TMapTileSummary::Jpeg);
                ++FTiles.JpegTiles;
            }
            FTiles.Bytes += info.Bytes;
            // In 64 bits, as tile * 100 passes the int range after some 21 million tiles. Tile
            // 30,000,000 of 60,000,000 reports 50 of 1000.
            report(int64_t{tile} * 100 / tiles);
            cancelled = FCancel;
        }
        if (!cancelled) {
            // hardware_concurrency may return 0 when the number is unknown.
            const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
            // The reduced copy from tiles decoded small where they can be.
            const int factor = 1 << FPicture->ReducedLevel();
            // The reduction is split in two. With a level of 3 the factor is 8; if the tiles can
            // be decoded at a scale of 4, ReduceRows has only 8 / 4 = 2 left to do. The scale must
            // divide the factor, or the rows would come out in the wrong size.
            const int scale = MapTileScale(*FMap, factor);
            const std::unique_ptr<TPictureReader> rows =
                ReduceRows(OpenMapRows(FMap, threads, kRowBandBytes, {}, scale), factor / scale);
            // The callback's false stops the pass, and TakeReduced then returns false, which is
            // taken as cancelled.
            cancelled = !FPicture->TakeReduced(*rows, [&](int done, int total) {
                // Goes on from the index pass's 100: row 512 of 2048 reports 100 + 225 = 325. The
                // lower bound of 1 avoids a division by zero.
                report(100 + int64_t{done} * 900 / std::max(1, total));
                return !FCancel;
            });
        }
    } catch (const std::bad_alloc&) {
        failure = QStringLiteral("Out of memory while reading the map \"%1\"")
                      .arg(QString::fromStdString(FMap->Path()));
    } catch (const std::exception& e) {
        failure = QString::fromStdString(e.what());
    }
    // Sent after success, cancelling and failure alike, as OnFinished is what joins the thread and
    // removes the box.
    emit ReadFinished(failure, cancelled);
}

void TMapViewer::OnProgress(int done, int total)
{
    // The box may run the window's events, and with them this again.
    if (FInStep || !FProgress)
        return;
    FInStep = true;
    // False means the user cancelled. That only sets the flag; the window closes when the worker's
    // ReadFinished arrives.
    const bool goOn = FProgress->Step(done, total);
    FInStep = false;
    if (!goOn)
        FCancel = true;
    // The end of reading came while Step was running events and was put aside; with Step returned,
    // the box can be destroyed.
    if (FFinishPending) {
        FFinishPending = false;
        OnFinished(FPendingFailure, FPendingCancelled);
    }
}

void TMapViewer::OnFinished(const QString& failure, bool cancelled)
{
    // Resetting FProgress here would destroy the box while its own Step is still on the call
    // stack, so the result is kept for OnProgress to deliver.
    if (FInStep) {
        FFinishPending = true;
        FPendingFailure = failure;
        FPendingCancelled = cancelled;
        return;
    }
    // The signal is the worker's last act, so this wait is short. After the join all it wrote is
    // visible to this thread.
    if (FWorker.joinable())
        FWorker.join();
    FProgress.reset();
    if (!failure.isEmpty()) {
        FDialogs.ShowError(this, failure);
        close();
        return;
    }
    if (cancelled) {
        close();
        return;
    }
    FReady = true;
    ShowInfo();
    ShowDamage();
    int finest = TPickerZoom::kFinestStep;
    // Kept in 64 bits so that the shift below cannot overflow. A side of 400,000,000 at step -2
    // gives 1,600,000,000, past the limit of 1,073,741,824; step -1 gives 800,000,000 and fits.
    // Step 0 is accepted without a test.
    const int64_t side = std::max(FMap->Width(), FMap->Height());
    while (finest < 0 && (side << -finest) > kLargestShown)
        ++finest;
    // After FReady is set, because Picture() returns null until then and paintEvent would draw no
    // map.
    View->SetPicture(FPicture->Size(), finest);
}

void TMapViewer::ShowDamage()
{
    if (!FMap) {
        DamageLabel->hide();
        return;
    }
    const TMapDamageReport damage = FMap->Damage();
    if (damage.Count == 0) {
        DamageLabel->hide();
        return;
    }
    QStringList named;
    QStringList reasons;
    for (std::size_t i = 0; i < damage.First.size() && i < kNamedDamage; ++i) {
        named << QString::number(damage.First[i].Tile);
        reasons << QStringLiteral("tile %1: %2").arg(damage.First[i].Tile).arg(QString::fromStdString(damage.First[i].Reason));
    }
    // Count is the full number while First lists some of them: with 12 damaged tiles and ten
    // named, the dots stand for the other two.
    if (damage.Count > static_cast<uint64_t>(named.size()))
        named << QStringLiteral("...");
    DamageLabel->setText(QStringLiteral("Damaged tiles: %1 (%2)").arg(damage.Count).arg(named.join(QStringLiteral(", "))));
    if (FRecord.DamageOverflow())
        reasons << QStringLiteral("(damaged tiles lie too scattered to frame each one; verify names them all)");
    DamageLabel->setToolTip(reasons.join(QLatin1Char('\n')));
    DamageLabel->show();
}

void TMapViewer::ShowInfo()
{
    if (!FMap) {
        InfoLabel->clear();
        return;
    }
    const TMapReader& map = *FMap;
    // A caption may be as long as a descriptor allows: shown cut.
    const QString caption = QString::fromStdString(map.Caption());
    QString text = QStringLiteral("%1 — %2 x %3 tiles of %4 x %5 (%6 x %7 pixels), store %8")
                       .arg(Cut(caption, kCaptionShown))
                       .arg(map.Columns())
                       .arg(map.Rows())
                       .arg(map.TileWidth())
                       .arg(map.TileHeight())
                       .arg(map.Width())
                       .arg(map.Height())
                       .arg(QString::fromStdString(map.Descriptor().StoreKind));
    // The counts belong to the worker until it is joined, so before that only the tile count from
    // the descriptor's side is shown.
    if (FReady) {
        text += QStringLiteral("; %1 tiles: %2 JPEG, %3 PNG").arg(map.TileCount()).arg(FTiles.JpegTiles).arg(FTiles.PngTiles);
        if (FTiles.UnreadableTiles > 0)
            text += QStringLiteral(", %1 not found").arg(FTiles.UnreadableTiles);
        text += QStringLiteral("; %1 bytes").arg(FTiles.Bytes);
    } else {
        text += QStringLiteral("; %1 tiles, reading...").arg(map.TileCount());
    }
    InfoLabel->setText(text);
    InfoLabel->setToolTip(Cut(caption, kCaptionTip));
}

void TMapViewer::SetOverlays(int overlays)
{
    FOverlays = overlays;
    // Without the blockers the first setChecked would run the toggled handler while the other
    // boxes still hold their old state, and that mixture would be applied and stored. They are
    // named so that they last to the end of the function.
    const QSignalBlocker a(GridBox), b(FormatsBox), c(PlacesBox);
    GridBox->setChecked(overlays & kOverlayGrid);
    FormatsBox->setChecked(overlays & kOverlayFormats);
    PlacesBox->setChecked(overlays & kOverlayPlaces);
    Image->update();
}

QString TMapViewer::PointerText(QPoint at) const
{
    if (!FReady || !QRect(QPoint(0, 0), Zoom().Shown()).contains(at))
        return QString();
    const QPoint pixel = Zoom().PictureAt(QPointF(at));
    return QStringLiteral("X %1, Y %2   %3").arg(pixel.x()).arg(pixel.y()).arg(TileText(pixel));
}

QString TMapViewer::TileText(QPoint pixel) const
{
    if (!FReady)
        return QString();
    const TMapReader& map = *FMap;
    // Whole division: pixel 700 with tiles 256 wide lies in column 2. The pixel must lie in the
    // map, which the callers check first.
    const int column = pixel.x() / map.TileWidth();
    const int row = pixel.y() / map.TileHeight();
    const int tile = map.TileAt(column, row);
    // The status line asks at each pointer move, so the index is consulted only when the tile
    // changes. The text, with its word on damage, is kept until another tile is asked for.
    if (tile != FInfoTile) {
        FInfoTile = tile;
        const TMapTileInfo info = map.TileInfo(tile);
        FInfoText = info.Found ? QStringLiteral("%1, %2 bytes")
                                     .arg(info.Format == TTileFormat::PNG ? QStringLiteral("PNG") : QStringLiteral("JPEG"))
                                     .arg(info.Bytes)
                               : QStringLiteral("not found: %1").arg(QString::fromStdString(info.Fault));
        if (FRecord.IsDamaged(tile))
            FInfoText += QStringLiteral(", damaged");
    }
    return QStringLiteral("tile %1 (column %2, row %3): %4")
        .arg(tile)
        .arg(column)
        .arg(row)
        .arg(FInfoText);
}

void TMapViewer::keyPressEvent(QKeyEvent* event)
{
    // The view has first call on a key; what neither it nor Escape uses goes on to QWidget, which
    // leaves it for the parent.
    if (View->HandleKey(event->key(), event->modifiers()))
        event->accept();
    else if (event->key() == Qt::Key_Escape)
        close();
    else
        QWidget::keyPressEvent(event);
}

void TMapViewer::showEvent(QShowEvent* event)
{
    FitWindowToScreen(*this);
    QWidget::showEvent(event);
}

void TMapViewer::closeEvent(QCloseEvent* event)
{
    // Closing need not destroy the window, so the reading is stopped here as well as in the
    // destructor.
    StopReading();
    QWidget::closeEvent(event);
}

void TMapViewer::PictureFailed(const QString& message)
{
    // Each repaint of a bad area reports again, even while the error box is open, so only the
    // first report is shown. One still queued when the window has been closed is dropped.
    if (FFailed || !isVisible())
        return;
    FFailed = true;
    FDialogs.ShowError(this, message);
    close();
}

TMapViewer* ShowMapViewer(TDialogs& dialogs, const QString& path, const std::string& codePage, QWidget* parent)
{
    auto* viewer = new TMapViewer(dialogs, parent);
    // The viewer deletes itself when closed, also after a failed or cancelled read, so the pointer
    // returned is good only until then.
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    try {
        viewer->Open(path, codePage);
    } catch (const std::exception& e) {
        // Removed before the error box opens, which therefore belongs to the parent. The window is
        // shown only after Open succeeds, so a map that cannot be opened never flashes one.
        delete viewer;
        dialogs.ShowError(parent, QString::fromStdString(e.what()));
        return nullptr;
    }
    viewer->show();
    return viewer;
}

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
constexpr int kArrowStep = 100;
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
// Formats of tiles past the opening pass's table are looked up only for tiles
// shown this large, so that a view needs few look-ups.
constexpr double kLookedTileSide = 8;
// Damaged tiles shown smaller than this are framed a run at a time.
constexpr double kFramedTileSide = 4;
const QColor kOutsideColour(64, 64, 64);

const QColor kJpegShade(255, 150, 0, 80);
const QColor kPngShade(0, 110, 255, 80);
const QColor kGridColour(255, 255, 255, 150);
const QColor kWaymarkColour(255, 0, 0);
const QString kGridKey = QStringLiteral("viewer/grid");
const QString kFormatsKey = QStringLiteral("viewer/formats");
const QString kPlacesKey = QStringLiteral("viewer/places");
const QColor kPointColour(0, 70, 255);
const QColor kDamageColour(255, 0, 0);

TZoomedPictureLimits ViewerLimits()
{
    TZoomedPictureLimits limits;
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
    std::shared_ptr<const TMapReader> FMap;
};

// The text cut to `count` characters and "…", a surrogate pair kept whole.
QString Cut(const QString& text, int count)
{
    if (text.size() <= count)
        return text;
    if (text.at(count - 1).isHighSurrogate())
        --count;
    return text.left(count) + QChar(0x2026);
}

QPushButton* NewToolButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    // Reached with Tab, not taken by a click: the keys the button does not
    // use (+, F, the arrows) go on to the window, which zooms and scrolls.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

QCheckBox* NewToggle(const QString& text, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setFocusPolicy(Qt::TabFocus);
    return box;
}

QLabel* NewLine(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Cut at the window's width rather than widening it.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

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

TMapViewImage::TMapViewImage(TMapViewer& viewer) : FViewer(viewer)
{
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setFont(WindowFontPixels(kLabelPixels));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TMapViewImage::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QPoint origin = FViewer.ScrollBox->Origin();
    const QRect map = FViewer.FReady ? QRect(-origin, FViewer.FZoom.Shown()) : QRect();
    for (const QRect& outside : event->region() - QRegion(map))
        painter.fillRect(outside, kOutsideColour);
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
        const QPoint delta = now - FDragFrom;
        FDragFrom = now;
        if (!delta.isNull())
            emit Dragged(delta);
    }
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

    FitButton = NewToolButton(QStringLiteral("Fit"), this);
    OneButton = NewToolButton(QStringLiteral("1:1"), this);
    OutButton = NewToolButton(QStringLiteral("−"), this);
    InButton = NewToolButton(QStringLiteral("+"), this);
    for (QPushButton* button : {OneButton, OutButton, InButton})
        button->setFixedWidth(std::max(32, button->fontMetrics().horizontalAdvance(button->text()) + 16));
    ZoomLabel = new QLabel(this);
    ZoomLabel->setMinimumWidth(ZoomLabel->fontMetrics().horizontalAdvance(QStringLiteral("fit (1:999.9)")) + 8);
    GridBox = NewToggle(QStringLiteral("Tile grid"), this);
    FormatsBox = NewToggle(QStringLiteral("PNG / JPEG"), this);
    auto* legend = new QLabel(this);
    legend->setTextFormat(Qt::RichText);
    legend->setText(QStringLiteral("<span style=\"background:#%1\">&nbsp;PNG&nbsp;</span> "
                                   "<span style=\"background:#%2\">&nbsp;JPEG&nbsp;</span>")
                        .arg(QColor(140, 190, 255).name().mid(1), QColor(255, 200, 120).name().mid(1)));
    PlacesBox = NewToggle(QStringLiteral("Places"), this);

    auto* tools = new QHBoxLayout;
    tools->setContentsMargins(6, 4, 6, 2);
    for (QWidget* w : std::initializer_list<QWidget*>{FitButton, OneButton, OutButton, InButton, ZoomLabel})
        tools->addWidget(w);
    tools->addStretch(1);
    for (QWidget* w : std::initializer_list<QWidget*>{GridBox, FormatsBox, legend, PlacesBox})
        tools->addWidget(w);

    ScrollBox = new TPickerScrollBox(this);
    QPalette colours = ScrollBox->viewport()->palette();
    colours.setColor(QPalette::Window, QColor(64, 64, 64));
    ScrollBox->viewport()->setPalette(colours);
    Image = new TMapViewImage(*this);
    ScrollBox->SetChild(Image);
    ScrollBox->SetPagedContent(QSize(0, 0));

    InfoLabel = NewLine(this);
    DamageLabel = NewLine(this);
    QPalette red = DamageLabel->palette();
    red.setColor(QPalette::WindowText, QColor(200, 0, 0));
    DamageLabel->setPalette(red);
    DamageLabel->hide();
    StatusLabel = NewLine(this);
    StatusLabel->setMinimumHeight(StatusLabel->fontMetrics().height());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(2);
    layout->addLayout(tools);
    layout->addWidget(ScrollBox, 1);
    for (QLabel* line : {InfoLabel, DamageLabel, StatusLabel}) {
        line->setContentsMargins(6, 0, 6, 0);
        layout->addWidget(line);
    }

    // The map's own colours first: grid and formats are shown on demand, and
    // the switches are kept between starts.
    {
        const QSettings settings;
        FOverlays = (settings.value(kGridKey, false).toBool() ? kOverlayGrid : 0) |
                    (settings.value(kFormatsKey, false).toBool() ? kOverlayFormats : 0) |
                    (settings.value(kPlacesKey, true).toBool() ? kOverlayPlaces : 0);
        SetOverlays(FOverlays);
    }
    for (QWidget* control : std::initializer_list<QWidget*>{FitButton, OneButton, OutButton, InButton, GridBox,
                                                            FormatsBox, PlacesBox})
        control->installEventFilter(this);
    connect(FitButton, &QPushButton::clicked, this, [this] { ZoomToFit(); });
    connect(OneButton, &QPushButton::clicked, this, [this] { ZoomToStep(0); });
    connect(OutButton, &QPushButton::clicked, this, [this] { ZoomBy(-1, ScrollBox->viewport()->rect().center()); });
    connect(InButton, &QPushButton::clicked, this, [this] { ZoomBy(1, ScrollBox->viewport()->rect().center()); });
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
    connect(ScrollBox, &TPickerScrollBox::ZoomRequested, this, &TMapViewer::ZoomBy);
    connect(ScrollBox, &TPickerScrollBox::Resized, this, [this] {
        FZoom.SetView(ScrollBox->maximumViewportSize());
        ShowZoom();
    });
    connect(Image, &TMapViewImage::PointerMoved, this,
            [this](QPoint at) { StatusLabel->setText(PointerText(at + ScrollBox->Origin())); });
    connect(Image, &TMapViewImage::PointerLeft, this, [this] { StatusLabel->clear(); });
    connect(Image, &TMapViewImage::Dragged, this, [this](QPoint delta) {
        QScrollBar* h = ScrollBox->horizontalScrollBar();
        QScrollBar* v = ScrollBox->verticalScrollBar();
        h->setValue(h->value() - delta.x());
        v->setValue(v->value() - delta.y());
    });
    connect(Image, &TMapViewImage::Failed, this, &TMapViewer::PictureFailed, Qt::QueuedConnection);
    connect(this, &TMapViewer::ReadProgress, this, &TMapViewer::OnProgress, Qt::QueuedConnection);
    connect(this, &TMapViewer::ReadFinished, this, &TMapViewer::OnFinished, Qt::QueuedConnection);

    resize(1000, 720);
    ShowZoom();
}

TMapViewer::~TMapViewer()
{
    StopReading();
}

void TMapViewer::StopReading()
{
    FCancel = true;
    if (FWorker.joinable())
        FWorker.join();
}

void TMapViewer::Open(const QString& path, const std::string& codePage)
{
    StopReading();
    FReady = false;
    FCancel = false;
    FPicture.reset();
    FMap.reset();
    FPlaces.clear();
    FTiles = {};
    FRecord.Reset(0);
    FInfoTile = -1;
    Image->update();

    FMap = std::make_shared<TMapReader>(path.toStdString(), codePage, kTileCacheBytes);
    FRecord.Reset(FMap->TileCount());
    // Every damaged tile read, by the opening pass or a view, is framed.
    FMap->SetDamageObserver([this](int tile) { FRecord.AddDamaged(tile); });
    setWindowTitle(QStringLiteral("%1 — map viewer").arg(QFileInfo(path).fileName()));
    // A list that cannot be read costs its places, not the map.
    for (const bool waymarks : {true, false}) {
        try {
            const TMapList list = waymarks ? FMap->Waymarks() : FMap->Points();
            for (const TMapPlace& place : list.Places)
                FPlaces.push_back({Cut(QString::fromStdString(place.Title), kTitleShown), place.X, place.Y, waymarks});
        } catch (const std::exception& e) {
            FDialogs.ShowError(this, QString::fromStdString(e.what()));
        }
    }
    FPicture = std::make_unique<TZoomedPicture>(std::make_unique<TMapPictureSource>(FMap), ViewerLimits());
    FZoom = TPickerZoom();
    FZoom.SetPicture(FPicture->Size());
    int finest = -2;
    const int64_t side = std::max(FMap->Width(), FMap->Height());
    while (finest < 0 && (side << -finest) > kLargestShown)
        ++finest;
    FZoom.SetFinestStep(finest);
    ShowInfo();
    ShowDamage();
    ShowZoom();

    FProgress = FDialogs.StartProgress(this, QStringLiteral("Reading %1").arg(QFileInfo(path).fileName()));
    FWorker = std::thread([this] { ReadMap(); });
}

void TMapViewer::ReadMap()
{
    QString failure;
    bool cancelled = false;
    try {
        using TClock = std::chrono::steady_clock;
        auto last = TClock::now();
        constexpr int kTotal = 1000;  // the index pass counts a tenth, the pictures the rest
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
                FRecord.SetKind(tile, TMapTileSummary::Jpeg);
                ++FTiles.JpegTiles;
            }
            FTiles.Bytes += info.Bytes;
            report(int64_t{tile} * 100 / tiles);
            cancelled = FCancel;
        }
        if (!cancelled) {
            const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
            // The reduced copy from tiles decoded small where they can be.
            const int factor = 1 << FPicture->ReducedLevel();
            const int scale = MapTileScale(*FMap, factor);
            const std::unique_ptr<TPictureReader> rows =
                ReduceRows(OpenMapRows(FMap, threads, kRowBandBytes, {}, scale), factor / scale);
            cancelled = !FPicture->TakeReduced(*rows, [&](int done, int total) {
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
    emit ReadFinished(failure, cancelled);
}

void TMapViewer::OnProgress(int done, int total)
{
    // The box may run the window's events, and with them this again.
    if (FInStep || !FProgress)
        return;
    FInStep = true;
    const bool goOn = FProgress->Step(done, total);
    FInStep = false;
    if (!goOn)
        FCancel = true;
    if (FFinishPending) {
        FFinishPending = false;
        OnFinished(FPendingFailure, FPendingCancelled);
    }
}

void TMapViewer::OnFinished(const QString& failure, bool cancelled)
{
    if (FInStep) {
        FFinishPending = true;
        FPendingFailure = failure;
        FPendingCancelled = cancelled;
        return;
    }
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
    layout()->activate();
    FZoom.SetView(ScrollBox->maximumViewportSize());
    ZoomToFit();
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
    const QSignalBlocker a(GridBox), b(FormatsBox), c(PlacesBox);
    GridBox->setChecked(overlays & kOverlayGrid);
    FormatsBox->setChecked(overlays & kOverlayFormats);
    PlacesBox->setChecked(overlays & kOverlayPlaces);
    Image->update();
}

QString TMapViewer::ZoomText() const
{
    if (!FReady)
        return QString();
    const int step = FZoom.Step();
    if (FZoom.AtFit()) {
        const double scale = FZoom.Scale();
        return scale >= 1.0 ? QStringLiteral("fit (1:1)")
                            : QStringLiteral("fit (1:%1)").arg(1.0 / scale, 0, 'f', 1);
    }
    return step <= 0 ? QStringLiteral("%1:1").arg(1 << -step) : QStringLiteral("1:%1").arg(1 << step);
}

QString TMapViewer::PointerText(QPoint at) const
{
    if (!FReady || !QRect(QPoint(0, 0), FZoom.Shown()).contains(at))
        return QString();
    const TMapReader& map = *FMap;
    const QPoint pixel = FZoom.PictureAt(QPointF(at));
    const int column = pixel.x() / map.TileWidth();
    const int row = pixel.y() / map.TileHeight();
    const int tile = map.TileAt(column, row);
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
    return QStringLiteral("X %1, Y %2    tile %3 (column %4, row %5): %6")
        .arg(pixel.x())
        .arg(pixel.y())
        .arg(tile)
        .arg(column)
        .arg(row)
        .arg(FInfoText);
}

void TMapViewer::ZoomBy(int steps, QPoint at)
{
    if (!FReady)
        return;
    const std::optional<QPoint> corner = FZoom.ZoomAbout(steps, at, Corner());
    if (!corner)
        return;
    ShowZoom();
    ScrollBox->PlaceChild(*corner);
}

void TMapViewer::ZoomToFit()
{
    if (!FReady)
        return;
    FZoom.SetStep(FZoom.FitStep());
    ShowZoom();
    ScrollBox->PlaceChild(QPoint(0, 0));
}

void TMapViewer::ZoomToStep(int step)
{
    ZoomBy(FZoom.Step() - step, ScrollBox->viewport()->rect().center());
}

void TMapViewer::ShowZoom()
{
    ScrollBox->SetPagedContent(FReady ? FZoom.Shown() : QSize(0, 0));
    Image->update();
    ZoomLabel->setText(ZoomText());
    FitButton->setEnabled(FReady);
    OneButton->setEnabled(FReady);
    OutButton->setEnabled(FReady && FZoom.Step() < FZoom.FitStep());
    InButton->setEnabled(FReady && FZoom.Step() > FZoom.FinestStep());
}

QPoint TMapViewer::KeyZoomAnchor() const
{
    const QWidget* view = ScrollBox->viewport();
    const QPoint pointer = view->mapFromGlobal(QCursor::pos());
    return view->rect().contains(pointer) ? pointer : view->rect().center();
}

void TMapViewer::keyPressEvent(QKeyEvent* event)
{
    QScrollBar* h = ScrollBox->horizontalScrollBar();
    QScrollBar* v = ScrollBox->verticalScrollBar();
    // The picker's keys; with Ctrl or Alt they are someone else's.
    if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        switch (ZoomKeyOf(event->key())) {
        case TZoomKey::In:
            ZoomBy(1, KeyZoomAnchor());
            event->accept();
            return;
        case TZoomKey::Out:
            ZoomBy(-1, KeyZoomAnchor());
            event->accept();
            return;
        case TZoomKey::Fit:
            ZoomToFit();
            event->accept();
            return;
        case TZoomKey::One:
            ZoomToStep(0);
            event->accept();
            return;
        case TZoomKey::None:
            break;
        }
    }
    switch (event->key()) {
    case Qt::Key_Left:
        h->setValue(h->value() - kArrowStep);
        break;
    case Qt::Key_Right:
        h->setValue(h->value() + kArrowStep);
        break;
    case Qt::Key_Up:
        v->setValue(v->value() - kArrowStep);
        break;
    case Qt::Key_Down:
        v->setValue(v->value() + kArrowStep);
        break;
    case Qt::Key_Escape:
        close();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

bool TMapViewer::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            keyPressEvent(key);
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TMapViewer::closeEvent(QCloseEvent* event)
{
    StopReading();
    QWidget::closeEvent(event);
}

void TMapViewer::PictureFailed(const QString& message)
{
    if (FFailed || !isVisible())
        return;
    FFailed = true;
    FDialogs.ShowError(this, message);
    close();
}

void TMapTileRecord::Reset(int tiles)
{
    FKinds.assign(static_cast<std::size_t>(std::clamp(tiles, 0, kKeptTiles)), TMapTileSummary::Unreadable);
    FLooked.clear();
    const std::lock_guard<std::mutex> lock(FDamageMutex);
    FDamage.clear();
    FOverflow = false;
}

void TMapTileRecord::SetKind(int tile, uint8_t kind)
{
    if (tile >= 0 && static_cast<std::size_t>(tile) < FKinds.size())
        FKinds[static_cast<std::size_t>(tile)] = kind;
}

uint8_t TMapTileRecord::Kind(const TMapReader& map, int tile) const
{
    if (tile >= 0 && static_cast<std::size_t>(tile) < FKinds.size())
        return FKinds[static_cast<std::size_t>(tile)];
    const auto found = FLooked.find(tile);
    if (found != FLooked.end())
        return found->second;
    if (FLooked.size() >= kLookedTiles)
        FLooked.clear();
    const TMapTileInfo info = map.TileInfo(tile);
    const uint8_t kind = !info.Found ? TMapTileSummary::Unreadable
                         : info.Format == TTileFormat::PNG ? TMapTileSummary::Png
                                                           : TMapTileSummary::Jpeg;
    FLooked.emplace(tile, kind);
    return kind;
}

void TMapTileRecord::AddDamaged(int tile)
{
    const std::lock_guard<std::mutex> lock(FDamageMutex);
    auto next = FDamage.upper_bound(tile);
    if (next != FDamage.begin()) {
        const auto before = std::prev(next);
        if (before->second > tile)
            return;  // known
        if (before->second == tile) {
            before->second = tile + 1;
            if (next != FDamage.end() && next->first == tile + 1) {
                before->second = next->second;
                FDamage.erase(next);
            }
            return;
        }
    }
    if (next != FDamage.end() && next->first == tile + 1) {
        const int end = next->second;
        FDamage.erase(next);
        FDamage.emplace(tile, end);
        return;
    }
    if (FDamage.size() >= kDamageRuns) {
        FOverflow = true;
        return;
    }
    FDamage.emplace(tile, tile + 1);
}

bool TMapTileRecord::IsDamaged(int tile) const
{
    const std::lock_guard<std::mutex> lock(FDamageMutex);
    const auto next = FDamage.upper_bound(tile);
    return next != FDamage.begin() && std::prev(next)->second > tile;
}

bool TMapTileRecord::DamageOverflow() const
{
    const std::lock_guard<std::mutex> lock(FDamageMutex);
    return FOverflow;
}

std::size_t TMapTileRecord::HeldBytes() const
{
    // A map node or a hash node holds its pair and about three pointers.
    constexpr std::size_t kNode = 4 * sizeof(void*);
    const std::lock_guard<std::mutex> lock(FDamageMutex);
    return FKinds.capacity() + FLooked.size() * (kNode + sizeof(std::pair<int, uint8_t>)) +
           FLooked.bucket_count() * sizeof(void*) + FDamage.size() * (kNode + sizeof(std::pair<int, int>));
}

void TMapViewer::PaintOverlays(QPainter& painter, const QRect& exposed) const
{
    const TMapReader& map = *FMap;
    const TPickerZoom& zoom = FZoom;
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
                DrawPlace(painter, centre, place.Title, place.Waymark ? kWaymarkColour : kPointColour);
        }
    }
}

void TMapViewer::Paint(QPainter& painter, const QRegion& area) const
{
    for (const QRect& exposed : area)
        FPicture->Draw(painter, exposed, FZoom);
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
    Paint(painter, QRegion(area & QRect(QPoint(0, 0), FZoom.Shown())));
    return image;
}

QPoint TMapViewer::Corner() const
{
    return -ScrollBox->Origin();
}

TMapViewer* ShowMapViewer(TDialogs& dialogs, const QString& path, const std::string& codePage, QWidget* parent)
{
    auto* viewer = new TMapViewer(dialogs, parent);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    try {
        viewer->Open(path, codePage);
    } catch (const std::exception& e) {
        delete viewer;
        dialogs.ShowError(parent, QString::fromStdString(e.what()));
        return nullptr;
    }
    viewer->show();
    return viewer;
}

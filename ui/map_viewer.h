#pragma once
// The map viewer: a written map read back and shown as one picture, from
// 4:1 down to the whole map in the window, with the tile grid and numbers,
// the tiles' formats and the map's own places drawn over it on demand, and
// what lies under the pointer in a status line.
//
// Memory stays bounded for any map: when the map opens, a worker thread reads
// every tile once (on every core) into one reduced copy for the coarse views,
// and counts the tiles' formats and bytes from the store's index; the finer
// views draw blocks read through the map reader's cache of decoded tiles.
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <QColor>

#include "ui/picker_zoom.h"
#include "ui/picture_view.h"
#include "ui/zoomed_picture.h"

class QCheckBox;
class QImage;
class QPainter;
class QRegion;
class QLabel;
class QPushButton;
class TDialogs;
class TMapReader;
class TProgress;

#include "ui/map_tile_record.h"

struct TMapViewPlace {
    QString Title;
    int X = 0;
    int Y = 0;
    bool Waymark = true;  // else a point
};

// The overlays, each shown or hidden on its own.
enum TMapOverlay : int { kOverlayGrid = 1, kOverlayFormats = 2, kOverlayPlaces = 4 };

class TMapViewer;

// The map as the zoom shows it, the overlays over it. Paints only what is
// exposed; a left drag pans.
class TMapViewImage final : public QWidget {
    Q_OBJECT
public:
    explicit TMapViewImage(TMapViewer& viewer);

signals:
    void PointerMoved(QPoint at);  // in the widget
    void PointerLeft();
    void Dragged(QPoint delta);
    void Failed(const QString& message);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    TMapViewer& FViewer;
    bool FDragging = false;
    QPoint FDragFrom;  // global
};

class TMapViewer final : public QWidget {
    Q_OBJECT
public:
    explicit TMapViewer(TDialogs& dialogs, QWidget* parent = nullptr);
    ~TMapViewer() override;

    // Opens the map, its descriptor and lists in `codePage`, and starts
    // reading it; the view appears when Ready(). Throws on a descriptor that
    // cannot be read or a missing store folder.
    void Open(const QString& path, const std::string& codePage);
    bool Ready() const { return FReady; }

    // The picture view's zoom (TPictureView).
    void ZoomBy(int steps, QPoint at) { View->ZoomBy(steps, at); }
    void ZoomToFit() { View->ZoomToFit(); }
    void ZoomToStep(int step) { View->ZoomToStep(step); }
    const TPickerZoom& Zoom() const { return View->Zoom(); }
    int Overlays() const { return FOverlays; }
    void SetOverlays(int overlays);

    // "X 3, Y 4   " and TileText for the point `at` of the map as shown (the
    // viewport's point plus ScrollBox->Origin()); empty off the map.
    QString PointerText(QPoint at) const;
    // What the status line says of the tile under the map pixel `pixel`.
    QString TileText(QPoint pixel) const;
    // The text "4:1", "1:2", "fit (1:12.6)" of the zoom on show.
    QString ZoomText() const { return FReady ? View->ZoomText() : QString(); }

    const TMapReader* Map() const { return FMap.get(); }
    const TMapTileSummary& Tiles() const { return FTiles; }
    const TMapTileRecord& TileRecord() const { return FRecord; }
    const std::vector<TMapViewPlace>& Places() const { return FPlaces; }
    // The part `area` of the map as shown, overlays included, as the window
    // paints it. Throws what reading the map throws.
    QImage Render(const QRect& area) const;
    // The map corner's place in the viewport.
    QPoint Corner() const { return View->Corner(); }
    TZoomedPicture* Picture() const { return FReady ? FPicture.get() : nullptr; }
    // Pixels held by the view: its blocks and reduced copies.
    std::size_t PictureBytes() const { return FReady && FPicture ? FPicture->HeldBytes() : 0; }

    // The map's grey round it.
    static const QColor kOutsideColour;

    TPictureView* View;
    // View's:
    QPushButton* FitButton;
    QPushButton* OneButton;
    QPushButton* OutButton;
    QPushButton* InButton;
    TPictureScrollBox* ScrollBox;
    QLabel* StatusLabel;
    // Its own:
    QCheckBox* GridBox;
    QCheckBox* FormatsBox;
    QCheckBox* PlacesBox;
    TMapViewImage* Image;
    QLabel* InfoLabel;
    QLabel* DamageLabel;

signals:
    // From the reading thread, queued to the window.
    void ReadProgress(int done, int total);
    void ReadFinished(const QString& failure, bool cancelled);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ReadMap();  // on the worker thread
    void OnProgress(int done, int total);
    void OnFinished(const QString& failure, bool cancelled);
    void ShowInfo();
    void ShowDamage();
    void StopReading();
    void PictureFailed(const QString& message);
    // Paints `area` of the map as shown; the painter's origin is the map's.
    void Paint(QPainter& painter, const QRegion& area) const;
    void PaintOverlays(QPainter& painter, const QRect& exposed) const;

    TDialogs& FDialogs;
    std::shared_ptr<TMapReader> FMap;
    std::unique_ptr<TZoomedPicture> FPicture;
    TMapTileSummary FTiles;
    TMapTileRecord FRecord;
    std::vector<TMapViewPlace> FPlaces;
    int FOverlays = kOverlayPlaces;

    std::thread FWorker;
    std::atomic<bool> FCancel{false};
    bool FReady = false;
    std::unique_ptr<TProgress> FProgress;
    bool FInStep = false;  // inside the progress box, which may run events
    bool FFinishPending = false;
    QString FPendingFailure;
    bool FPendingCancelled = false;
    bool FFailed = false;
    mutable int FInfoTile = -1;  // the tile the status line last looked up
    mutable QString FInfoText;

    friend class TMapViewImage;
};

// Opens the map at `path` (in `codePage`) in a viewer window of its own
// (closed with `parent`), or shows why it cannot be opened and returns null.
TMapViewer* ShowMapViewer(TDialogs& dialogs, const QString& path, const std::string& codePage,
                          QWidget* parent = nullptr);

// --map-screenshots DIR MAP [CODEPAGE]: opens the map (read in CODEPAGE, by
// default Windows-1251) in the viewer, saves it at fit as it first opens, and
// at 1:1 and 4:1 with every overlay, as DIR/map-fit.png, DIR/map-1-1.png and
// DIR/map-4-1.png (the status line for the middle of the view), and quits.
// For checking the viewer under a real X server.
void TakeMapViewerScreenshots(TDialogs& dialogs, const QString& dir, const QString& map, const QString& codePage);

// --map-bench MAP: opens the map, prints the time until fit is shown, then
// shows every zoom step at places spread over the whole map, printing the
// time and the memory held, and quits.
void RunMapViewerBench(TDialogs& dialogs, const QString& map);

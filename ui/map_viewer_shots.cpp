/*
 * Opens the map viewer on a map and saves pictures of it to PNG files at three zooms, then ends
 * the program. The work is a chain of timers run by the event loop: a poll waits until the viewer
 * is ready, and each later stage changes the view and leaves it 500 ms to draw before saving.
 */
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>

#include "platform/codepage.h"
#include "ui/map_viewer.h"
#include "ui/picker.h"

void TakeMapViewerScreenshots(TDialogs& dialogs, const QString& dir, const QString& map, const QString& codePage)
{
    QDir().mkpath(dir);
    TMapViewer* viewer = ShowMapViewer(dialogs, map, codePage.isEmpty() ? std::string(kDefaultCodePage) : codePage.toStdString());
    if (!viewer) {
        // Quitting waits for the event loop, since a quit before the loop runs has no effect.
        QTimer::singleShot(0, qApp, &QApplication::quit);
        return;
    }
    auto save = [dir, viewer](const QString& name) {
        const QPoint middle = viewer->ScrollBox->viewport()->rect().center();
        // The pointer is set to the picture's point at the middle of the view, so the saved window
        // does not depend on the real mouse.
        viewer->View->SetPointer(viewer->Zoom().PictureAt(QPointF(middle + viewer->ScrollBox->Origin())));
        const QString path = QDir(dir).filePath(name);
        if (!viewer->grab().save(path))
            std::fprintf(stderr, "tessellor: cannot save %s\n", qPrintable(path));
    };
    auto* poll = new QTimer(viewer);
    QObject::connect(poll, &QTimer::timeout, viewer, [viewer, poll, save] {
        if (!viewer->Ready())
            return;
        poll->stop();
        QTimer::singleShot(500, viewer, [viewer, save] {
            save(QStringLiteral("map-fit.png"));
            // The finer views with every overlay, whatever the switches say.
            viewer->SetOverlays(kOverlayGrid | kOverlayFormats | kOverlayPlaces);
            // 1:1 with the point a third of the way in at the middle, where a
            // map has more than its edge.
            const QPoint middle = viewer->ScrollBox->viewport()->rect().center();
            // Read before ZoomToStep changes the scale. With a size of 3000 x 1500 and a middle of
            // 400,300 the child goes to -600,-200, which brings its point 1000,500 to the middle.
            const QSize size = viewer->Zoom().Shown() / viewer->Zoom().Scale();
            viewer->ZoomToStep(0);
            viewer->ScrollBox->PlaceChild(middle - QPoint(size.width() / 3, size.height() / 3));
            QTimer::singleShot(500, viewer, [viewer, save] {
                save(QStringLiteral("map-1-1.png"));
                viewer->ZoomBy(2, viewer->ScrollBox->viewport()->rect().center());
                QTimer::singleShot(500, viewer, [save] {
                    save(QStringLiteral("map-4-1.png"));
                    QApplication::quit();
                });
            });
        });
    });
    poll->start(100);
}

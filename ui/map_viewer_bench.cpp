/*
 * Measures how long a map takes to open and to paint, and the memory held meanwhile. A timer polls
 * the viewer until its reading is over; then the fit view and each finer zoom step are painted and
 * timed within one callback on the window's thread, and the program quits.
 */
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>

#include "platform/codepage.h"
#include "ui/map_viewer.h"
#include "ui/picker.h"

namespace {

// The process's resident and peak resident memory, in MB.
std::pair<double, double> ResidentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    double rss = 0, peak = 0;
    // Where there is no /proc both figures stay 0.
    if (!status.open(QIODevice::ReadOnly))
        return {rss, peak};
    for (const QByteArray& line : status.readAll().split('\n')) {
        // "VmRSS: 204800 kB" loses its label, then its unit, and 204800 / 1024 gives 200 MB.
        if (line.startsWith("VmRSS:"))
            rss = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
        else if (line.startsWith("VmHWM:"))
            peak = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return {rss, peak};
}

}  // namespace

void RunMapViewerBench(TDialogs& dialogs, const QString& map)
{
    auto* clock = new QElapsedTimer;
    clock->start();
    TMapViewer* viewer = ShowMapViewer(dialogs, map, kDefaultCodePage);
    if (!viewer) {
        // Through a timer, because a quit before the event loop runs would be lost.
        QTimer::singleShot(0, qApp, &QApplication::quit);
        return;
    }
    // A child of the viewer, so polling ends if the window is closed first.
    auto* poll = new QTimer(viewer);
    QObject::connect(poll, &QTimer::timeout, viewer, [viewer, poll, clock] {
        if (!viewer->Ready())
            return;
        poll->stop();
        // repaint paints before it returns, where update would only queue it, so the time includes
        // the painting.
        viewer->Image->repaint();
        const auto [rss, peak] = ResidentMb();
        std::printf("fit shown: %.2f s, %s, resident %.0f MB, peak %.0f MB\n", clock->elapsed() / 1000.0,
                    qPrintable(viewer->ZoomText()), rss, peak);
        std::fflush(stdout);
        // Every zoom step from fit to 4:1, each shown at 48 places spread
        // over the whole map (a raster of 8 x 6), painted at once.
        for (int step = viewer->Zoom().FitStep() - 1; step >= viewer->Zoom().FinestStep(); --step) {
            QElapsedTimer stepClock;
            stepClock.start();
            viewer->ZoomToStep(step);
            const QSize shown = viewer->Zoom().Shown();
            const QSize view = viewer->ScrollBox->viewport()->size();
            for (int row = 0; row < 6; ++row)
                for (int column = 0; column < 8; ++column) {
                    // Dividing by 7 and 5 puts the first and last places on the map's edges: with
                    // 7000 pixels to scroll, column 3 starts at 3000. The product is 64-bit
                    // because a shown side may near 2^30.
                    const QPoint at(static_cast<int>(int64_t{std::max(0, shown.width() - view.width())} * column / 7),
                                    static_cast<int>(int64_t{std::max(0, shown.height() - view.height())} * row / 5));
                    viewer->ScrollBox->horizontalScrollBar()->setValue(at.x());
                    viewer->ScrollBox->verticalScrollBar()->setValue(at.y());
                    viewer->Image->repaint();
                }
            const auto [stepRss, stepPeak] = ResidentMb();
            std::printf("%-6s 48 views in %.2f s (%.0f ms each), view pixels held %.0f MB, resident %.0f MB, peak %.0f MB\n",
                        qPrintable(viewer->ZoomText()), stepClock.elapsed() / 1000.0, stepClock.elapsed() / 48.0,
                        viewer->PictureBytes() / 1048576.0, stepRss, stepPeak);
            std::fflush(stdout);
        }
        QApplication::quit();
    });
    // The fit time can be late by about one such interval.
    poll->start(10);
}

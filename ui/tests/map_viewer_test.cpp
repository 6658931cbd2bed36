// The map viewer on the offscreen platform: what lies under the pointer at
// each zoom, the pixels shown, the overlays, damaged tiles, and opening a map
// from the main window.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "support/fake_dialogs.h"
#include "support/ui_support.h"
#include "ui/mainform.h"
#include "ui/map_viewer.h"
#include "ui/picker.h"

namespace {

constexpr int kTile = 64;
// 300 x 200 pixels make a grid of 5 x 4 tiles of 64: 320 x 256 with padding.
constexpr int kWidth = 300;
constexpr int kHeight = 200;
constexpr int kRows = 4;

// Every pixel its own colour, so a wrong pixel cannot pass.
QColor PictureColour(int x, int y)
{
    return QColor(x % 256, y % 256, (x / 256) * 64 + (y / 256) * 128 + 17);
}

// The map's colour of (x, y): the picture, black in the padding.
QColor MapColour(int x, int y)
{
    return x < kWidth && y < kHeight ? PictureColour(x, y) : QColor(0, 0, 0);
}

// A map made by tessellor-cli from a picture written here: PNG tiles in a
// "dir" store, one waymark and one point.
struct TMapFixture {
    QTemporaryDir Dir;
    TFakeDialogs Dialogs;
    QString Map = Dir.filePath(QStringLiteral("out/maps/test.map"));

    TMapFixture()
    {
        const QString picture = Dir.filePath(QStringLiteral("test.bmp"));
        WriteBmp24(picture, kWidth, kHeight, PictureColour);
        WriteBytes(Dir.filePath(QStringLiteral("marks.txt")), "Gate:40,30\r\n");
        WriteBytes(Dir.filePath(QStringLiteral("points.txt")), "Well:200,150\r\n");
        QProcess cli;
        cli.start(QStringLiteral(TESSELLOR_CLI),
                  {QStringLiteral("generate"), picture, QStringLiteral("--out"), Dir.filePath(QStringLiteral("out")),
                   QStringLiteral("--tile-width"), QString::number(kTile), QStringLiteral("--tile-height"),
                   QString::number(kTile), QStringLiteral("--store"), QStringLiteral("dir"),
                   QStringLiteral("--compression"), QStringLiteral("png"), QStringLiteral("--waymarks"),
                   Dir.filePath(QStringLiteral("marks.txt")), QStringLiteral("--points"),
                   Dir.filePath(QStringLiteral("points.txt")), QStringLiteral("--quiet")});
        if (!cli.waitForFinished(60000) || cli.exitCode() != 0)
            qFatal("tessellor-cli failed: %s", cli.readAllStandardError().constData());
    }
    QString TileFile(int tile) const { return Dir.filePath(QStringLiteral("out/data/test/%1.png").arg(tile)); }
};

// A viewer whose picture area is 600 x 100 (the tool row needs the width):
// fit is 100/256, so the steps are 4:1, 2:1, 1:1, 1:2 and fit.
struct TViewerFixture : TMapFixture {
    TMapViewer Viewer{Dialogs};

    void Open()
    {
        Viewer.Open(Map);
        Viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Viewer));
        QTRY_VERIFY_WITH_TIMEOUT(Viewer.Ready(), 30000);
        const QSize view = Viewer.ScrollBox->maximumViewportSize();
        Viewer.resize(Viewer.size() + QSize(600, 100) - view);
        QTRY_COMPARE(Viewer.ScrollBox->maximumViewportSize(), QSize(600, 100));
    }
    QImage Shown() const { return Viewer.Image->grab().toImage(); }
};

}  // namespace

class MapViewerTest : public QObject {
    Q_OBJECT
private slots:
    void PointerNamesThePixelAndTile_data();
    void PointerNamesThePixelAndTile();
    void PointerMovesTheStatusLine();
    void EnlargedViewsShowWholePixels();
    void OverlaysShowAndHide();
    void SummaryCountsTheTiles();
    void DamagedTilesAreMarkedAndListed();
    void OpenMapFromTheMainWindow();
    void ShowMapAfterARun();
};

void MapViewerTest::PointerNamesThePixelAndTile_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QPoint>("shown");
    QTest::addColumn<QPoint>("pixel");
    QTest::newRow("4:1") << -2 << QPoint(7, 259) << QPoint(1, 64);
    QTest::newRow("2:1 padding") << -1 << QPoint(605, 3) << QPoint(302, 1);
    QTest::newRow("1:1") << 0 << QPoint(63, 64) << QPoint(63, 64);
    QTest::newRow("1:2") << 1 << QPoint(100, 99) << QPoint(201, 199);
    // Fit is 100/256: the pointer's centre (100.5, 99.5) over that scale.
    QTest::newRow("fit") << 2 << QPoint(100, 99) << QPoint(257, 254);
}

void MapViewerTest::PointerNamesThePixelAndTile()
{
    QFETCH(int, step);
    QFETCH(QPoint, shown);
    QFETCH(QPoint, pixel);
    TViewerFixture f;
    f.Open();
    f.Viewer.ZoomToStep(step);
    QCOMPARE(f.Viewer.Zoom().Step(), step);
    QCOMPARE(f.Viewer.Zoom().AtFit(), step == 2);
    const QPoint expected = pixel;
    const int column = expected.x() / kTile;
    const int row = expected.y() / kTile;
    const int tile = column * kRows + row;
    const qint64 bytes = QFile(f.TileFile(tile)).size();
    QCOMPARE(f.Viewer.PointerText(shown), QStringLiteral("X %1, Y %2    tile %3 (column %4, row %5): PNG, %6 bytes")
                                              .arg(expected.x())
                                              .arg(expected.y())
                                              .arg(tile)
                                              .arg(column)
                                              .arg(row)
                                              .arg(bytes));
    // Off the map: nothing.
    QCOMPARE(f.Viewer.PointerText(QPoint(f.Viewer.Zoom().Shown().width(), 0)), QString());
}

void MapViewerTest::PointerMovesTheStatusLine()
{
    TViewerFixture f;
    f.Open();
    f.Viewer.ZoomToStep(0);
    f.Viewer.ScrollBox->PlaceChild(QPoint(0, 0));
    QTest::mouseMove(f.Viewer.Image, QPoint(70, 10));
    QTRY_VERIFY(f.Viewer.StatusLabel->text().startsWith(QStringLiteral("X 70, Y 10    tile 4 (column 1, row 0)")));
    // A drag pans: the map follows the pointer.
    f.Viewer.ZoomToStep(-1);
    f.Viewer.ScrollBox->PlaceChild(QPoint(0, 0));
    const QPoint before = f.Viewer.Image->pos();
    QTest::mousePress(f.Viewer.Image, Qt::LeftButton, {}, QPoint(100, 80));
    QTest::mouseMove(f.Viewer.Image, QPoint(60, 50));
    QTest::mouseRelease(f.Viewer.Image, Qt::LeftButton, {}, QPoint(60, 50));
    QCOMPARE(f.Viewer.Image->pos(), before + QPoint(-40, -30));
}

void MapViewerTest::EnlargedViewsShowWholePixels()
{
    TViewerFixture f;
    f.Open();
    f.Viewer.SetOverlays(0);
    for (const int step : {0, -1, -2}) {
        f.Viewer.ZoomToStep(step);
        f.Viewer.ScrollBox->PlaceChild(QPoint(0, 0));
        const int scale = 1 << -step;
        const QImage shown = f.Shown();
        for (const QPoint p : {QPoint(0, 0), QPoint(5, 3), QPoint(37, 24), QPoint(30, 20)}) {
            // Every shown pixel of a map pixel's square, the corners included.
            for (const QPoint corner : {QPoint(0, 0), QPoint(scale - 1, scale - 1)}) {
                const QPoint at = p * scale + corner;
                QVERIFY2(shown.pixelColor(at) == MapColour(p.x(), p.y()),
                         qPrintable(QStringLiteral("step %1 at %2,%3").arg(step).arg(at.x()).arg(at.y())));
            }
        }
    }
    // The padding, at 1:1.
    f.Viewer.ZoomToStep(0);
    QCOMPARE(f.Shown().pixelColor(310, 250), QColor(0, 0, 0));
}

void MapViewerTest::OverlaysShowAndHide()
{
    TViewerFixture f;
    f.Open();
    f.Viewer.ZoomToStep(0);
    f.Viewer.ScrollBox->PlaceChild(QPoint(0, 0));
    const QPoint onGrid(64, 20);     // the line between tiles 0 and 4
    const QPoint inTile(100, 100);   // inside tile 5, away from lines, numbers and places
    const QPoint gate(40, 30);       // the waymark's cross
    const QPoint well(200, 150);     // the point's cross
    f.Viewer.SetOverlays(0);
    QCOMPARE(f.Viewer.GridBox->isChecked(), false);
    const QImage plain = f.Shown();
    for (const QPoint p : {onGrid, inTile, gate, well})
        QCOMPARE(plain.pixelColor(p), MapColour(p.x(), p.y()));

    struct TCase {
        int Overlay;
        QCheckBox* Box;
        QPoint Changed;
        QList<QPoint> Unchanged;
    };
    const TCase cases[] = {
        {kOverlayGrid, f.Viewer.GridBox, onGrid, {inTile, gate, well}},
        {kOverlayFormats, f.Viewer.FormatsBox, inTile, {}},
        {kOverlayPlaces, f.Viewer.PlacesBox, gate, {onGrid, inTile}},
    };
    for (const TCase& c : cases) {
        c.Box->click();  // the toggle on
        QCOMPARE(f.Viewer.Overlays(), c.Overlay);
        const QImage shown = f.Shown();
        QVERIFY2(shown.pixelColor(c.Changed) != plain.pixelColor(c.Changed), qPrintable(c.Box->text()));
        for (const QPoint p : c.Unchanged)
            QVERIFY2(shown.pixelColor(p) == plain.pixelColor(p), qPrintable(c.Box->text()));
        c.Box->click();  // and off again
        QCOMPARE(f.Viewer.Overlays(), 0);
        QCOMPARE(f.Shown(), plain);
    }
    // The point is drawn apart from the waymark, in its own colour.
    f.Viewer.SetOverlays(kOverlayPlaces);
    const QImage places = f.Shown();
    QCOMPARE(places.pixelColor(gate), QColor(255, 0, 0));
    QCOMPARE(places.pixelColor(well), QColor(0, 70, 255));
}

void MapViewerTest::SummaryCountsTheTiles()
{
    TViewerFixture f;
    f.Open();
    qint64 bytes = 0;
    for (int tile = 0; tile < 20; ++tile)
        bytes += QFile(f.TileFile(tile)).size();
    QCOMPARE(f.Viewer.InfoLabel->text(), QStringLiteral("ы — 5 x 4 tiles of 64 x 64 (320 x 256 pixels), store dir; "
                                                        "20 tiles: 0 JPEG, 20 PNG; %1 bytes")
                                             .arg(bytes));
    QVERIFY(f.Viewer.DamageLabel->isHidden());
    // The map fitted the window at 1:1 when it opened; now it is larger.
    QCOMPARE(f.Viewer.ZoomText(), QStringLiteral("1:1"));
    f.Viewer.ZoomToFit();
    QCOMPARE(f.Viewer.ZoomText(), QStringLiteral("fit (1:2.6)"));
    QCOMPARE(f.Viewer.Places().size(), std::size_t{2});
}

void MapViewerTest::DamagedTilesAreMarkedAndListed()
{
    TViewerFixture f;
    // Tile 6 cut short, tile 13 gone.
    QFile cut(f.TileFile(6));
    QVERIFY(cut.resize(cut.size() / 2));
    QVERIFY(QFile::remove(f.TileFile(13)));
    f.Open();
    QVERIFY(f.Viewer.DamageLabel->isVisible());
    QCOMPARE(f.Viewer.DamageLabel->text(), QStringLiteral("Damaged tiles: 2 (6, 13)"));
    QVERIFY(f.Viewer.DamageLabel->toolTip().contains(QStringLiteral("6.png")));
    QVERIFY(f.Viewer.InfoLabel->text().contains(QStringLiteral("20 tiles: 0 JPEG, 19 PNG, 1 not found")));
    f.Viewer.SetOverlays(0);
    f.Viewer.ZoomToStep(0);
    f.Viewer.ScrollBox->PlaceChild(QPoint(0, 0));
    const QImage shown = f.Shown();
    // Tile 6 is column 1, row 2: grey with a red cross, framed in red.
    QCOMPARE(shown.pixelColor(64 + 10, 128 + 40), QColor(128, 128, 128));
    QCOMPARE(shown.pixelColor(64 + 32, 128 + 32), QColor(255, 0, 0));
    QCOMPARE(shown.pixelColor(64 + 1, 128 + 20), QColor(255, 0, 0));
    QVERIFY(f.Viewer.PointerText(QPoint(64 + 10, 128 + 40)).endsWith(QStringLiteral(", damaged")));
    QVERIFY(f.Viewer.PointerText(QPoint(3 * 64 + 10, 64 + 10)).contains(QStringLiteral("not found")));
    // The tiles beside them are whole.
    QCOMPARE(shown.pixelColor(10, 128 + 40), MapColour(10, 168));
}

void MapViewerTest::OpenMapFromTheMainWindow()
{
    TMapFixture f;
    TForm1 form(f.Dialogs);
    QVERIFY(form.Button9->isHidden());
    f.Dialogs.OpenAnswers << f.Map;
    form.OpenMapButton->click();
    QCOMPARE(f.Dialogs.OpenFilters.value(0), QStringLiteral("maps (*.map);;all files (*)"));
    auto* viewer = form.findChild<TMapViewer*>();
    QVERIFY(viewer);
    QVERIFY(viewer->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(viewer->Ready(), 30000);
    QVERIFY(viewer->windowTitle().startsWith(QStringLiteral("test.map")));
    viewer->close();
    QTRY_VERIFY(!form.findChild<TMapViewer*>());  // closed and gone
    // A file that is no map: its message, and no window.
    f.Dialogs.OpenAnswers << f.Dir.filePath(QStringLiteral("test.bmp"));
    form.OpenMapButton->click();
    QCOMPARE(f.Dialogs.Errors.size(), 1);
    QVERIFY(!form.findChild<TMapViewer*>());
}

void MapViewerTest::ShowMapAfterARun()
{
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    const QString picture = dir.filePath(QStringLiteral("town.bmp"));
    WriteBmp24(picture, 100, 70, PictureColour);
    form.Edit1->setText(picture);
    form.Edit4->setText(QStringLiteral("town"));
    form.Edit3->setText(dir.filePath(QStringLiteral("out")));
    form.Button1Click();
    QTRY_VERIFY_WITH_TIMEOUT(!form.Running(), 60000);
    QCOMPARE(dialogs.Messages.size(), 1);
    QVERIFY(dialogs.Messages[0].startsWith(QStringLiteral("Done!")));
    QCOMPARE(form.LastMap(), dir.filePath(QStringLiteral("out/maps/town.map")));
    QVERIFY(form.Button9->isVisibleTo(&form));
    form.Button9->click();
    auto* viewer = form.findChild<TMapViewer*>();
    QVERIFY(viewer);
    QTRY_VERIFY_WITH_TIMEOUT(viewer->Ready(), 30000);
    QVERIFY(dialogs.Errors.isEmpty());
}

QTEST_MAIN(MapViewerTest)
#include "map_viewer_test.moc"

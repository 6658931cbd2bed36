// The map viewer on the offscreen platform: what lies under the pointer at
// each zoom, the pixels shown, the overlays, damaged tiles, maps in other code
// pages, long captions, huge and very wide maps, and opening a map from the
// main window.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QTemporaryDir>
#include <QTest>

#include "platform/codepage.h"
#include "support/fake_dialogs.h"
#include "support/ui_support.h"
#include "ui/mainform.h"
#include "ui/map_viewer.h"
#include "ui/picker.h"

#include "support/viewer_fixtures.h"

class MapViewerTest : public QObject {
    Q_OBJECT
private slots:
    // Every test starts from the viewer's first start: no switch remembered.
    void init() { QSettings().clear(); }
    void PointerNamesThePixelAndTile_data();
    void PointerNamesThePixelAndTile();
    void PointerMovesTheStatusLine();
    void EnlargedViewsShowWholePixels();
    void OverlaysShowAndHide();
    void SummaryCountsTheTiles();
    void DamagedTilesAreMarkedAndListed();
    void OpenMapFromTheMainWindow();
    void ShowMapAfterARun();
    void CodePagesShowCaptionsAndPlaces_data();
    void CodePagesShowCaptionsAndPlaces();
    void ShowMapReadsInTheRunsCodePage();
    void LongCaptionIsCut();
    void HugeMapKeepsSmallTables();
    void WideMapScrollsToItsRightEnd();
    void OverlaysOffAtFirstThenRemembered_data();
    void OverlaysOffAtFirstThenRemembered();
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
    QCOMPARE(f.Viewer.PointerText(shown), QStringLiteral("X %1, Y %2   tile %3 (column %4, row %5): PNG, %6 bytes")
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
    QTRY_VERIFY2(f.Viewer.StatusLabel->text().startsWith(QStringLiteral("1:1   X 70, Y 10   tile 4 (column 1, row 0)")), qPrintable(f.Viewer.StatusLabel->text()));
    // A drag pans: the map follows the pointer.
    f.Viewer.ZoomToStep(-1);
    f.Viewer.ScrollBox->PlaceChild(QPoint(0, 0));
    const QPoint before = f.Viewer.Corner();
    QTest::mousePress(f.Viewer.Image, Qt::LeftButton, {}, QPoint(100, 80));
    QTest::mouseMove(f.Viewer.Image, QPoint(60, 50));
    QTest::mouseRelease(f.Viewer.Image, Qt::LeftButton, {}, QPoint(60, 50));
    QCOMPARE(f.Viewer.Corner(), before + QPoint(-40, -30));
    // The window shows what the view renders for that place.
    QCOMPARE(f.Viewer.Image->grab().toImage().convertToFormat(QImage::Format_RGB32),
             f.Viewer.Render(QRect(-f.Viewer.Corner(), f.Viewer.Image->size())));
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

void MapViewerTest::CodePagesShowCaptionsAndPlaces_data()
{
    QTest::addColumn<QString>("codePage");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("place");
    // The names of the map's own files are in the code page too: the store
    // folder is found only when the descriptor is read in it.
    QTest::newRow("Windows-1252") << "WINDOWS-1252" << QStringLiteral("Région Genève") << QStringLiteral("Église")
                                  << QStringLiteral("Café");
    QTest::newRow("KOI8-R") << "KOI8-R" << QStringLiteral("карта") << QStringLiteral("Карта гор")
                            << QStringLiteral("Мост");
}

void MapViewerTest::CodePagesShowCaptionsAndPlaces()
{
    QFETCH(QString, codePage);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, place);
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("p.bmp"));
    WriteBmp24(picture, 100, 70, PictureColour);
    const QString marks = dir.filePath(QStringLiteral("marks.txt"));
    WriteBytes(marks, (place + QStringLiteral(":40,30\n")).toUtf8());
    RunCli({QStringLiteral("generate"), picture, QStringLiteral("--name"), name, QStringLiteral("--caption"), caption,
            QStringLiteral("--codepage"), codePage, QStringLiteral("--waymarks"), marks, QStringLiteral("--out"),
            dir.filePath(QStringLiteral("out")), QStringLiteral("--quiet")});
    const QString map = dir.filePath(QStringLiteral("out/maps/%1.map").arg(name));
    auto check = [&](const TMapViewer& viewer) {
        QVERIFY2(viewer.InfoLabel->text().startsWith(caption + QStringLiteral(" — ")),
                 qPrintable(viewer.InfoLabel->text()));
        QCOMPARE(viewer.Places().size(), std::size_t{1});
        QCOMPARE(viewer.Places()[0].Title, place);
    };
    {
        TFakeDialogs dialogs;
        TMapViewer viewer(dialogs);
        viewer.Open(map, codePage.toStdString());
        QTRY_VERIFY_WITH_TIMEOUT(viewer.Ready(), 30000);
        check(viewer);
        QVERIFY(dialogs.Errors.isEmpty());
    }
    // "Open map..." reads in the window's code page.
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    form.ComboBox7->setCurrentText(codePage);
    dialogs.OpenAnswers << map;
    form.OpenMapButton->click();
    QVERIFY2(dialogs.Errors.isEmpty(), qPrintable(dialogs.Errors.value(0)));
    auto* viewer = form.findChild<TMapViewer*>();
    QVERIFY(viewer);
    QTRY_VERIFY_WITH_TIMEOUT(viewer->Ready(), 30000);
    check(*viewer);
}

void MapViewerTest::ShowMapReadsInTheRunsCodePage()
{
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TForm1 form(dialogs);
    const QString picture = dir.filePath(QStringLiteral("town.bmp"));
    WriteBmp24(picture, 100, 70, PictureColour);
    form.Edit1->setText(picture);
    form.Edit4->setText(QStringLiteral("карта"));
    form.Edit2->setText(QStringLiteral("Карта"));
    form.Edit3->setText(dir.filePath(QStringLiteral("out")));
    form.ComboBox7->setCurrentText(QStringLiteral("KOI8-R"));
    form.Button1Click();
    QTRY_VERIFY_WITH_TIMEOUT(!form.Running(), 60000);
    QVERIFY(dialogs.Messages.value(0).startsWith(QStringLiteral("Done!")));
    // Changed after the run: "Show map" still reads the map as it was written.
    form.ComboBox7->setCurrentText(QStringLiteral("WINDOWS-1252"));
    form.Button9->click();
    QVERIFY2(dialogs.Errors.isEmpty(), qPrintable(dialogs.Errors.value(0)));
    auto* viewer = form.findChild<TMapViewer*>();
    QVERIFY(viewer);
    QTRY_VERIFY_WITH_TIMEOUT(viewer->Ready(), 30000);
    QVERIFY(viewer->InfoLabel->text().startsWith(QStringLiteral("Карта — ")));
}

void MapViewerTest::LongCaptionIsCut()
{
    TViewerFixture f;
    // 130,000 characters in the caption line, as a run may write them.
    QByteArray bytes = ReadBytes(f.Map);
    const QByteArray caption = "Long " + QByteArray(130000 - 5, 'a');
    bytes = "caption\t=" + caption + bytes.mid(bytes.indexOf("\r\n"));
    WriteBytes(f.Map, bytes);
    f.Open();
    const QString info = f.Viewer.InfoLabel->text();
    QVERIFY2(info.startsWith(QStringLiteral("Long ") + QString(55, QLatin1Char('a')) + QChar(0x2026) +
                             QStringLiteral(" — 5 x 4 tiles")),
             qPrintable(info.left(200)));
    QVERIFY(info.size() < 400);
    const QString tip = f.Viewer.InfoLabel->toolTip();
    QVERIFY(tip.startsWith(QStringLiteral("Long aaa")));
    QVERIFY(tip.endsWith(QChar(0x2026)));
    QVERIFY(tip.size() <= 1001);
    // The window did not grow to hold the caption.
    QVERIFY(f.Viewer.width() < 2000);
}

void MapViewerTest::HugeMapKeepsSmallTables()
{
    // 46340 x 46340 tiles: a byte a tile would be 2.1 GB.
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    auto* viewer = ShowMapViewer(dialogs, WriteEmptyMap(dir.path(), 46340, 46340), kDefaultCodePage);
    QVERIFY2(viewer, qPrintable(dialogs.Errors.value(0)));
    QVERIFY(viewer->TileRecord().HeldBytes() <= (std::size_t{8} << 20));
    // Tiles past the opening pass's table are looked up on their own.
    QCOMPARE(viewer->TileRecord().Kind(*viewer->Map(), 46340 * 46340 - 1), uint8_t{TMapTileSummary::Unreadable});
    QVERIFY(viewer->TileRecord().HeldBytes() <= (std::size_t{8} << 20));
    viewer->close();  // stops the reading pass
    QVERIFY(dialogs.Errors.isEmpty());
}

void MapViewerTest::WideMapScrollsToItsRightEnd()
{
    // 262144 tiles of 64 across: 16,777,216 pixels, one more than a widget
    // may be wide. Every tile is missing: damaged, and framed.
    constexpr int kColumns = 262144;
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TMapViewer viewer(dialogs);
    viewer.Open(WriteEmptyMap(dir.path(), kColumns, 1), kDefaultCodePage);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QTRY_VERIFY_WITH_TIMEOUT(viewer.Ready(), 300000);
    QVERIFY(viewer.DamageLabel->text().startsWith(QStringLiteral("Damaged tiles: 262144 (")));
    viewer.SetOverlays(0);
    viewer.ZoomToStep(0);
    QCOMPARE(viewer.Zoom().Shown(), QSize(kColumns * 64, 64));
    QScrollBar* h = viewer.ScrollBox->horizontalScrollBar();
    h->setValue(h->maximum());
    const int view = viewer.Image->width();
    QCOMPARE(viewer.ScrollBox->Origin().x() + view, kColumns * 64);
    // The last tile at the right edge: grey with its red cross, framed.
    const QImage shown = viewer.Image->grab().toImage();
    const int left = view - 64;
    QCOMPARE(shown.pixelColor(left + 10, 40), QColor(128, 128, 128));
    QCOMPARE(shown.pixelColor(left + 32, 32), QColor(255, 0, 0));
    QCOMPARE(shown.pixelColor(left + 1, 20), QColor(255, 0, 0));
    QCOMPARE(shown.pixelColor(view - 2, 20), QColor(255, 0, 0));
    QVERIFY(viewer.PointerText(QPoint(kColumns * 64 - 5, 5))
                .startsWith(QStringLiteral("X 16777211, Y 5   tile 262143 (column 262143, row 0)")));
    QVERIFY(viewer.PointerText(QPoint(kColumns * 64 - 5, 5)).endsWith(QStringLiteral(", damaged")));
    // Far past the first 1000 damaged tiles, at every zoom: at 1:4 a tile is
    // 16 pixels and each has its frame.
    viewer.ZoomToStep(2);
    h->setValue(h->maximum());
    const QImage small = viewer.Image->grab().toImage();
    QCOMPARE(small.pixelColor(viewer.Image->width() - 16 + 1, 8), QColor(255, 0, 0));
    QCOMPARE(small.pixelColor(viewer.Image->width() - 16 + 8, 4), QColor(128, 128, 128));
    // At 1:64 a tile is a pixel: the damaged columns are framed as one.
    viewer.ZoomToStep(6);
    QCOMPARE(viewer.Zoom().Shown(), QSize(kColumns, 1));
    h->setValue(h->maximum());
    QCOMPARE(viewer.Image->grab().toImage().pixelColor(viewer.Image->width() - 10, 0), QColor(255, 0, 0));
}

void MapViewerTest::OverlaysOffAtFirstThenRemembered_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("overlays");
    QTest::newRow("Tile grid") << "grid" << int(kOverlayGrid | kOverlayPlaces);
    QTest::newRow("PNG / JPEG") << "formats" << int(kOverlayFormats | kOverlayPlaces);
    QTest::newRow("Places") << "places" << 0;
}

void MapViewerTest::OverlaysOffAtFirstThenRemembered()
{
    QFETCH(QString, box);
    QFETCH(int, overlays);
    QSettings().clear();
    {
        TViewerFixture f;
        // At first only the map's own places are drawn over its colours.
        QVERIFY(!f.Viewer.GridBox->isChecked());
        QVERIFY(!f.Viewer.FormatsBox->isChecked());
        QVERIFY(f.Viewer.PlacesBox->isChecked());
        QCOMPARE(f.Viewer.Overlays(), int(kOverlayPlaces));
        f.Open();
        f.Viewer.ZoomToStep(0);
        const QImage first = f.Shown();
        for (const QPoint p : {QPoint(64, 20), QPoint(100, 100)})  // on the grid; inside a tile
            QCOMPARE(first.pixelColor(p), MapColour(p.x(), p.y()));
        QCheckBox* toggle = box == QLatin1String("grid")      ? f.Viewer.GridBox
                            : box == QLatin1String("formats") ? f.Viewer.FormatsBox
                                                              : f.Viewer.PlacesBox;
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(f.Viewer.Overlays(), overlays);
    }
    // The next viewer, as after a new start, has the switches as left.
    TFakeDialogs dialogs;
    TMapViewer next(dialogs);
    QCOMPARE(next.Overlays(), overlays);
    QCOMPARE(next.GridBox->isChecked(), bool(overlays & kOverlayGrid));
    QCOMPARE(next.FormatsBox->isChecked(), bool(overlays & kOverlayFormats));
    QCOMPARE(next.PlacesBox->isChecked(), bool(overlays & kOverlayPlaces));
    // Set by the program (screenshots), not by the user: not remembered.
    next.SetOverlays(kOverlayGrid | kOverlayFormats | kOverlayPlaces);
    TMapViewer third(dialogs);
    QCOMPARE(third.Overlays(), overlays);
}

QTEST_MAIN(MapViewerTest)
#include "map_viewer_test.moc"

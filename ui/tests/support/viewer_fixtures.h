#pragma once
// Fixtures of the map viewer's window tests: maps made by tessellor-cli from
// pictures written here, and a viewer on one.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "platform/codepage.h"
#include "support/fake_dialogs.h"
#include "support/ui_support.h"
#include "ui/map_viewer.h"


inline constexpr int kTile = 64;
// 300 x 200 pixels make a grid of 5 x 4 tiles of 64: 320 x 256 with padding.
inline constexpr int kWidth = 300;
inline constexpr int kHeight = 200;
inline constexpr int kRows = 4;

// Every pixel its own colour, so a wrong pixel cannot pass.
inline QColor PictureColour(int x, int y)
{
    return QColor(x % 256, y % 256, (x / 256) * 64 + (y / 256) * 128 + 17);
}

// The map's colour of (x, y): the picture, black in the padding.
inline QColor MapColour(int x, int y)
{
    return x < kWidth && y < kHeight ? PictureColour(x, y) : QColor(0, 0, 0);
}

inline void RunCli(const QStringList& arguments)
{
    QProcess cli;
    cli.start(QStringLiteral(TESSELLOR_CLI), arguments);
    if (!cli.waitForFinished(60000) || cli.exitCode() != 0)
        qFatal("tessellor-cli failed: %s", cli.readAllStandardError().constData());
}

// A descriptor of `columns` x `rows` tiles of 64 whose "solid" store has no
// files: every tile is missing, so every tile is damaged.
inline QString WriteEmptyMap(const QString& root, int columns, int rows)
{
    QDir().mkpath(root + QStringLiteral("/maps"));
    QDir().mkpath(root + QStringLiteral("/data/empty"));
    const QString map = root + QStringLiteral("/maps/empty.map");
    WriteBytes(map, QStringLiteral("caption\t=Empty\r\nTileW\t=64\r\nTileH\t=64\r\nNW\t=%1\r\nNH\t=%2\r\n"
                                   "Generator\t=test\r\nStorage\t=solid:..\\data\\empty\r\n"
                                   "Waymarks\t=..\\marks\\empty.txt\r\nPoints\t=..\\points\\empty.txt\r\n"
                                   "Geo1\t=\r\nGeo2\t=\r\nGeo3\t=\r\n")
                        .arg(columns)
                        .arg(rows)
                        .toLatin1());
    return map;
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
        RunCli({QStringLiteral("generate"), picture, QStringLiteral("--out"), Dir.filePath(QStringLiteral("out")),
                QStringLiteral("--tile-width"), QString::number(kTile), QStringLiteral("--tile-height"),
                QString::number(kTile), QStringLiteral("--store"), QStringLiteral("dir"), QStringLiteral("--compression"),
                QStringLiteral("png"), QStringLiteral("--waymarks"), Dir.filePath(QStringLiteral("marks.txt")),
                QStringLiteral("--points"), Dir.filePath(QStringLiteral("points.txt")), QStringLiteral("--quiet")});
    }
    QString TileFile(int tile) const { return Dir.filePath(QStringLiteral("out/data/test/%1.png").arg(tile)); }
};

// A viewer whose picture area is 600 x 100 (the tool row needs the width):
// fit is 100/256, so the steps are 4:1, 2:1, 1:1, 1:2 and fit.
struct TViewerFixture : TMapFixture {
    TMapViewer Viewer{Dialogs};

    void Open() { OpenIn(kDefaultCodePage); }
    void OpenIn(const std::string& codePage)
    {
        Viewer.Open(Map, codePage);
        Viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Viewer));
        QTRY_VERIFY_WITH_TIMEOUT(Viewer.Ready(), 30000);
        const QSize view = Viewer.ScrollBox->maximumViewportSize();
        Viewer.resize(Viewer.size() + QSize(600, 100) - view);
        QTRY_COMPARE(Viewer.ScrollBox->maximumViewportSize(), QSize(600, 100));
    }
    // The whole map as shown.
    QImage Shown() const { return Viewer.Render(QRect(QPoint(0, 0), Viewer.Zoom().Shown())); }
};


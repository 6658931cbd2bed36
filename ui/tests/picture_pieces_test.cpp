// The pieces under the picker's picture: the box filter that reduces it,
// the cache of blocks read from it, and its opening with one decode.
#include <QTest>

#include <QPainter>

#include <vector>

#include "pictures/picture_reader.h"
#include "ui/block_cache.h"
#include "ui/picker_picture.h"
#include "ui/picker_zoom.h"
#include "ui/picture_reduce.h"
#include "ui/zoomed_picture.h"

namespace {

// Pixel (x, y), channel c, of a test picture: values that differ everywhere.
uint8_t Value(int x, int y, int c)
{
    // The factors differ for x, y and channel, so mixing up rows, columns or colours changes the
    // averages. The sum wraps at 256: x 1, y 2, channel 1 gives 37 + 182 + 53 = 272, so 16.
    return static_cast<uint8_t>((x * 37 + y * 91 + c * 53) % 256);
}

// The average of what the square holds, rounded half up, computed pixel by
// pixel.
uint8_t Average(int width, int height, int factor, int ox, int oy, int c)
{
    // Squares at the right and bottom edges are cut, and only pixels inside the picture are
    // counted. For 9 x 7 with factor 4, square (2, 1) holds column 8 and rows 4 to 6, so 3 pixels.
    int sum = 0;
    int count = 0;
    for (int y = oy * factor; y < std::min(height, (oy + 1) * factor); ++y) {
        for (int x = ox * factor; x < std::min(width, (ox + 1) * factor); ++x) {
            sum += Value(x, y, c);
            ++count;
        }
    }
    // Adds a half before the whole-number division: sum 1 of 2 pixels gives 4 / 4 = 1, sum 1 of 3
    // gives 5 / 6 = 0. The count is above zero as long as the square starts inside the picture.
    return static_cast<uint8_t>((2 * sum + count) / (2 * count));
}

}  // namespace

// The reducer and the cache are tested alone with values made in memory. The last test reads real
// picture files and runs the whole path from opening to drawing.
class PicturePiecesTest : public QObject {
    Q_OBJECT

private slots:
    void ReducerAveragesEverySquare_data();
    void ReducerAveragesEverySquare();
    void ReducerRoundsHalfUp();
    void CacheDropsTheLeastRecentlyUsed();
    void PickerViewOpensWithOneDecode_data();
    void PickerViewOpensWithOneDecode();
};

void PicturePiecesTest::ReducerAveragesEverySquare_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("factor");
    QTest::addColumn<int>("chunk");  // rows fed at a time
    QTest::newRow("factor 1 keeps the picture") << 7 << 5 << 1 << 2;
    QTest::newRow("whole squares") << 8 << 4 << 2 << 4;
    // Gives 3 x 2 squares, the right ones 1 pixel wide and the bottom ones 3 rows high. Feeding 3
    // rows at a time also splits the squares of 4 rows between calls.
    QTest::newRow("right and bottom squares cut") << 9 << 7 << 4 << 3;
    // A single square holds all 6 pixels, so the divisor is 6 and not 64.
    QTest::newRow("picture smaller than a square") << 3 << 2 << 8 << 1;
    QTest::newRow("one column") << 1 << 17 << 4 << 5;
    QTest::newRow("rows fed one by one") << 33 << 19 << 8 << 1;
    // The same picture as in the row above: how the rows are divided among the calls must not
    // change the result.
    QTest::newRow("all rows at once") << 33 << 19 << 8 << 19;
}

void PicturePiecesTest::ReducerAveragesEverySquare()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, factor);
    QFETCH(int, chunk);
    std::vector<uint8_t> picture;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c)
                picture.push_back(Value(x, y, c));
        }
    }
    std::vector<int> rowsEmitted;
    std::vector<uint8_t> out;
    // Notes the index of each finished row and appends its pixels, so both the order of the rows
    // and their contents can be checked afterwards.
    TRowReducer reducer(width, height, factor, [&](int row, const uint8_t* pixels) {
        rowsEmitted.push_back(row);
        out.insert(out.end(), pixels, pixels + 3 * ((width + factor - 1) / factor));
    });
    // Rounds up, so a cut square still gets its pixel: (9 + 3) / 4 = 3.
    const int outWidth = (width + factor - 1) / factor;
    const int outHeight = (height + factor - 1) / factor;
    QCOMPARE(reducer.OutWidth(), outWidth);
    QCOMPARE(reducer.OutHeight(), outHeight);
    const std::size_t stride = std::size_t{3} * width;
    // The last call gets only the rows that are left: 7 rows in threes go in as 3, 3 and 1.
    for (int y = 0; y < height; y += chunk)
        reducer.AddRows(picture.data() + stride * y, stride, std::min(chunk, height - y));
    std::vector<int> expectedRows(outHeight);
    for (int i = 0; i < outHeight; ++i)
        expectedRows[i] = i;
    // Each row must come once and in order. Nothing is called to finish, so a cut bottom row has
    // to come out as soon as the picture's last row is in.
    QCOMPARE(rowsEmitted, expectedRows);
    for (int oy = 0; oy < outHeight; ++oy) {
        for (int ox = 0; ox < outWidth; ++ox) {
            for (int c = 0; c < 3; ++c)
                QCOMPARE(int(out[(std::size_t(oy) * outWidth + ox) * 3 + c]),
                         int(Average(width, height, factor, ox, oy, c)));
        }
    }
}

void PicturePiecesTest::ReducerRoundsHalfUp()
{
    // 0 and 1 average to 0.5: 1. Three pixels 0, 1, 0 (a cut square) to 0.
    const uint8_t rows[2][9] = {{0, 0, 0, 1, 1, 1, 0, 0, 0}, {0, 0, 0, 1, 1, 1, 1, 1, 1}};
    std::vector<uint8_t> out;
    // Three pixels by two rows with factor 2 give one row of two pixels, 6 bytes, so assign() has
    // no earlier row to overwrite.
    TRowReducer reducer(3, 2, 2, [&out](int, const uint8_t* p) { out.assign(p, p + 6); });
    reducer.AddRows(&rows[0][0], 9, 2);
    // The left square holds 0, 1, 0, 1 and the cut right one 0, 1. Both average to 0.5 and round
    // up to 1.
    QCOMPARE(out, (std::vector<uint8_t>{1, 1, 1, 1, 1, 1}));
    TRowReducer cut(3, 1, 4, [&out](int, const uint8_t* p) { out.assign(p, p + 3); });
    cut.AddRows(&rows[0][0], 9, 1);
    // The sum 1 is divided by the 3 pixels present, and 0.33 rounds down to 0.
    QCOMPARE(out, (std::vector<uint8_t>{0, 0, 0}));
}

void PicturePiecesTest::CacheDropsTheLeastRecentlyUsed()
{
    const QImage block(16, 16, QImage::Format_BGR888);
    // Room for two blocks.
    TBlockCache cache(2 * static_cast<std::size_t>(block.sizeInBytes()));
    // Lists the columns whose block had to be made, so a hit in the cache adds nothing.
    QList<int> made;
    auto get = [&](int column) {
        return cache.Get({0, column, 0}, [&] {
            made << column;
            QImage b = block;
            // Filling gives the copy its own pixels, so block stays unchanged, and the red value
            // tells which column was asked for.
            b.fill(QColor(column, 0, 0));
            return b;
        });
    };
    QCOMPARE(get(1).pixelColor(0, 0), QColor(1, 0, 0));
    get(2);
    get(1);  // 2 is now the least recently used
    get(3);
    QCOMPARE(made, (QList<int>{1, 2, 3}));
    QCOMPARE(cache.Count(), std::size_t{2});
    QCOMPARE(cache.Bytes(), 2 * static_cast<std::size_t>(block.sizeInBytes()));
    get(1);
    // Block 1 is the oldest but was used again before 3 came, so it is still held.
    QCOMPARE(made, (QList<int>{1, 2, 3}));
    get(2);
    // Block 2 had to make room for 3, so it is made a second time.
    QCOMPARE(made, (QList<int>{1, 2, 3, 2}));
    // Another level is another block.
    cache.Get({1, 1, 0}, [&] { made << -1; return block; });
    // Column 1 and row 0 are held for level 0 already, yet the maker runs, so the level is part of
    // the key.
    QCOMPARE(made.last(), -1);
    // A block larger than the whole capacity is still held, alone.
    TBlockCache small(16);
    small.Get({0, 0, 0}, [&] { return block; });
    QCOMPARE(small.Count(), std::size_t{1});
    small.Get({0, 1, 0}, [&] { return block; });
    // The second block takes the place of the first, so the cache goes over its capacity by one
    // block at most here.
    QCOMPARE(small.Count(), std::size_t{1});
    cache.Clear();
    QCOMPARE(cache.Bytes(), std::size_t{0});
}

void PicturePiecesTest::PickerViewOpensWithOneDecode_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("JPEG, its copy decoded small") << QStringLiteral("pictures/map/osm-300x200.jpg");
    QTest::newRow("PNG, its copy averaged as it passes") << QStringLiteral("pictures/map/osm-300x200.png");
    QTest::newRow("interlaced PNG, cached as its copy is made")
        << QStringLiteral("pictures/map/osm-300x200-interlaced.png");
    QTest::newRow("TIFF") << QStringLiteral("pictures/map/osm-300x200-strips-lzw.tif");
}

// Opened as the picker opens it: the progress runs to its end, and the 1:1
// view, read from the cache made when it is first needed, is the picture as
// the run's reader decodes it.
void PicturePiecesTest::PickerViewOpensWithOneDecode()
{
    QFETCH(QString, path);
    const QString file = QStringLiteral(TESSELLOR_TESTDATA "/") + path;
    TZoomedPictureLimits limits;
    limits.ReducedSide = 64;  // 1:8 for 300 x 200
    // These start unequal, so the comparison of done and total below fails if no progress is ever
    // reported.
    int done = 0, total = -1;
    // Starts as true, so the opening itself has to set it to false.
    bool cancelled = true;
    // The callback stores both numbers and, through the comma operator, returns true, which lets
    // the opening go on.
    const std::unique_ptr<TZoomedPicture> picture = OpenPickerView(
        file, limits, [&](int d, int t) { return done = d, total = t, true; }, cancelled);
    QVERIFY(!cancelled);
    QVERIFY(picture);
    QCOMPARE(picture->Size(), QSize(300, 200));
    // Level 3 is 1:8: at 1:4 the width is still 75, above the limit of 64, and at 1:8 it is 38.
    QCOMPARE(picture->ReducedLevel(), 3);
    QCOMPARE(done, total);
    TPickerZoom zoom;
    // Fit depends on the picture and the view, and the range of steps on fit, so both are set
    // before the step.
    zoom.SetPicture(picture->Size());
    zoom.SetView(QSize(100, 100));
    zoom.SetStep(0);
    // A new QImage is not cleared, so the drawing has to cover all of its pixels for the
    // comparison to hold.
    QImage shown(300, 200, QImage::Format_BGR888);
    {
        // The inner block ends the painter before the image is compared.
        QPainter painter(&shown);
        picture->Draw(painter, QRect(0, 0, 300, 200), zoom);
    }
    const std::string name = file.toStdString();
    // Chooses the reader by the file's ending. Both PNG rows, plain and interlaced, take the last
    // branch.
    const std::unique_ptr<TPictureReader> whole = path.endsWith(QLatin1String(".jpg")) ? OpenJpegReader(name)
                                                  : path.endsWith(QLatin1String(".tif")) ? OpenTiffReader(name)
                                                                                         : OpenPngReader(name);
    QImage expected(300, 200, QImage::Format_BGR888);
    // The rows are written straight into the image, so the reader is given the image's own line
    // length as its stride.
    whole->ReadRows(expected.bits(), static_cast<std::size_t>(expected.bytesPerLine()), 200);
    QCOMPARE(shown, expected);
}

QTEST_MAIN(PicturePiecesTest)
#include "picture_pieces_test.moc"

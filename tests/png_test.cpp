// PNG tile writer: every check reads the output with libpng, zlib's inflate
// or the test's own filter arithmetic, never with the writer's code.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "encoding/png_encoder.h"
#include "encoding/pngimage.h"
#include "platform/bitmap.h"
#include "platform/error.h"
#include "platform/streams.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Compared with the first eight bytes of a file. Chunk parsing starts right behind them, at offset
// 8.
constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// One parsed chunk. Its length and CRC fields are checked and then dropped, so in the file it
// takes 12 bytes more than Data holds.
struct Chunk {
    std::string Type;
    Bytes Data;
};

// Reads four bytes, highest first: 00 00 01 00 gives 256. The casts come before the shifts because
// a plain uint8_t would be promoted to signed int, and a first byte of 0x80 or more shifted by 24
// does not fit there.
uint32_t BigEndian32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Splits a PNG file into its chunks, checking the signature, lengths and CRCs.
std::vector<Chunk> ParseChunks(const Bytes& file)
{
    std::vector<Chunk> chunks;
    // The size test comes first so that memcmp never reads beyond a short file. A bad signature
    // yields an empty list as well as the recorded failure.
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) {
        ADD_FAILURE() << "no PNG signature";
        return chunks;
    }
    std::size_t at = 8;
    while (at < file.size()) {
        // Twelve bytes are the smallest chunk: length, type and CRC of four bytes each, with no
        // data. The subtraction cannot wrap because the loop condition keeps at below the file
        // size.
        if (file.size() - at < 12) {
            ADD_FAILURE() << "truncated chunk at " << at;
            break;
        }
        const uint32_t length = BigEndian32(&file[at]);
        // The length comes from the file and may be any 32-bit value, so it is compared with the
        // room left instead of being added to at. The check above has already ensured the 12 bytes
        // subtracted here.
        if (file.size() - at - 12 < length) {
            ADD_FAILURE() << "chunk at " << at << " runs past the end";
            break;
        }
        Chunk chunk;
        chunk.Type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
        chunk.Data.assign(file.begin() + at + 8, file.begin() + at + 8 + length);
        // The CRC covers the type and the data but not the length field, hence the start at offset
        // 4 and the 4 added to the length.
        const uLong crc = crc32(0, &file[at + 4], 4 + length);
        EXPECT_EQ(BigEndian32(&file[at + 8 + length]), crc) << chunk.Type << " chunk at " << at;
        chunks.push_back(std::move(chunk));
        at += 12 + length;
    }
    return chunks;
}

// The IDAT chunks of a file carry one zlib stream cut at arbitrary places, so a single chunk need
// not inflate by itself. They are joined in file order first.
Bytes JoinedIdat(const std::vector<Chunk>& chunks)
{
    Bytes joined;
    for (const Chunk& chunk : chunks)
        if (chunk.Type == "IDAT")
            joined.insert(joined.end(), chunk.Data.begin(), chunk.Data.end());
    return joined;
}

// Inflates one complete zlib stream; fails unless it ends exactly at the end.
Bytes Inflate(const Bytes& compressed)
{
    // Zeroing the struct leaves the allocator pointers null, which makes zlib use its own
    // allocation functions.
    z_stream zs{};
    EXPECT_EQ(inflateInit(&zs), Z_OK);
    Bytes out;
    uint8_t buffer[65536];
    zs.next_in = const_cast<Bytef*>(compressed.data());
    zs.avail_in = static_cast<uInt>(compressed.size());
    int rc = Z_OK;
    // inflate returns Z_OK as long as it makes progress. A truncated stream ends in Z_BUF_ERROR
    // and a damaged one in Z_DATA_ERROR, so the loop stops in those cases too and the check below
    // reports them.
    while (rc == Z_OK) {
        zs.next_out = buffer;
        zs.avail_out = sizeof(buffer);
        rc = inflate(&zs, Z_NO_FLUSH);
        // avail_out is what inflate left unused, so only bytes really produced are appended. For
        // 786944 bytes of output that means twelve full buffers of 65536 and a last piece of 512.
        out.insert(out.end(), buffer, buffer + (sizeof(buffer) - zs.avail_out));
    }
    EXPECT_EQ(rc, Z_STREAM_END) << (zs.msg ? zs.msg : "");
    EXPECT_EQ(zs.avail_in, 0u) << "bytes after the zlib stream";
    inflateEnd(&zs);
    return out;
}

// Width and Height are set only after a complete decode. After a failure they stay 0, so the size
// comparison in ExpectPixelsDecode fails as well.
struct TDecoded {
    uint32_t Width = 0;
    uint32_t Height = 0;
    Bytes Rgb;
};

TDecoded DecodeWithLibpng(const Bytes& file)
{
    png_image image;
    // libpng's simplified API needs the struct zeroed and the version set before the first call;
    // it rejects an image whose opaque pointer is not null.
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    TDecoded decoded;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        ADD_FAILURE() << "libpng: " << image.message;
        return decoded;
    }
    // Must stand between the two read calls: the first one fills in the file's own format, and
    // this overrides it to ask for 8-bit RGB. PNG_IMAGE_SIZE depends on the format, so the buffer
    // is sized only afterwards.
    image.format = PNG_FORMAT_RGB;
    decoded.Rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without padding, which is the layout TileRgb builds for
    // the comparison.
    if (!png_image_finish_read(&image, nullptr, decoded.Rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << "libpng: " << image.message;
        png_image_free(&image);
        return decoded;
    }
    decoded.Width = image.width;
    decoded.Height = image.height;
    return decoded;
}

// The tile's pixels top row first, red green blue.
Bytes TileRgb(const TBitmap& tile)
{
    Bytes rgb;
    rgb.reserve(tile.ByteSize());
    for (int y = 0; y < tile.Height(); ++y)
        for (int x = 0; x < tile.Width(); ++x) {
            const uint8_t* p = tile.Row(y) + 3 * x;
            // The bitmap stores blue, green, red, so the three bytes are taken in reverse.
            rgb.insert(rgb.end(), {p[2], p[1], p[0]});
        }
    return rgb;
}

// The expected Sub filter for 3-byte pixels: each byte minus the same channel of the pixel to its
// left, modulo 256. The first pixel has no left neighbour and stays as it is. A 10 that follows
// 200 in its channel becomes 10 - 200 + 256 = 66.
Bytes SubFiltered(const uint8_t* rgb, std::size_t length)
{
    Bytes out(length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<uint8_t>(rgb[i] - (i >= 3 ? rgb[i - 3] : 0));
    return out;
}

// Picks whichever of left (a), above (b) and upper left (c) is nearest to a + b - c. With a=33,
// b=19, c=27 the estimate is 25, the distances are 8, 6 and 2, and 27 is returned. On equal
// distances a goes before b and b before c; another order would restore wrong bytes.
int Paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// Undoes one filtered row in place, given the previous unfiltered row.
void Unfilter(uint8_t type, uint8_t* row, const uint8_t* prior, std::size_t length, std::size_t step)
{
    // Must run from left to right: row[i - step] has to be restored already when it serves as the
    // left neighbour. step is the number of bytes per pixel, so neighbours belong to the same
    // channel.
    for (std::size_t i = 0; i < length; ++i) {
        const int a = i >= step ? row[i - step] : 0;
        const int b = prior[i];
        const int c = i >= step ? prior[i - step] : 0;
        int predictor = 0;
        switch (type) {
        case 0: predictor = 0; break;
        case 1: predictor = a; break;
        case 2: predictor = b; break;
        // The sum is formed in int and keeps its ninth bit: 200 and 100 average to 150, where a
        // byte sum would have wrapped to 44.
        case 3: predictor = (a + b) / 2; break;
        case 4: predictor = Paeth(a, b, c); break;
        // An unknown type is reported once and the row is left filtered, so a pixel comparison
        // that follows fails too.
        default: ADD_FAILURE() << "filter type " << int(type); return;
        }
        // The cast brings the sum back modulo 256 and so undoes the wrap of the filter: 66 + 200 =
        // 266 becomes 10.
        row[i] = static_cast<uint8_t>(row[i] + predictor);
    }
}

// The C++ standard fixes the number sequence of mt19937, so a seed gives the same tile on every
// platform. Such bytes hardly compress, which the tests with several IDAT chunks depend on.
TBitmap NoiseTile(int width, int height, unsigned seed)
{
    TBitmap tile(width, height);
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < tile.ByteSize(); ++i)
        tile.Data()[i] = static_cast<uint8_t>(random());
    return tile;
}

TBitmap LoadPpm(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    // Exactly one whitespace byte separates the header from the pixels. Left in the stream, it
    // would shift every channel by one byte.
    in.get();
    // A failed number read leaves the stream in a failed state, so this one test covers a missing
    // file, a broken header and a sample depth other than 8 bits.
    if (!in || magic != "P6" || maxValue != 255)
        throw std::runtime_error("cannot read " + path);
    TBitmap bitmap(width, height);
    Bytes row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(row.size()));
        if (!in)
            throw std::runtime_error("short pixel data in " + path);
        for (int x = 0; x < width; ++x) {
            // PPM holds red, green, blue and the bitmap blue, green, red, so the outer two
            // channels change places.
            bitmap.Row(y)[3 * x] = row[3 * x + 2];
            bitmap.Row(y)[3 * x + 1] = row[3 * x + 1];
            bitmap.Row(y)[3 * x + 2] = row[3 * x];
        }
    }
    return bitmap;
}

const TBitmap& Picture()
{
    // Loaded on the first call and shared by all later ones. If loading throws, the static stays
    // uninitialised and the next call tries again.
    static const TBitmap picture = LoadPpm(std::string(TESSELLOR_TESTDATA) + "/bmp/osm-300x200-24bpp.ppm");
    return picture;
}

// A tile cut from the picture as the run cuts it: black where it overhangs.
TBitmap PictureTile(int x, int y, int width, int height)
{
    TBitmap tile(width, height);
    tile.CopyFrom(Picture(), x, y);
    return tile;
}

Bytes EncodeTile(const TBitmap& tile)
{
    TMemoryStream stream;
    EncodeTilePNG(tile, stream);
    // The writer must leave the stream positioned at its end, so that a caller can go on writing
    // behind the image.
    EXPECT_EQ(stream.Position(), stream.Size());
    return stream.Bytes();
}

// Goes through TPNGObject directly, so filters, interlacing and the IDAT limit can vary, which
// EncodeTile does not offer. filters is a set of FilterBit values, and interlacing is 0 for plain
// rows or 1 for Adam7.
Bytes SaveImage(const TBitmap& tile, uint8_t filters, uint8_t interlacing, int32_t idatLimit = 65535)
{
    TPNGObject image;
    image.Assign(tile);
    image.SetDeflateLevel(9);
    image.SetRowFilters(filters);
    image.SetInterlacing(interlacing);
    image.SetIdatChunkLimit(idatLimit);
    TMemoryStream stream;
    image.SaveToStream(stream);
    return stream.Bytes();
}

// Only IHDR, IDAT..., IEND, and the file is exactly as long as they are.
void ExpectTileLayout(const Bytes& file, const std::vector<Chunk>& chunks)
{
    // ASSERT leaves only this helper, not the calling test. It also guards front() and back()
    // against an empty list.
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks.front().Type, "IHDR");
    EXPECT_EQ(chunks.back().Type, "IEND");
    std::size_t idatBytes = 0, idatCount = 0;
    for (std::size_t i = 1; i + 1 < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].Type, "IDAT") << "chunk " << i;
        idatBytes += chunks[i].Data.size();
        ++idatCount;
    }
    // The sum is 8 bytes of signature, 25 for IHDR (12 + 13 of data), 12 around each IDAT and 12
    // for the empty IEND. One IDAT with 100 bytes makes 8 + 25 + 100 + 12 + 12 = 157.
    EXPECT_EQ(file.size(), 8 + 25 + idatBytes + 12 * idatCount + 12);
}

void ExpectPixelsDecode(const Bytes& file, const TBitmap& tile)
{
    const TDecoded decoded = DecodeWithLibpng(file);
    EXPECT_EQ(decoded.Width, static_cast<uint32_t>(tile.Width()));
    EXPECT_EQ(decoded.Height, static_cast<uint32_t>(tile.Height()));
    // Comparing inside EXPECT_TRUE keeps a failure from printing both pixel arrays.
    EXPECT_TRUE(decoded.Rgb == TileRgb(tile)) << "decoded pixels differ from the tile";
}

// ---------------------------------------------------------------- format

TEST(PngTile, BlackTileIsExact)
{
    // The tile is not painted: the expected zeros below require a new TBitmap to be all black.
    const Bytes file = EncodeTile(TBitmap(64, 64));
    ASSERT_GT(file.size(), 8u + 25u);
    EXPECT_TRUE(std::equal(kSignature, kSignature + 8, file.begin()));
    // Length 13, the type, width and height 64, bit depth 8, colour type 2 for RGB, then zero for
    // compression, filter method and interlacing. The last four bytes are the CRC.
    const Bytes ihdr = {0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x40, 0x00,
                        0x00, 0x00, 0x40, 0x08, 0x02, 0x00, 0x00, 0x00, 0x25, 0x0B, 0xE6, 0x89};
    EXPECT_EQ(Bytes(file.begin() + 8, file.begin() + 33), ihdr);
    const Bytes iend = {0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    EXPECT_EQ(Bytes(file.end() - 12, file.end()), iend);

    const auto chunks = ParseChunks(file);
    ExpectTileLayout(file, chunks);
    ASSERT_EQ(chunks.size(), 3u);
    ASSERT_GE(chunks[1].Data.size(), 2u);
    // The two zlib header bytes: 0x78 stands for deflate with a 32 KB window, and 0xDA carries the
    // flag for maximum compression.
    EXPECT_EQ(chunks[1].Data[0], 0x78);
    EXPECT_EQ(chunks[1].Data[1], 0xDA);
    Bytes expected;
    for (int row = 0; row < 64; ++row) {
        // Each row is the filter type 1 for Sub and 64 * 3 = 192 zero bytes, so the whole stream
        // inflates to 64 * 193 = 12352 bytes.
        expected.push_back(0x01);
        expected.insert(expected.end(), 192, 0x00);
    }
    EXPECT_EQ(Inflate(chunks[1].Data), expected);
}

TEST(PngTile, TopRowComesFirstAsRgb)
{
    TBitmap tile(64, 64);
    // Two equal pixels in the top row only. Rows written bottom first would begin with zeros, and
    // a wrong channel order would swap C8 and 32. The second pixel equals the first, so Sub turns
    // it into three zeros.
    for (int x = 0; x < 2; ++x) {
        tile.Row(0)[3 * x] = 50;
        tile.Row(0)[3 * x + 1] = 100;
        tile.Row(0)[3 * x + 2] = 200;
    }
    const Bytes data = Inflate(JoinedIdat(ParseChunks(EncodeTile(tile))));
    ASSERT_GE(data.size(), 7u);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 7), (Bytes{0x01, 0xC8, 0x64, 0x32, 0x00, 0x00, 0x00}));
}

struct TTileCase {
    const char* Name;
    TBitmap Tile;
};

// Widths and heights mostly differ, so swapping the two would show, and two tiles reach past the
// picture to bring black areas next to real content.
std::vector<TTileCase> SomeTiles()
{
    std::vector<TTileCase> tiles;
    tiles.push_back({"noise 64x64", NoiseTile(64, 64, 1)});
    tiles.push_back({"picture 96x128", PictureTile(10, 20, 96, 128)});
    tiles.push_back({"picture 512x64 over the right edge", PictureTile(0, 100, 512, 64)});
    tiles.push_back({"picture 192x384 over the bottom edge", PictureTile(200, 0, 192, 384)});
    return tiles;
}

TEST(PngTile, ImageDataIsSubFilteredRowsTopFirst)
{
    for (const TTileCase& c : SomeTiles()) {
        SCOPED_TRACE(c.Name);
        const Bytes file = EncodeTile(c.Tile);
        const auto chunks = ParseChunks(file);
        ExpectTileLayout(file, chunks);
        const Bytes data = Inflate(JoinedIdat(chunks));
        const std::size_t rowLength = 3 * static_cast<std::size_t>(c.Tile.Width());
        // One filter byte precedes each row: the 512x64 tile gives 64 * (1 + 1536) = 98368 bytes.
        // The exact size is asserted first because the loop below indexes by it.
        ASSERT_EQ(data.size(), c.Tile.Height() * (1 + rowLength));
        const Bytes rgb = TileRgb(c.Tile);
        for (int y = 0; y < c.Tile.Height(); ++y) {
            const uint8_t* line = data.data() + y * (1 + rowLength);
            ASSERT_EQ(line[0], 1) << "row " << y;
            const Bytes expected = SubFiltered(rgb.data() + y * rowLength, rowLength);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), line + 1)) << "row " << y;
        }
    }
}

TEST(PngTile, LargeImageDataSplitsIntoFullIdatChunks)
{
    const TBitmap tile = NoiseTile(512, 512, 7);
    // A limit below 65535 is expected to be raised to it, so 1000 still gives chunks of 65535
    // bytes, while the larger 100000 is taken as set.
    struct {
        int32_t Limit;
        std::size_t ChunkSize;
    } const cases[] = {{65535, 65535}, {1000, 65535}, {100000, 100000}};
    for (const auto& c : cases) {
        SCOPED_TRACE("IdatChunkLimit " + std::to_string(c.Limit));
        const Bytes file = c.Limit == 65535 ? EncodeTile(tile) : SaveImage(tile, FilterBit(pfSub), 0, c.Limit);
        const auto chunks = ParseChunks(file);
        ExpectTileLayout(file, chunks);
        ASSERT_GT(chunks.size(), 4u) << "noise must need several IDAT chunks";
        // The bound leaves out IEND and the last IDAT, which takes whatever remains and is checked
        // separately below.
        for (std::size_t i = 1; i + 2 < chunks.size(); ++i)
            EXPECT_EQ(chunks[i].Data.size(), c.ChunkSize) << "IDAT " << i;
        const std::size_t last = chunks[chunks.size() - 2].Data.size();
        EXPECT_GE(last, 1u);
        EXPECT_LE(last, c.ChunkSize);
        // 512 rows of 1 + 3 * 512 = 1537 bytes.
        EXPECT_EQ(Inflate(JoinedIdat(chunks)).size(), 786944u);
    }
}

// ---------------------------------------------------------------- decoding

TEST(PngDecode, PictureTilesDecodeToTheirPixels)
{
    for (const TTileCase& c : SomeTiles()) {
        SCOPED_TRACE(c.Name);
        ExpectPixelsDecode(EncodeTile(c.Tile), c.Tile);
    }
}

TEST(PngDecode, PngcheckFindsNoFault)
{
    const char* pngcheck = "/usr/bin/pngcheck";
    if (!std::filesystem::exists(pngcheck))
        GTEST_SKIP() << "pngcheck is not installed";
    const auto dir = std::filesystem::temp_directory_path();
    const struct {
        const char* Name;
        Bytes File;
    } files[] = {
        {"tile", EncodeTile(PictureTile(64, 64, 128, 128))},
        {"interlaced, all filters", SaveImage(PictureTile(0, 0, 300, 200), AllPngFilters, 1)},
        {"several IDAT", EncodeTile(NoiseTile(512, 512, 3))},
    };
    int n = 0;
    for (const auto& f : files) {
        SCOPED_TRACE(f.Name);
        // The process id and the counter keep the names apart when several test processes share
        // the temporary directory.
        const auto path = dir / ("tessellor_png_test_" + std::to_string(::getpid()) + "_" + std::to_string(n++) + ".png");
        WriteWholeFile(path.string(), f.File.data(), f.File.size());
        // With -q pngcheck prints only when it finds a problem, so empty output is part of the
        // result. popen captures standard output alone, hence the redirection of the error stream.
        const std::string command = std::string(pngcheck) + " -q '" + path.string() + "' 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[256];
        // Reads to the end of the output before pclose, so the child is not cut off while it is
        // still writing.
        while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr)
            output += buffer;
        const int status = ::pclose(pipe);
        std::filesystem::remove(path);
        EXPECT_EQ(status, 0) << output;
        EXPECT_EQ(output, "");
    }
}

// Every filter choice and both row orders must still give the tile's pixels.
TEST(PngDecode, EveryFilterSetAndInterlacingDecodes)
{
    // Besides a regular tile, two small ones with odd sizes leave partly filled or empty passes
    // when interlaced. With 8 filter sets and both row orders this makes 48 files.
    const TBitmap tiles[] = {PictureTile(30, 40, 64, 64), PictureTile(290, 190, 13, 7), NoiseTile(9, 3, 5)};
    const uint8_t filterSets[] = {0,
                                  FilterBit(pfNone),
                                  FilterBit(pfUp),
                                  FilterBit(pfAverage),
                                  FilterBit(pfPaeth),
                                  uint8_t(FilterBit(pfSub) | FilterBit(pfUp)),
                                  uint8_t(FilterBit(pfAverage) | FilterBit(pfPaeth)),
                                  AllPngFilters};
    for (const TBitmap& tile : tiles)
        for (const uint8_t filters : filterSets)
            for (const uint8_t interlacing : {uint8_t{0}, uint8_t{1}}) {
                SCOPED_TRACE(std::to_string(tile.Width()) + "x" + std::to_string(tile.Height()) + " filters "
                             + std::to_string(filters) + " interlacing " + std::to_string(interlacing));
                const Bytes file = SaveImage(tile, filters, interlacing);
                const auto chunks = ParseChunks(file);
                ExpectTileLayout(file, chunks);
                ASSERT_EQ(chunks[0].Data.size(), 13u);
                // The interlace method is the last of the 13 IHDR bytes.
                EXPECT_EQ(chunks[0].Data[12], interlacing);
                ExpectPixelsDecode(file, tile);
            }
}

// ---------------------------------------------------------------- interlacing

TEST(PngInterlace, ImageDataHoldsTheSevenAdam7Passes)
{
    // A pass takes every DX-th pixel from column X0 in every DY-th row from row Y0.
    struct TPass {
        int X0, Y0, DX, DY;
    };
    const TPass passes[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    const TBitmap tiles[] = {PictureTile(100, 50, 64, 64), NoiseTile(13, 7, 9), NoiseTile(1, 1, 2),
                             NoiseTile(5, 9, 4)};
    for (const TBitmap& tile : tiles) {
        SCOPED_TRACE(std::to_string(tile.Width()) + "x" + std::to_string(tile.Height()));
        const Bytes file = SaveImage(tile, FilterBit(pfSub), 1);
        const Bytes data = Inflate(JoinedIdat(ParseChunks(file)));
        const Bytes rgb = TileRgb(tile);
        std::size_t at = 0;
        for (int p = 0; p < 7; ++p) {
            const TPass& pass = passes[p];
            // The division rounds up to count a partly covered step. At width 13, pass 2 gets (13
            // - 4 + 7) / 8 = 2 columns, at x = 4 and 12. A tile that ends before X0 gets none.
            const int width = tile.Width() > pass.X0 ? (tile.Width() - pass.X0 + pass.DX - 1) / pass.DX : 0;
            const int height = tile.Height() > pass.Y0 ? (tile.Height() - pass.Y0 + pass.DY - 1) / pass.DY : 0;
            // An empty pass leaves nothing in the stream, not even filter bytes. A 1x1 tile
            // therefore consists of pass 1 alone, 4 bytes in all.
            if (width == 0 || height == 0)
                continue;
            const std::size_t rowLength = 3 * static_cast<std::size_t>(width);
            // Every pass is filtered as an image of its own, so the row above its first row counts
            // as zeros, not as the last row of the pass before.
            Bytes prior(rowLength, 0);
            for (int k = 0; k < height; ++k) {
                ASSERT_LE(at + 1 + rowLength, data.size()) << "pass " << p + 1 << " row " << k;
                const uint8_t type = data[at];
                EXPECT_EQ(type, 1) << "pass " << p + 1 << " row " << k;
                Bytes row(data.begin() + at + 1, data.begin() + at + 1 + rowLength);
                Unfilter(type, row.data(), prior.data(), rowLength, 3);
                for (int i = 0; i < width; ++i) {
                    // Maps pixel i of pass row k back to its byte offset in the full image. In a
                    // 13-pixel-wide tile, k = 1 and i = 1 of pass 7 is row 3, column 1: 3 * (3 *
                    // 13 + 1) = 120.
                    const std::size_t pixel = 3 * ((pass.Y0 + k * pass.DY) * std::size_t(tile.Width()) + pass.X0 + i * pass.DX);
                    ASSERT_TRUE(std::equal(row.begin() + 3 * i, row.begin() + 3 * i + 3, rgb.begin() + pixel))
                        << "pass " << p + 1 << " row " << k << " pixel " << i;
                }
                prior = row;
                at += 1 + rowLength;
            }
        }
        // The seven passes must use up the data exactly; surplus rows would otherwise go
        // unnoticed.
        EXPECT_EQ(at, data.size()) << "image data beyond the seven passes";
        ExpectPixelsDecode(file, tile);
    }
}

// ---------------------------------------------------------------- repetition

TEST(PngRepeat, SameTileGivesSameBytesAlsoWithAReusedContext)
{
    const TBitmap a = PictureTile(0, 0, 128, 128);
    const TBitmap b = NoiseTile(512, 512, 11);
    const Bytes freshA = EncodeTile(a);
    const Bytes freshB = EncodeTile(b);
    EXPECT_EQ(EncodeTile(a), freshA);

    TPngEncoderContext context;
    auto encodeWith = [&context](const TBitmap& tile) {
        TMemoryStream stream;
        EncodeTilePNG(tile, stream, context);
        return stream.Bytes();
    };
    // Small, large, small: the second tile needs more room than the first, and the third runs
    // after data of the larger one. Neither may change the output compared with an encoder used
    // once.
    EXPECT_EQ(encodeWith(a), freshA);
    EXPECT_EQ(encodeWith(b), freshB);
    EXPECT_EQ(encodeWith(a), freshA);

    // Another level in between, then a failed stream: the context must still
    // start every tile like a new compressor.
    {
        TPNGObject other;
        // The workspace is passed by pointer and shared with the context, which outlives this
        // object.
        other.SetWorkspace(&context.Workspace);
        other.Assign(b);
        other.SetDeflateLevel(1);
        TMemoryStream stream;
        other.SaveToStream(stream);
    }
    EXPECT_EQ(encodeWith(a), freshA);
    {
        TPNGObject broken;
        broken.SetWorkspace(&context.Workspace);
        broken.Assign(a);
        // zlib accepts levels from -1 to 9, so the save throws while it holds the shared
        // workspace. The encode after this block must not notice.
        broken.SetDeflateLevel(42);
        TMemoryStream stream;
        EXPECT_THROW(broken.SaveToStream(stream), Exception);
    }
    EXPECT_EQ(encodeWith(b), freshB);
}

TEST(PngRepeat, ImageSavedTwiceGivesSameBytes)
{
    TPNGObject image;
    image.Assign(PictureTile(50, 50, 64, 96));
    image.SetDeflateLevel(9);
    TMemoryStream first, second;
    image.SaveToStream(first);
    // The second save starts from whatever the first left in the image, so a save must not alter
    // or use up the state it reads.
    image.SaveToStream(second);
    EXPECT_EQ(first.Bytes(), second.Bytes());
}

TEST(PngRepeat, BytesAlreadyInTheStreamStay)
{
    const TBitmap tile = PictureTile(200, 100, 64, 64);
    const Bytes alone = EncodeTile(tile);
    TMemoryStream stream;
    const Bytes prior = {'p', 'r', 'i', 'o', 'r'};
    // Leaves the position at 5, and encoding is expected to begin there instead of at the start of
    // the stream.
    stream.Write(prior.data(), prior.size());
    EncodeTilePNG(tile, stream);
    EXPECT_EQ(stream.Position(), stream.Size());
    ASSERT_EQ(stream.Size(), prior.size() + alone.size());
    EXPECT_EQ(Bytes(stream.Bytes().begin(), stream.Bytes().begin() + 5), prior);
    EXPECT_EQ(Bytes(stream.Bytes().begin() + 5, stream.Bytes().end()), alone);
}

// ---------------------------------------------------------------- filter choice

TEST(PngChooseRowFilter, PicksTheTypeWithMostRepeats)
{
    const uint8_t all = AllPngFilters;
    const uint8_t sub = FilterBit(pfSub), up = FilterBit(pfUp), none = FilterBit(pfNone);
    // Filters is the set the chooser may pick from, Step the bytes per pixel, and Prior the
    // unfiltered row above. Raw and Prior must have equal length.
    struct {
        const char* Name;
        uint8_t Filters;
        std::size_t Step;
        // In "Average wins" the row 8, 12, 14, 15 under zeros becomes 8, 8, 8, 8 with Average, but
        // 8, 4, 2, 1 with Sub. In "Paeth wins" Paeth gives 6, 6, 6, 248, 6, 6.
        Bytes Raw;
        Bytes Prior;
        // A single allowed type is taken even if it counts nothing. With several, equal counts go
        // to the lower type: in the Sub and Up tie both give 1, 2, 3, 3, 3, 3. If none of them
        // counts, the result is pfNone although the set lacks it. Two equal bytes, such as the 7,
        // 7 that Up leaves in the last case, do not count yet.
        TPngFilter Expected;
    } const cases[] = {
        {"empty set", 0, 3, {10, 50, 90, 200, 7, 33}, {0, 0, 0, 0, 0, 0}, pfNone},
        {"None alone", none, 3, {5, 5, 5, 5, 5, 5}, {0, 0, 0, 0, 0, 0}, pfNone},
        {"Sub alone, counting nothing", sub, 3, {10, 50, 90, 200, 7, 33}, {0, 0, 0, 0, 0, 0}, pfSub},
        {"Up alone", up, 3, {10, 50, 90, 200, 7, 33}, {1, 2, 3, 4, 5, 6}, pfUp},
        {"None counts more than Sub", uint8_t(none | sub), 3, {5, 5, 5, 5, 5, 5}, {0, 0, 0, 0, 0, 0}, pfNone},
        {"tie keeps the lower type", uint8_t(sub | up), 3, {1, 2, 3, 4, 5, 6}, {0, 0, 0, 1, 2, 3}, pfSub},
        {"Up and Paeth tie", all, 3, {11, 51, 91, 201, 8, 34}, {10, 50, 90, 200, 7, 33}, pfUp},
        {"no type counts: 0 without None in the set", uint8_t(sub | up), 3, {10, 50, 90, 200, 7, 33},
         {0, 0, 0, 0, 0, 0}, pfNone},
        {"Average wins", all, 1, {8, 12, 14, 15}, {0, 0, 0, 0}, pfAverage},
        {"Paeth wins", all, 1, {33, 33, 39, 10, 21, 27}, {27, 19, 18, 3, 15, 14}, pfPaeth},
        {"too short to count", uint8_t(sub | up), 1, {7, 7}, {0, 0}, pfNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPNGObject image;
        image.SetRowFilters(c.Filters);
        // The chunk is created only to call its chooser; no file is written here.
        TChunkIDAT idat(image);
        TPngRowBuffers rows;
        rows.Prepare(c.Raw.size(), c.Step, c.Filters);
        rows.StartPass(c.Raw.size());
        std::copy(c.Prior.begin(), c.Prior.end(), rows.PriorRow());
        std::copy(c.Raw.begin(), c.Raw.end(), rows.RawRow());

        const TPngFilter chosen = idat.ChooseRowFilter(rows);
        EXPECT_EQ(chosen, c.Expected);
        // The row written must be the chosen filter applied to the raw row.
        Bytes written(rows.Candidate(chosen), rows.Candidate(chosen) + c.Raw.size());
        // Undoing the filter checks the candidate bytes without relying on the chooser's own
        // arithmetic. For pfNone the candidate must equal the raw row, even where None was not in
        // the set.
        Unfilter(chosen, written.data(), c.Prior.data(), written.size(), c.Step);
        EXPECT_EQ(written, c.Raw);
        // After the choice the raw row must have become the prior row, since the following row is
        // filtered against unfiltered bytes.
        EXPECT_EQ(Bytes(rows.PriorRow(), rows.PriorRow() + c.Raw.size()), c.Raw) << "prior row of the next row";
    }
}

// ---------------------------------------------------------------- failures

TEST(PngErrors, ZlibFailureThrowsWithItsMessage)
{
    TPNGObject image;
    image.Assign(NoiseTile(64, 64, 1));
    // The setter has to accept the value: it stands outside the try block, so the error may only
    // arise in SaveToStream, where zlib rejects the level.
    image.SetDeflateLevel(42);
    TMemoryStream stream;
    try {
        image.SaveToStream(stream);
        FAIL() << "level 42 was accepted";
    } catch (const Exception& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("zlib"), std::string::npos) << message;
        EXPECT_NE(message.find("42"), std::string::npos) << message;
        // This is zlib's own text for Z_STREAM_ERROR, expected in the message next to the library
        // name and the level.
        EXPECT_NE(message.find("stream error"), std::string::npos) << message;
    }
}

TEST(PngErrors, RefusesWhatItCannotWrite)
{
    TPNGObject image;
    EXPECT_THROW(image.Assign(TBitmap(0, 64)), Exception);
    EXPECT_THROW(image.SetInterlacing(2), Exception);

    // The same object must still take a valid tile after the two refused calls above.
    image.Assign(TBitmap(64, 64));
    auto* header = image.Chunks().ItemFromClass<TChunkIHDR>();
    ASSERT_NE(header, nullptr);
    // Colour type 3 with 4 bits is a palette format that PNG itself allows, so the refusal
    // concerns what this writer supports. The header is changed in place inside the image, and the
    // save below must refuse it as well.
    header->ColorType = 3;
    header->BitDepth = 4;
    EXPECT_THROW(header->PreparePixelStore(), Exception);
    TMemoryStream stream;
    EXPECT_THROW(image.SaveToStream(stream), Exception);
}

}  // namespace

// The PNG, JPEG and TIFF readers against fixtures written by other encoders
// (testdata/pictures/make-fixtures.py), whose expected pixels come from other
// decoders or from the documented conversion rule; broken files of each
// format; and telling formats by their first bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "pictures/picture_format.h"
#include "pictures/picture_reader.h"
#include "platform/error.h"
#include "support/process_support.h"
#include "support/test_support.h"

namespace {

using TOpen = TPictureOpener;

std::string Fixture(const std::string& name)
{
    return TestData("pictures/" + name);
}

// Swaps the last extension for .ppm, so png/rgb8.png is compared with png/rgb8.ppm. Both
// parameterized suites below load this file, so each fixture in their tables needs one beside it.
std::string ExpectedPixels(const std::string& name)
{
    return Fixture(name.substr(0, name.rfind('.')) + ".ppm");
}

// Goes by the suffix, and a name that ends in neither .png nor .jpg gets the TIFF reader. The
// broken copies made below have no extension, so their opener is chosen from the name of the
// fixture they came from.
TOpen OpenerFor(const std::string& name)
{
    if (name.ends_with(".png"))
        return OpenPngReader;
    if (name.ends_with(".jpg"))
        return OpenJpegReader;
    return OpenTiffReader;
}

// Reads every row in calls of 1, 7 and then the rest, with rows farther
// apart than a row's pixels; the bytes between rows must stay as they were.
TBitmap ReadInUnevenCalls(TPictureReader& reader, bool& gapsIntact)
{
    const int w = reader.Width(), h = reader.Height();
    // Five spare bytes follow each row: a width of 37 gives 111 bytes of pixels and a stride of
    // 116. A reader that ignored the stride would put the second row into the gap and shift the
    // rest.
    const std::size_t row = std::size_t{3} * w, stride = row + 5;
    std::vector<uint8_t> buffer(stride * h, 0xA5);
    int done = 0;
    // The last count is the whole height and is clamped to what remains: 23 rows are read as 1, 7
    // and 15. A height of 2 gives 1, 1 and 0, so a reader must also accept a call for no rows.
    for (int count : {1, 7, h}) {
        count = std::min(count, h - done);
        reader.ReadRows(buffer.data() + stride * done, stride, count);
        done += count;
    }
    TBitmap picture(w, h);
    gapsIntact = true;
    for (int y = 0; y < h; ++y) {
        // The bitmap has a stride of its own, so only the pixels of each row are copied, and the
        // gap is then checked against the filler value.
        std::memcpy(picture.Row(y), buffer.data() + stride * y, row);
        for (std::size_t i = row; i < stride; ++i)
            gapsIntact = gapsIntact && buffer[stride * y + i] == 0xA5;
    }
    return picture;
}

// "" when equal, else where and how they first differ.
std::string FirstDifference(const TBitmap& got, const TBitmap& want, int rows)
{
    // Only the first rows are compared, so a caller can check the part read before a failure; with
    // 0 rows the answer is "". The width comes from the expected picture, and the caller makes
    // sure beforehand that both have the same one.
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < want.Width(); ++x) {
            const uint8_t* g = got.Row(y) + 3 * x;
            const uint8_t* e = want.Row(y) + 3 * x;
            if (std::memcmp(g, e, 3) != 0) {
                // Long enough for the fixed words, two coordinates and six byte values of up to
                // three digits.
                char text[160];
                std::snprintf(text, sizeof text, "pixel (%d, %d): B G R %d %d %d, expected %d %d %d", x, y, g[0], g[1],
                              g[2], e[0], e[1], e[2]);
                return text;
            }
        }
    return "";
}

// ---------------------------------------------------------------------------
// Every variant, every pixel.

struct TVariant {
    const char* File;
    // What HoldsWholePicture must answer after opening. It is true in the rows for interlaced PNG
    // and progressive JPEG files, and rows that leave it out expect false.
    bool HoldsWhole = false;
};

// Each row becomes a test named after its file, with other characters than letters and digits
// turned into underscores. Two files whose names differ only in such characters would clash.
const TVariant kVariants[] = {
    {"png/grey1.png"},
    {"png/grey2.png"},
    {"png/grey4.png"},
    {"png/grey8.png"},
    {"png/grey16.png"},
    {"png/grey-alpha8.png"},
    {"png/grey-alpha16.png"},
    {"png/grey8-trns.png"},
    {"png/palette1.png"},
    {"png/palette2.png"},
    {"png/palette4.png"},
    {"png/palette8.png"},
    {"png/palette8-trns.png"},
    {"png/rgb8.png"},
    {"png/rgb8-trns.png"},
    {"png/rgb16.png"},
    {"png/rgba8.png"},
    {"png/rgba16.png"},
    {"png/interlaced-rgb8.png", true},
    {"png/interlaced-palette8.png", true},
    {"png/interlaced-rgba16.png", true},
    {"png/interlaced-grey1-3x2.png", true},
    {"jpeg/grey.jpg"},
    {"jpeg/ycc444.jpg"},
    {"jpeg/ycc422.jpg"},
    {"jpeg/ycc420.jpg"},
    {"jpeg/ycc440.jpg"},
    {"jpeg/ycc411.jpg"},
    {"jpeg/rgb.jpg"},
    {"jpeg/restart.jpg"},
    {"jpeg/arithmetic.jpg"},
    {"jpeg/progressive.jpg", true},
    {"jpeg/progressive-grey.jpg", true},
    {"jpeg/cmyk.jpg"},
    {"tiff/strips-none.tif"},
    {"tiff/strips-lzw.tif"},
    {"tiff/strips-lzw-predictor.tif"},
    {"tiff/strips-deflate.tif"},
    {"tiff/strips-packbits.tif"},
    {"tiff/strips-jpeg-ycbcr.tif"},
    {"tiff/strips-jpeg-rgb.tif"},
    {"tiff/one-strip.tif"},
    {"tiff/tiled-deflate.tif"},
    {"tiff/tiled-jpeg-ycbcr.tif"},
    {"tiff/tiled-large-tiles.tif"},
    {"tiff/bigtiff-strips.tif"},
    {"tiff/bigtiff-tiled-bigendian.tif"},
    {"tiff/planes-strips.tif"},
    {"tiff/planes-tiled.tif"},
    {"tiff/grey8.tif"},
    {"tiff/grey16.tif"},
    // Grey of other depths by the same rule, round(v * 255 / (2^n - 1)).
    {"tiff/grey3.tif"},
    {"tiff/grey6.tif"},
    {"tiff/grey10-tiled.tif"},
    {"tiff/grey12.tif"},
    {"tiff/grey12-min-is-white.tif"},
    {"tiff/grey15.tif"},
    {"tiff/sparse-tiled.tif"},  // two tiles of six stored empty (offset and size 0): black
    {"tiff/rgb16-bigendian.tif"},
    {"tiff/rgba16-tiled.tif"},
    {"tiff/grey8-min-is-white.tif"},
    {"tiff/bilevel-g4.tif"},
    {"tiff/bilevel-min-is-white.tif"},
    {"tiff/grey-alpha8.tif"},
    {"tiff/grey8-extra-sample.tif"},
    {"tiff/palette8.tif"},  // colour map scaled by 256, read by its high byte
    {"tiff/palette8-scaled-257.tif"},
    {"tiff/rgba8.tif"},
    {"tiff/rgba8-associated.tif"},
    {"tiff/cmyk8.tif"},
    {"tiff/two-pages.tif"},
};

class PictureVariant : public testing::TestWithParam<TVariant> {};

TEST_P(PictureVariant, GivesEveryPixelExactly)
{
    const std::string name = GetParam().File;
    const TBitmap expected = LoadPpm(ExpectedPixels(name));
    auto reader = OpenerFor(name)(Fixture(name), {});
    ASSERT_EQ(reader->Width(), expected.Width());
    ASSERT_EQ(reader->Height(), expected.Height());
    // Asked before any row is read, since the answer has to be known from opening alone.
    EXPECT_EQ(reader->HoldsWholePicture(), GetParam().HoldsWhole);
    bool gapsIntact = false;
    const TBitmap got = ReadInUnevenCalls(*reader, gapsIntact);
    EXPECT_EQ(FirstDifference(got, expected, expected.Height()), "");
    EXPECT_TRUE(gapsIntact) << "bytes between rows were written";
    // Past the bottom is the caller's mistake, not the file's.
    uint8_t row[512];
    // ReadInUnevenCalls has taken the full height, so one more row is already too many.
    EXPECT_THROW(reader->ReadRows(row, sizeof row, 1), Exception);
}

// GoogleTest accepts only letters, digits and underscores in these names, so png/grey1.png becomes
// png_grey1_png. The cast is needed because isalnum is undefined for a negative char.
std::string VariantName(const testing::TestParamInfo<TVariant>& info)
{
    std::string name = info.param.File;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureVariant, testing::ValuesIn(kVariants), VariantName);

// ---------------------------------------------------------------------------
// Broken files.

// PNG chunks: where each starts (its length field) and its type.
struct TPngChunk {
    std::size_t At;
    std::string Type;
    // Counts the data alone. The chunk takes 12 bytes more: the length field, the type and the
    // CRC, 4 bytes each, so the data starts at At + 8 and the CRC at At + 8 + Length.
    std::size_t Length;
};

// Walks from chunk to chunk, beginning after the 8 bytes of signature. An IHDR at 8 with 13 bytes
// of data puts the next chunk at 8 + 12 + 13 = 33. Lengths are taken as they stand and not
// compared with the size of the file, so callers pass files whose chunks are still complete.
std::vector<TPngChunk> PngChunks(const std::vector<uint8_t>& b)
{
    std::vector<TPngChunk> chunks;
    for (std::size_t at = 8; at + 12 <= b.size();) {
        // PNG numbers have their high byte first. The first byte is widened before the shift, as a
        // value of 128 or more moved up by 24 bits would not fit an int.
        const std::size_t length = std::size_t{b[at]} << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
        chunks.push_back({at, std::string(b.begin() + at + 4, b.begin() + at + 8), length});
        at += 12 + length;
    }
    return chunks;
}

// Gives the first chunk of the type as a copy. Its offsets hold only until bytes are inserted or
// erased before it. A missing chunk throws, so a case cannot pass on a fixture that was left
// unchanged.
TPngChunk FindPngChunk(const std::vector<uint8_t>& b, const std::string& type)
{
    for (const TPngChunk& c : PngChunks(b))
        if (c.Type == type)
            return c;
    throw std::runtime_error("no " + type + " chunk");
}

// Makes a changed chunk's CRC right again, so that the change gets past it.
void FixPngCrc(std::vector<uint8_t>& b, const TPngChunk& c)
{
    // The CRC covers the type and the data but not the length field, hence the start at At + 4 and
    // the 4 extra bytes. It is stored behind the data, high byte first.
    const uLong crc = crc32(0, b.data() + c.At + 4, static_cast<uInt>(c.Length + 4));
    for (int i = 0; i < 4; ++i)
        b[c.At + 8 + c.Length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
}

// The same zlib stream in IDAT chunks of `size` bytes, as some encoders
// write it: a reader then meets a cut or a bad chunk midway down the picture.
void SplitImageData(std::vector<uint8_t>& b, std::size_t size)
{
    // Joins the data of the IDAT chunks first and then cuts it anew, so the old chunk borders have
    // no influence: 250 bytes with a size of 100 give chunks of 100, 100 and 50.
    std::vector<uint8_t> data, split;
    const std::vector<TPngChunk> chunks = PngChunks(b);
    for (const TPngChunk& c : chunks)
        if (c.Type == "IDAT")
            data.insert(data.end(), b.begin() + c.At + 8, b.begin() + c.At + 8 + c.Length);
    split.assign(b.begin(), b.begin() + 8);
    bool written = false;
    for (const TPngChunk& c : chunks) {
        if (c.Type != "IDAT") {
            // Other chunks are copied whole and keep their CRC, which does not depend on where
            // they lie.
            split.insert(split.end(), b.begin() + c.At, b.begin() + c.At + 12 + c.Length);
            continue;
        }
        // The new chunks all go where the first old IDAT stood, because the IDAT chunks of a PNG
        // must follow each other. Without the flag, each further IDAT would add the whole stream
        // once more.
        for (std::size_t at = 0; !written && at < data.size(); at += size) {
            const std::size_t length = std::min(size, data.size() - at);
            const std::size_t start = split.size();
            // The upper two length bytes are fixed at 0, so size must stay below 65536.
            const uint8_t head[8] = {0, 0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                                     'I', 'D', 'A', 'T'};
            split.insert(split.end(), head, head + 8);
            split.insert(split.end(), data.begin() + at, data.begin() + at + length);
            // Makes room for the CRC, which FixPngCrc then writes in place. It must be there
            // first, as that function overwrites bytes and does not append.
            split.insert(split.end(), 4, 0);
            FixPngCrc(split, {start, "IDAT", length});
        }
        written = true;
    }
    b = split;
}

// Gives the offset of the 0xFF byte, from which callers count on to the marker's fields. The
// search starts behind the two bytes of the start marker and compares plain bytes, without
// stepping from segment to segment, so the first matching pair counts.
std::size_t FindMarker(const std::vector<uint8_t>& b, uint8_t marker)
{
    for (std::size_t i = 2; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == marker)
            return i;
    throw std::runtime_error("no JPEG marker");
}

// Starts at the last byte, which is the highest: the bytes 34 12 in hex give 0x1234. At most 4
// bytes fit the result.
uint32_t Little(const std::vector<uint8_t>& b, std::size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | b[at + i];
    return v;
}

// The counterpart of Little. It writes just the given number of bytes, so the neighbours stay
// untouched and higher bits of a value too wide for the field are dropped.
void SetLittle(std::vector<uint8_t>& b, std::size_t at, int bytes, uint32_t v)
{
    for (int i = 0; i < bytes; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A field of a classic little-endian TIFF's first directory: where each of
// its values lies in the file and how wide it is.
struct TTiffField {
    // Offsets of the values and not the values themselves, so that a caller can either read them
    // with Little or overwrite them with SetLittle, passing Bytes as the width.
    std::vector<std::size_t> At;
    int Bytes = 0;
};

// The header holds the directory's offset at byte 4. The directory starts with a 2-byte entry
// count, followed by entries of 12 bytes: tag, type, number of values, and the values or their
// offset.
TTiffField FindTiffField(const std::vector<uint8_t>& b, uint16_t tag)
{
    const std::size_t ifd = Little(b, 4, 4);
    const std::size_t entries = Little(b, ifd, 2);
    for (std::size_t e = 0; e < entries; ++e) {
        const std::size_t at = ifd + 2 + 12 * e;
        if (Little(b, at, 2) != tag)
            continue;
        TTiffField field;
        // Type 3 is SHORT, with 2 bytes. Any other type is taken as 4 bytes wide, which fits LONG,
        // so a tag looked up here must be of one of these two types.
        field.Bytes = Little(b, at + 2, 2) == 3 ? 2 : 4;
        const std::size_t count = Little(b, at + 4, 4);
        // Values that fit into 4 bytes lie in the entry itself, otherwise the entry holds their
        // offset. Two SHORTs are found at at + 8, while three need 6 bytes and lie elsewhere.
        const std::size_t values = count * field.Bytes <= 4 ? at + 8 : Little(b, at + 8, 4);
        for (std::size_t i = 0; i < count; ++i)
            field.At.push_back(values + i * field.Bytes);
        return field;
    }
    throw std::runtime_error("no TIFF tag " + std::to_string(tag));
}

// Tag numbers of the TIFF standard. Strips and tiles have separate tags, so a case must use the
// pair that matches its fixture's layout.
constexpr uint16_t kStripOffsets = 273, kStripByteCounts = 279, kTileOffsets = 324, kTileByteCounts = 325,
                   kImageWidth = 256;

// Points a strip or tile at bytes past the end of the file.
std::function<void(std::vector<uint8_t>&)> ChunkPastTheEnd(uint16_t offsetsTag, int chunk)
{
    // Captures by value, since the function runs long after this call has returned.
    return [=](std::vector<uint8_t>& b) {
        // The index is checked by at(), so a chunk the fixture does not have throws. Only the
        // offset changes; the byte count and the other chunks stay as they were.
        const TTiffField offsets = FindTiffField(b, offsetsTag);
        SetLittle(b, offsets.At.at(chunk), offsets.Bytes, static_cast<uint32_t>(b.size() + 1000));
    };
}

// Overwrites a strip's or tile's data with a pattern no codec decodes.
std::function<void(std::vector<uint8_t>&)> GarbleChunk(uint16_t offsetsTag, uint16_t countsTag, int chunk)
{
    return [=](std::vector<uint8_t>& b) {
        const TTiffField offsets = FindTiffField(b, offsetsTag), counts = FindTiffField(b, countsTag);
        // Offset and size come from the file itself, so the pattern fills exactly this chunk. The
        // chunks around it must remain decodable, because the rows before the failure are compared
        // with the fixture's.
        const std::size_t at = Little(b, offsets.At.at(chunk), offsets.Bytes);
        const std::size_t size = Little(b, counts.At.at(chunk), counts.Bytes);
        for (std::size_t i = 0; i < size; ++i)
            b[at + i] = static_cast<uint8_t>(i % 2 ? 0x00 : 0xFF);
    };
}

std::function<void(std::vector<uint8_t>&)> CutTo(double share)
{
    // Rounds down: a share of 0.6 keeps 600 of 1000 bytes and 606 of 1011.
    return [=](std::vector<uint8_t>& b) { b.resize(static_cast<std::size_t>(b.size() * share)); };
}

std::function<void(std::vector<uint8_t>&)> KeepFirst(std::size_t bytes)
{
    // The count must not exceed the size of the fixture, as resize would then append zeros instead
    // of cutting.
    return [=](std::vector<uint8_t>& b) { b.resize(bytes); };
}

// Both marks are negative, so they cannot be mistaken for a row, and the test compares the exact
// row only when FailsAt is 0 or more.
constexpr int kAtOpening = -1;
// The reader must open and then fail with a row in its message, but the table leaves open which
// one.
constexpr int kSomeRow = -2;

struct TBrokenCase {
    const char* Name;
    // Besides the bytes to break, this name decides which reader is used and which .ppm holds the
    // expected pixels.
    const char* Fixture;
    std::function<void(std::vector<uint8_t>&)> Break;
    // A damaged strip or tile fails at its own first row: with five rows to a strip, strip 3 fails
    // at row 15. Separate planes number their strips one plane after the other, so index 5 + 2 is
    // the third strip of the second plane and fails at row 10.
    int FailsAt;  // kAtOpening, kSomeRow or the row
    bool RowsBeforeIntact = true;  // the rows before the failure are the fixture's
};

const std::vector<TBrokenCase>& BrokenCases()
{
    // A static inside the function is built on first use. The suite is registered during static
    // initialization and needs the table's size and names then, so a table at namespace scope
    // would depend on the order of initialization.
    static const std::vector<TBrokenCase> cases = {
        {"png signature only", "png/rgb8.png", KeepFirst(8), kAtOpening},
        {"png cut in the header", "png/rgb8.png", KeepFirst(20), kAtOpening},
        {"png header crc wrong", "png/rgb8.png", [](auto& b) { b[29] ^= 0x55; }, kAtOpening},
        {"png zero width", "png/rgb8.png",
         [](auto& b) {
             // The width is the first 4 bytes of the IHDR data. With the CRC put right, the zero
             // itself reaches the reader's checks instead of a checksum error.
             const TPngChunk ihdr = FindPngChunk(b, "IHDR");
             std::memset(&b[ihdr.At + 8], 0, 4);
             FixPngCrc(b, ihdr);
         },
         kAtOpening},
        {"png palette missing", "png/palette8.png",
         [](auto& b) {
             // Takes out the whole chunk with its length, type and CRC, so the rest is still a
             // proper sequence of chunks.
             const TPngChunk plte = FindPngChunk(b, "PLTE");
             b.erase(b.begin() + plte.At, b.begin() + plte.At + 12 + plte.Length);
         },
         kAtOpening},
        {"png cut in the image data", "png/rgb8.png", CutTo(0.6), kSomeRow},
        {"png 16-bit cut in the image data", "png/rgba16.png", CutTo(0.5), kSomeRow},
        {"png zlib header wrong", "png/rgb8.png",
         [](auto& b) {
             // The data begins with the zlib header, whose low four bits name the method: 8 for
             // deflate becomes 7. The CRC is put right so that the failure comes from the
             // decompressor, before it has given any row.
             const TPngChunk idat = FindPngChunk(b, "IDAT");
             b[idat.At + 8] ^= 0x0F;
             FixPngCrc(b, idat);
         },
         0},
        {"png image data crc wrong", "png/grey8.png",
         [](auto& b) {
             // Changes the stored CRC and leaves the data as it is. The rows before the failure
             // are not compared in this case.
             const TPngChunk idat = FindPngChunk(b, "IDAT");
             b[idat.At + 8 + idat.Length] ^= 0x01;
         },
         kSomeRow, false},
        {"png in small chunks cut", "png/rgb8.png",
         [](auto& b) {
             // Splitting must come before the cut, as it needs complete chunks. Half the file then
             // ends among the small chunks, with rows already decodable from those before.
             SplitImageData(b, 100);
             b.resize(b.size() / 2);
         },
         kSomeRow},
        {"png in small chunks one crc wrong", "png/rgba16.png",
         [](auto& b) {
             SplitImageData(b, 100);
             // Collected after the split, because the offsets of the original chunks no longer
             // apply.
             std::vector<TPngChunk> idat;
             for (const TPngChunk& c : PngChunks(b))
                 if (c.Type == "IDAT")
                     idat.push_back(c);
             // At + 20 is byte 12 of the chunk's data. The CRC is left alone on purpose, so the
             // change shows as a mismatch in the middle of the image data.
             b[idat[idat.size() / 2].At + 20] ^= 0x01;
         },
         kSomeRow},
        {"png interlaced cut", "png/interlaced-rgb8.png", CutTo(0.6), kAtOpening},

        {"jpeg start only", "jpeg/ycc420.jpg", KeepFirst(4), kAtOpening},
        {"jpeg cut in the tables", "jpeg/ycc420.jpg", KeepFirst(100), kAtOpening},
        {"jpeg zero height", "jpeg/ycc420.jpg",
         [](auto& b) {
             // After the marker come 2 bytes of segment length and 1 of sample precision, so the
             // height lies at offsets 5 and 6 from the 0xFF byte.
             const std::size_t sof = FindMarker(b, 0xC0);
             b[sof + 5] = b[sof + 6] = 0;
         },
         kAtOpening},
        {"jpeg baseline cut", "jpeg/ycc420.jpg", CutTo(0.6), kSomeRow},
        {"jpeg grey cut", "jpeg/grey.jpg", CutTo(0.7), kSomeRow},
        {"jpeg cmyk cut", "jpeg/cmyk.jpg", CutTo(0.7), kSomeRow},
        {"jpeg arithmetic cut", "jpeg/arithmetic.jpg", CutTo(0.7), kSomeRow},
        {"jpeg end marker inside the scan", "jpeg/ycc444.jpg",
         [](auto& b) {
             // Halfway between the start of the scan and the end of the file lies compressed data.
             // An end marker written there ends the picture early although the file keeps its full
             // size.
             const std::size_t middle = (FindMarker(b, 0xDA) + b.size()) / 2;
             b[middle] = 0xFF;
             b[middle + 1] = 0xD9;
         },
         kSomeRow},
        {"jpeg progressive cut", "jpeg/progressive.jpg", CutTo(0.6), kAtOpening},

        {"tiff header only", "tiff/strips-lzw.tif", KeepFirst(6), kAtOpening},
        {"tiff directory past the end", "tiff/strips-lzw.tif", [](auto& b) { SetLittle(b, 4, 4, 0x7FFFFF00); },
         kAtOpening},
        {"tiff cut before its directory", "tiff/strips-none.tif", CutTo(0.6), kAtOpening},
        {"tiff zero width", "tiff/strips-none.tif",
         [](auto& b) {
             // The zero is written in the field's own width. A TIFF directory has no checksum, so
             // nothing has to be put right afterwards.
             const TTiffField width = FindTiffField(b, kImageWidth);
             SetLittle(b, width.At[0], width.Bytes, 0);
         },
         kAtOpening},
        {"tiff strip past the end", "tiff/strips-none.tif", ChunkPastTheEnd(kStripOffsets, 3), 15},
        {"tiff deflate strip garbled", "tiff/strips-deflate.tif", GarbleChunk(kStripOffsets, kStripByteCounts, 2),
         10},
        {"tiff lzw strip garbled", "tiff/strips-lzw.tif", GarbleChunk(kStripOffsets, kStripByteCounts, 1), 5},
        {"tiff jpeg strip garbled", "tiff/strips-jpeg-ycbcr.tif", GarbleChunk(kStripOffsets, kStripByteCounts, 1),
         16},
        {"tiff single strip cut", "tiff/grey8.tif", CutTo(0.6), 0},
        {"tiff tile past the end", "tiff/tiled-deflate.tif", ChunkPastTheEnd(kTileOffsets, 4), 16},
        {"tiff jpeg tile garbled", "tiff/tiled-jpeg-ycbcr.tif", GarbleChunk(kTileOffsets, kTileByteCounts, 2), 0},
        {"tiff plane strip past the end", "tiff/planes-strips.tif", ChunkPastTheEnd(kStripOffsets, 5 + 2), 10},
    };
    return cases;
}

// The parameter is an index into BrokenCases(), and BrokenName looks up the same entry for the
// test's name.
class PictureBrokenFile : public testing::TestWithParam<std::size_t> {};

TEST_P(PictureBrokenFile, FailsNamingTheFileAndTheRow)
{
    const TBrokenCase& c = BrokenCases()[GetParam()];
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const std::string path = dir / "broken";
    std::vector<uint8_t> bytes = ReadFileBytes(Fixture(c.Fixture));
    c.Break(bytes);
    WriteFileBytes(path, bytes);
    // The pixels of the undamaged fixture, against which the rows read before the failure are
    // compared.
    const TBitmap expected = LoadPpm(ExpectedPixels(c.Fixture));
    const std::string quotedPath = "\"" + path + "\"";

    std::unique_ptr<TPictureReader> reader;
    try {
        // Only EInvalidGraphic counts as the right failure; another exception leaves the test body
        // and fails the test. A failure at opening ends the test here, as there are no rows to
        // look at.
        reader = OpenerFor(c.Fixture)(path, {});
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(c.FailsAt, kAtOpening) << e.what();
        EXPECT_NE(std::string(e.what()).find(quotedPath), std::string::npos) << e.what();
        return;
    }
    ASSERT_NE(c.FailsAt, kAtOpening) << "opened";
    const int w = reader->Width(), h = reader->Height();
    // FirstDifference takes its width from the expected picture, so a different one would make it
    // read the wrong bytes of a row.
    ASSERT_EQ(w, expected.Width());
    TBitmap got(w, h);
    int done = 0;
    std::string message;
    int failedRow = -1;
    while (done < h) {
        // Calls of 7 rows do not line up with strips of 5 or 16, so a failure can fall inside a
        // call: row 15 comes up in the call for rows 14 to 20.
        const int count = std::min(7, h - done);
        try {
            reader->ReadRows(got.Row(done), got.Stride(), count);
        } catch (const EInvalidGraphic& e) {
            // Copied first, because the match results point into the string they were found in,
            // and the text is needed again after the handler.
            message = e.what();
            std::smatch m;
            ASSERT_TRUE(std::regex_search(message, m, std::regex(" at row (\\d+): "))) << message;
            failedRow = std::stoi(m[1]);
            // The row named must be one of those just asked for. Numbers count from the top of the
            // picture and not from the start of the call.
            EXPECT_GE(failedRow, done) << message;
            EXPECT_LT(failedRow, done + count) << message;
            break;
        }
        done += count;
    }
    ASSERT_FALSE(message.empty()) << "every row was read";
    EXPECT_NE(message.find(quotedPath), std::string::npos) << message;
    if (c.FailsAt >= 0) {
        EXPECT_EQ(failedRow, c.FailsAt) << message;
    }
    if (c.RowsBeforeIntact) {
        // This includes rows of the failing call itself: if row 15 fails in the call that starts
        // at 14, row 14 must already have been delivered.
        EXPECT_EQ(FirstDifference(got, expected, failedRow), "");
    }
    // A failed reader stays failed.
    try {
        // The second failure must carry the same message, with the same row, though only one row
        // is asked for this time.
        reader->ReadRows(got.Row(0), got.Stride(), 1);
        ADD_FAILURE() << "read on after failing";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.what(), message);
    }
}

// The case "png cut in the header" becomes png_cut_in_the_header. The names in the table must
// therefore differ in more than spaces and hyphens.
std::string BrokenName(const testing::TestParamInfo<std::size_t>& info)
{
    std::string name = BrokenCases()[info.param].Name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// Range leaves out its end, so the indexes run from 0 to size() - 1. The type is spelled out
// because 0 is an int and size() is not, and the two would not deduce to one type.
INSTANTIATE_TEST_SUITE_P(Pictures, PictureBrokenFile, testing::Range<std::size_t>(0, BrokenCases().size()),
                         BrokenName);

// ---------------------------------------------------------------------------
// Files a reader refuses, and files it cannot open.

TEST(PictureReader, RefusesWhatItCannotReadSayingWhat)
{
    const struct {
        const char* File;
        TOpen Open;
        // A part of the message that must occur, not the whole. In the rows that give a file to
        // the wrong reader it shows that the message names the format that was expected, not the
        // one found.
        const char* Says;
    } cases[] = {
        {"tiff/refused-float32.tif", OpenTiffReader, "has 32-bit floating-point samples"},
        {"tiff/refused-int32.tif", OpenTiffReader, "has 32-bit signed integer samples"},
        {"tiff/refused-lab.tif", OpenTiffReader, "has CIE L*a*b* colours"},
        {"tiff/refused-old-jpeg.tif", OpenTiffReader,
         "is compressed by old-style JPEG (6), which is not supported; Tessellor cannot read it (resave it with "
         "JPEG (7), Deflate or LZW compression)"},
        {"jpeg/ycc420.jpg", OpenPngReader, "The PNG picture"},
        {"png/rgb8.png", OpenJpegReader, "The JPEG picture"},
        {"png/rgb8.png", OpenTiffReader, "The TIFF picture"},
    };
    for (const auto& c : cases) {
        const std::string path = Fixture(c.File);
        try {
            c.Open(path, {});
            ADD_FAILURE() << c.File << " opened";
        } catch (const EInvalidGraphic& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.Says), std::string::npos) << message;
            EXPECT_NE(message.find("\"" + path + "\""), std::string::npos) << message;
        }
    }
}

// Empty tiles are read as black and said so, once, at opening; a picture
// without any says nothing.
TEST(PictureReader, NotesTheEmptyTilesOfASparseTiff)
{
    // The second file is the counterpart: it has tiles too but none are empty, so its list of
    // notes must stay empty.
    for (const char* file : {"tiff/sparse-tiled.tif", "tiff/tiled-deflate.tif"}) {
        std::vector<std::string> notes;
        const std::string path = Fixture(file);
        // The callback is the fourth member of the options, so the three before it are filled in
        // by position. The reader is dropped at once, and no row is read, so the notes can only
        // come from opening.
        OpenTiffReader(path, {{}, {}, kDefaultCodePage, [&notes](const std::string& note) { notes.push_back(note); }});
        if (std::string(file) == "tiff/tiled-deflate.tif") {
            EXPECT_EQ(notes, std::vector<std::string>{});
            continue;
        }
        // Comparing with a list of one element checks the text and also that the note came once,
        // not once for each empty tile.
        EXPECT_EQ(notes, std::vector<std::string>{"The TIFF picture \"" + path +
                                                  "\" has 2 empty tiles (no data stored, as in a sparse GeoTIFF); "
                                                  "they were read as black"});
    }
}

// The note reaches the user of the command line, also with --quiet.
TEST(PictureReader, TheCommandLineShowsTheNoteOfEmptyTiles)
{
    TempDir dir;
    const std::string path = Fixture("tiff/sparse-tiled.tif");
    const CommandResult r = RunCliWith({"generate", path, "--out", dir / "out", "--quiet"});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    // The whole output is compared, so the note must be the only line. Exit code 0 shows that
    // empty tiles do not make the run fail.
    EXPECT_EQ(r.Output, "note: The TIFF picture \"" + path +
                            "\" has 2 empty tiles (no data stored, as in a sparse GeoTIFF); they were read as black\n");
}

TEST(PictureReader, TakesPngsWiderThanLibpngsDefaultLimit)
{
    // libpng refuses widths above 1,000,000 unless its limit is raised, and this picture is one
    // pixel wider.
    auto reader = OpenPngReader(Fixture("png/black-1000001x2.png"));
    ASSERT_EQ(reader->Width(), 1000001);
    ASSERT_EQ(reader->Height(), 2);
    // Filled with 0xFF because the picture is black: only bytes that the reader has written can be
    // 0, and all 6,000,006 of them must be.
    std::vector<uint8_t> rows(std::size_t{3} * 1000001 * 2, 0xFF);
    reader->ReadRows(rows.data(), std::size_t{3} * 1000001, 2);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), 0), static_cast<std::ptrdiff_t>(rows.size()));
}

// A picture decoded whole at opening (libjpeg's progress monitor, our own
// loop over libpng's interlaced rows) asks whether to stop as it goes and
// gives up at the first yes, with the file named; the first ask or the last
// stops it alike. A picture read in order is not asked at opening.
TEST(PictureReader, WholeDecodeAtOpeningStopsWhenAsked)
{
    for (const char* name : {"jpeg/progressive.jpg", "jpeg/progressive-grey.jpg", "png/interlaced-rgb8.png"}) {
        SCOPED_TRACE(name);
        const std::string path = Fixture(name);
        int asks = 0;
        // The count never falls below 0, so this answers no each time. The picture is decoded to
        // its end, and asks then holds how often the reader asked.
        OpenerFor(name)(path, {.Stop = [&] { return ++asks < 0; }});
        // With a single ask, the first and the last below would be the same one.
        ASSERT_GT(asks, 1);
        for (const int answerAt : {1, asks}) {
            int asked = 0;
            try {
                // Says yes at one ask only. The reader must ask as often as in the counting pass,
                // otherwise the last ask would not be reached and the opening would succeed.
                OpenerFor(name)(path, {.Stop = [&] { return ++asked == answerAt; }});
                ADD_FAILURE() << "not stopped at ask " << answerAt;
            } catch (const EPictureStopped& e) {
                EXPECT_NE(std::string(e.what()).find("\"" + path + "\" was being decoded whole when the run was stopped"),
                          std::string::npos)
                    << e.what();
            }
            // No further ask may follow the yes.
            EXPECT_EQ(asked, answerAt);
        }
    }
    // The readers are dropped without reading a row, so this covers opening alone.
    for (const char* name : {"jpeg/ycc420.jpg", "png/rgb8.png", "tiff/strips-lzw.tif"})
        OpenerFor(name)(Fixture(name), {.Stop = [&] {
                            ADD_FAILURE() << name << " asked";
                            return true;
                        }});
}

TEST(PictureReader, MissingFileIsAStreamError)
{
    const std::string path = TestData("pictures/no-such-file");
    // A file that cannot be opened gives EStreamError, unlike a broken one, which gives
    // EInvalidGraphic. The text is the same for the three readers and ends with the system's own
    // reason.
    for (TOpen open : {OpenPngReader, OpenJpegReader, OpenTiffReader}) {
        try {
            open(path, {});
            ADD_FAILURE() << "opened";
        } catch (const EStreamError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + path + "\". No such file or directory");
        }
    }
}

// ---------------------------------------------------------------------------
// Formats by their first bytes.

TEST(PictureFormat, TellsFormatsByTheirFirstBytes)
{
    using namespace std::string_literals;
    const struct {
        // A std::string made with the s suffix keeps the zero bytes, where a plain literal would
        // end at the first one. Literals such as "\x1C" "ftyp" are split because the f would
        // otherwise be read as another hex digit.
        std::string Bytes;
        TPictureFormat Format;
        // Empty when the bytes are not recognised. A container's mark alone is not enough: RIFF
        // with WEBP is named, RIFF with WAVE is not.
        const char* Description;
    } cases[] = {
        {"BM\x36\x00\x00\x00"s, TPictureFormat::Bmp, "a BMP picture"},
        {"\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"s, TPictureFormat::Png, "a PNG picture"},
        {"\xFF\xD8\xFF\xE0\0\x10JFIF"s, TPictureFormat::Jpeg, "a JPEG picture"},
        {"\xFF\xD8\xFF\xEE"s, TPictureFormat::Jpeg, "a JPEG picture"},
        {"II*\0\x08\0\0\0"s, TPictureFormat::Tiff, "a TIFF picture"},
        {"MM\0*\0\0\0\x08"s, TPictureFormat::Tiff, "a TIFF picture"},
        {"II+\0\x08\0\0\0"s, TPictureFormat::Tiff, "a BigTIFF picture"},
        {"MM\0+\0\x08\0\0"s, TPictureFormat::Tiff, "a BigTIFF picture"},
        {"GIF89a\x10\0"s, TPictureFormat::Other, "a GIF picture"},
        {"GIF87a"s, TPictureFormat::Other, "a GIF picture"},
        {"RIFF\x24\0\0\0WEBPVP8 "s, TPictureFormat::Other, "a WebP picture"},
        {"RIFF\x24\0\0\0WAVEfmt "s, TPictureFormat::Other, ""},
        {"\0\0\0\x0CjP  \r\n\x87\n"s, TPictureFormat::Other, "a JPEG 2000 picture"},
        {"\xFF\x4F\xFF\x51"s, TPictureFormat::Other, "a JPEG 2000 picture"},
        {"\xFF\x0A\xFA"s, TPictureFormat::Other, "a JPEG XL picture"},
        {"\0\0\0\x1C" "ftypheic"s, TPictureFormat::Other, "a HEIF picture"},
        {"\0\0\0\x1C" "ftypavif"s, TPictureFormat::Other, "an AVIF picture"},
        {"8BPS\0\x01"s, TPictureFormat::Other, "a Photoshop (PSD) picture"},
        {"\0\0\1\0\1\0\x10\x10"s, TPictureFormat::Other, "a Windows icon (ICO)"},
        {"\0\0\1\0\0\0"s, TPictureFormat::Other, ""},
        {"%PDF-1.7\n"s, TPictureFormat::Other, "a PDF document"},
        {"\xEF\xBB\xBF  <svg xmlns=\"http://www.w3.org/2000/svg\">"s, TPictureFormat::Other, "an SVG drawing"},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE svg PUBLIC"s, TPictureFormat::Other, "an SVG drawing"},
        {"<?xml version=\"1.0\"?>\n<kml>"s, TPictureFormat::Other, "an XML file"},
        {"qoif\0\0\0\x25"s, TPictureFormat::Other, "a QOI picture"},
        {"P6\n37 23\n255\n"s, TPictureFormat::Other, "a PPM picture"},
        {"P5 37 23 255 "s, TPictureFormat::Other, "a PGM picture"},
        {"P4\n"s, TPictureFormat::Other, "a PBM picture"},
        {"P9\n"s, TPictureFormat::Other, ""},
        {"\x0A\x05\x01\x08"s, TPictureFormat::Other, "a PCX picture"},
        {"PK\3\4"s, TPictureFormat::Other, "a ZIP archive"},
        {""s, TPictureFormat::Other, "an empty file"},
        {"B"s, TPictureFormat::Other, ""},
        {"\x89PNG"s, TPictureFormat::Other, ""},
        {"hello, world"s, TPictureFormat::Other, ""},
    };
    for (const auto& c : cases) {
        // The size is passed along, so inputs shorter than a signature, down to no bytes at all,
        // must be handled without reading past their end.
        const TRecognisedFile file =
            RecognisePicture(reinterpret_cast<const uint8_t*>(c.Bytes.data()), c.Bytes.size());
        EXPECT_EQ(file.Format, c.Format) << c.Description << " / " << c.Bytes;
        EXPECT_EQ(file.Description, c.Description) << c.Bytes;
    }
}

TEST(PictureFormat, RefusalNamesTheFileAndWhatItIs)
{
    TempDir dir;
    // The names promise other formats than the contents, so a message built from the extension
    // would not match.
    WriteFileBytes(dir / "chart.png", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0});
    WriteFileBytes(dir / "notes.bmp", {'h', 'e', 'l', 'l', 'o'});
    WriteFileBytes(dir / "empty.tif", {});
    const struct {
        std::string Path;
        // Compared in full. A recognised format is named in the message, while content without a
        // description gets the general wording, as for notes.bmp.
        std::string Message;
    } cases[] = {
        {dir / "chart.png", "\"" + dir / "chart.png" + "\" is a GIF picture; Tessellor reads BMP, PNG, JPEG and TIFF"},
        {dir / "notes.bmp",
         "\"" + dir / "notes.bmp" + "\" is not a picture Tessellor can read; Tessellor reads BMP, PNG, JPEG and TIFF"},
        {dir / "empty.tif", "\"" + dir / "empty.tif" + "\" is an empty file; Tessellor reads BMP, PNG, JPEG and TIFF"},
    };
    for (const auto& c : cases) {
        try {
            ReadablePictureFormat(c.Path);
            ADD_FAILURE() << c.Path << " accepted";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(std::string(e.what()), c.Message);
        }
    }
    // The name says nothing: a JPEG called .png is a JPEG.
    const std::string disguised = dir / "photo.png";
    WriteFileBytes(disguised, ReadFileBytes(Fixture("jpeg/grey.jpg")));
    EXPECT_EQ(ReadablePictureFormat(disguised), TPictureFormat::Jpeg);
    EXPECT_EQ(ReadablePictureFormat(Fixture("tiff/bigtiff-strips.tif")), TPictureFormat::Tiff);
    EXPECT_EQ(ReadablePictureFormat(TestData("bmp/osm-300x200-24bpp.bmp")), TPictureFormat::Bmp);
    // A missing file is a stream error here as well, not a refusal of its format.
    EXPECT_THROW(ReadablePictureFormat(dir / "missing"), EStreamError);
}

}  // namespace

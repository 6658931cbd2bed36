/*
 * Turns a 24-bit bitmap into a PNG stream. BuildFromBitmap replaces the chunk list with header,
 * data and end chunks and copies the pixels into a bottom-up store inside the header chunk;
 * SaveToStream then has each chunk write itself in list order. The data chunk finds that store
 * through the owner's first chunk, filters one row at a time, and feeds it to zlib, emitting a
 * chunk whenever the output buffer fills. Filter set, compression level, interlacing and the
 * optional workspace are read from the owner at save time, so they can change between saves
 * without rebuilding the image.
 */
#include "encoding/pngimage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "platform/error.h"

namespace {

const uint8_t PngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// The PNG standard caps width, height and chunk lengths at 2^31 - 1.
constexpr uint32_t PngMaxValue = 0x7FFFFFFFu;

void PutBigEndian32(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

std::string SizeText(uint64_t width, uint64_t height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

// Positions 2..n-1 whose byte repeats one of the two bytes before it: rows
// with many repeats tend to compress best.
std::size_t CountRepeats(const uint8_t* row, std::size_t length)
{
    // The bytes 5 5 5 7 5 count 2: the third and the last match a byte one or two places back.
    // Rows shorter than 3 bytes count 0.
    std::size_t count = 0;
    for (std::size_t j = 2; j < length; ++j)
        if (row[j] == row[j - 1] || row[j] == row[j - 2])
            ++count;
    return count;
}

// Returns whichever of left, above and upper left lies nearest to a + b - c. For 10, 20 and 12 the
// estimate is 18, the distances are 8, 2 and 6, and the result is 20. The estimate can leave the
// byte range, hence int. Ties must go to a, then b, then c, because a decoder repeats the same
// choice.
uint8_t PaethPredictor(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc)
        return static_cast<uint8_t>(a);
    if (pb <= pc)
        return static_cast<uint8_t>(b);
    return static_cast<uint8_t>(c);
}

// The 7 Adam7 passes: first column, first row, column step, row step.
struct TAdam7Pass {
    uint32_t X0, Y0, DX, DY;
};
constexpr TAdam7Pass Adam7Passes[7] = {
    {0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2},
};

// Counts the columns or rows a pass takes from one side, rounding up: size 10, start 4, step 8
// gives (6 + 7) / 8 = 1. The comparison also keeps the unsigned subtraction from wrapping when the
// image ends before the pass starts.
uint32_t PassExtent(uint32_t size, uint32_t start, uint32_t step)
{
    return size > start ? (size - start + step - 1) / step : 0;
}

}  // namespace

uint32_t PngCrc32(uint32_t crc, const uint8_t* data, std::size_t count)
{
    // Built on first use; a function-local static is initialised once even
    // when tiles are encoded on several threads at the same time.
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            // Entry n is what remains of byte n after eight shifts through the bit-reversed CRC-32
            // polynomial, so the loop below can handle a whole byte per lookup.
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // Undoes the inversion that ended the previous call. That lets WriteFramed checksum the type
    // and then the body and get the same value as one call over both; a count of 0 returns crc
    // unchanged.
    uint32_t c = crc ^ 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i)
        c = table[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// ---------------------------------------------------------------- row buffers

void TPngRowBuffers::Prepare(std::size_t maxRowLength, std::size_t pixelStep, uint8_t rowFilters)
{
    FRowLength = maxRowLength;
    FPixelStep = pixelStep;
    FRaw.assign(maxRowLength + 1, 0);
    FPrior.assign(maxRowLength + 1, 0);
    // Type None has no buffer of its own, hence the index type - 1. A type outside the set may
    // have an empty buffer, so Candidate must not be asked for it. Contents left by earlier images
    // do no harm, as a row is filled before it is read.
    for (int type = pfSub; type <= pfPaeth; ++type)
        if (rowFilters & (1u << type))
            FCandidate[type - 1].resize(maxRowLength + 1);
}

void TPngRowBuffers::StartPass(std::size_t rowLength)
{
    // Both buffers are checked because they trade places after every row. Without a preceding
    // Prepare they are empty and even a zero-length row is refused.
    if (rowLength + 1 > FPrior.size() || rowLength + 1 > FRaw.size())
        throw Exception("PNG image data: a row of " + std::to_string(rowLength) + " bytes exceeds the prepared "
                        + std::to_string(FPrior.empty() ? 0 : FPrior.size() - 1) + " bytes");
    FRowLength = rowLength;
    // The first row of an image or Adam7 pass has no row above it and is filtered against zeros.
    // The raw row needs no clearing, since the caller fills it completely.
    std::fill_n(PriorRow(), rowLength, uint8_t{0});
}

// ---------------------------------------------------------------- chunks

TChunk::TChunk(TPNGObject& owner, const char (&chunkType)[5]) : FOwnerImage(owner)
{
    // The array's fifth byte is the string's terminator and is left out.
    std::memcpy(FChunkType.data(), chunkType, 4);
}

std::string TChunk::TypeName() const
{
    return std::string(FChunkType.begin(), FChunkType.end());
}

uint32_t TChunk::BodySize() const
{
    return static_cast<uint32_t>(FBody.size());
}

// Suits chunks whose whole content is in FBody. The end chunk never fills it and so comes out as
// 12 bytes with a length of 0.
void TChunk::WriteChunk(TMemoryStream& stream)
{
    WriteFramed(stream, FChunkType, FBody.data(), FBody.size());
}

void TChunk::WriteFramed(TMemoryStream& stream, const std::array<uint8_t, 4>& chunkType, const uint8_t* body,
                         std::size_t bodySize)
{
    if (bodySize > PngMaxValue)
        throw Exception("PNG chunk " + std::string(chunkType.begin(), chunkType.end()) + ": body of "
                        + std::to_string(bodySize) + " bytes exceeds the format's limit of "
                        + std::to_string(PngMaxValue));
    uint8_t head[8];
    // The length counts the body alone, while the CRC at the end covers type and body but not the
    // length.
    PutBigEndian32(head, static_cast<uint32_t>(bodySize));
    std::memcpy(head + 4, chunkType.data(), 4);
    stream.Write(head, sizeof(head));
    stream.Write(body, bodySize);
    uint8_t tail[4];
    PutBigEndian32(tail, PngCrc32(PngCrc32(0, chunkType.data(), 4), body, bodySize));
    stream.Write(tail, sizeof(tail));
}

void TChunkIHDR::PreparePixelStore()
{
    if (BitDepth != 8 || ColorType != 2)
        throw Exception("PNG image: colour type " + std::to_string(ColorType) + " at bit depth "
                        + std::to_string(BitDepth)
                        + " cannot be written; only 8-bit truecolour (colour type 2) is supported");
    if (Width == 0 || Height == 0 || Width > PngMaxValue || Height > PngMaxValue)
        throw Exception("PNG image: size " + SizeText(Width, Height)
                        + " is outside 1 to 2147483647 pixels each way");
    // Rows padded to whole 32-bit words, as a device-independent bitmap keeps them.
    const uint64_t stride = (24ull * Width + 31) / 32 * 4;
    // Width 5 needs 15 bytes a row and gets a stride of (120 + 31) / 32 * 4 = 16.
    const uint64_t total = stride * Height;  // at most about 1.4e19: no overflow
    // Keeps the total within what size_t and pointer offsets into the store can express; the
    // allocation itself may still fail below this bound.
    if (total > static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()))
        throw Exception("PNG image: a pixel store of " + SizeText(Width, Height) + " pixels is too large");
    FStoreStride = static_cast<std::size_t>(stride);
    FPixelStore.assign(static_cast<std::size_t>(total), 0);
}

void TChunkIHDR::WriteChunk(TMemoryStream& stream)
{
    if (Width == 0 || Height == 0 || Width > PngMaxValue || Height > PngMaxValue)
        throw Exception("PNG header: size " + SizeText(Width, Height)
                        + " is outside 1 to 2147483647 pixels each way");
    // The body is rebuilt on every write, so header fields changed since the last save take
    // effect. It is empty until the first one.
    FBody.resize(13);
    PutBigEndian32(FBody.data(), Width);
    PutBigEndian32(FBody.data() + 4, Height);
    FBody[8] = BitDepth;
    FBody[9] = ColorType;
    FBody[10] = CompressionMethod;
    FBody[11] = FilterMethod;
    // The image's setting decides, since it also decides the order of the rows.
    FBody[12] = OwnerImage().Interlacing();
    TChunk::WriteChunk(stream);
}

TPngFilter TChunkIDAT::ChooseRowFilter(TPngRowBuffers& rows) const
{
    const uint8_t filters = OwnerImage().RowFilters() & AllPngFilters;
    const std::size_t n = rows.RowLength();
    // A row shorter than one pixel would otherwise make the first-pixel steps below run past its
    // end.
    const std::size_t step = std::min(rows.PixelStep(), n);
    // Every candidate has to be computed before the swap below: the filters need the unfiltered
    // current row and the row above at the same time. After the swap these two pointers have
    // exchanged roles.
    const uint8_t* raw = rows.RawRow();
    const uint8_t* prior = rows.PriorRow();

    if (filters & FilterBit(pfSub)) {
        uint8_t* out = rows.Candidate(pfSub);
        std::memcpy(out, raw, step);
        // Differences are taken modulo 256 and from raw bytes, not filtered ones: 3 after 250
        // gives 9, and a decoder gets 3 back from 250 + 9.
        for (std::size_t i = step; i < n; ++i)
            out[i] = static_cast<uint8_t>(raw[i] - raw[i - step]);
    }
    if (filters & FilterBit(pfUp)) {
        uint8_t* out = rows.Candidate(pfUp);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = static_cast<uint8_t>(raw[i] - prior[i]);
    }
    if (filters & FilterBit(pfAverage)) {
        uint8_t* out = rows.Candidate(pfAverage);
        // The first pixel has no left neighbour, which counts as zero, so only half of the byte
        // above is subtracted.
        for (std::size_t i = 0; i < step; ++i)
            out[i] = static_cast<uint8_t>(raw[i] - (prior[i] >> 1));
        // The sum is formed as int, so 200 + 100 averages to 150 instead of wrapping first.
        for (std::size_t i = step; i < n; ++i)
            out[i] = static_cast<uint8_t>(raw[i] - ((raw[i - step] + prior[i]) >> 1));
    }
    if (filters & FilterBit(pfPaeth)) {
        uint8_t* out = rows.Candidate(pfPaeth);
        // With left and upper left at zero the predictor always yields the byte above.
        for (std::size_t i = 0; i < step; ++i)
            out[i] = static_cast<uint8_t>(raw[i] - PaethPredictor(0, prior[i], 0));
        for (std::size_t i = step; i < n; ++i)
            out[i] = static_cast<uint8_t>(raw[i] - PaethPredictor(raw[i - step], prior[i], prior[i - step]));
    }

    // The current row becomes the prior row (and the None candidate); a swap
    // instead of a copy, since the raw row is refilled before its next use.
    rows.SwapRawAndPrior();

    if ((filters & ~FilterBit(pfNone)) == 0)
        return pfNone;
    // Clearing the lowest set bit leaves zero only when a single type is enabled; 0x04 & 0x03 is
    // 0, and the loop finds type 2. There is then nothing to compare and no repeats are counted.
    if ((filters & (filters - 1)) == 0) {
        int type = 0;
        while (!(filters & (1u << type)))
            ++type;
        return static_cast<TPngFilter>(type);
    }
    // None is also the result when no candidate has a repeat, even if its bit is not set. That
    // works because its line is the prior row, which holds the unfiltered bytes by now.
    TPngFilter choice = pfNone;
    std::size_t best = 0;
    for (int type = pfNone; type <= pfPaeth; ++type) {
        if (!(filters & (1u << type)))
            continue;
        const std::size_t count = CountRepeats(rows.Candidate(static_cast<TPngFilter>(type)), n);
        // Strictly greater, so a tie goes to the lower filter type.
        if (count > best) {
            best = count;
            choice = static_cast<TPngFilter>(type);
        }
    }
    return choice;
}

void TChunkIDAT::WriteChunk(TMemoryStream& stream)
{
    TPNGObject& image = OwnerImage();
    // The header is needed for its size and pixels. An empty list yields nullptr here and ends in
    // the same exception as a wrong first chunk.
    auto* header = dynamic_cast<TChunkIHDR*>(image.Chunks().Item(0));
    if (header == nullptr)
        throw Exception("PNG image data: the image's first chunk is not its IHDR header");
    if (header->BitDepth != 8 || header->ColorType != 2)
        throw Exception("PNG image data: colour type " + std::to_string(header->ColorType) + " at bit depth "
                        + std::to_string(header->BitDepth) + " cannot be written; only 8-bit truecolour is supported");
    // The order of the tests matters: once the width is nonzero and the stride is at least three
    // times it, the division cannot be by zero. Together they keep every row read by WriteRows
    // inside the store.
    if (header->Width == 0 || header->Height == 0 || header->StoreStride() < 3ull * header->Width
        || header->StoreSize() / header->StoreStride() != header->Height)
        throw Exception("PNG image data: the pixel store does not hold " + SizeText(header->Width, header->Height)
                        + " pixels");

    std::unique_ptr<TPngWorkspace> ownWork;
    TPngWorkspace* work = image.Workspace();
    if (work == nullptr) {
        ownWork = std::make_unique<TPngWorkspace>();
        work = ownWork.get();
    }
    const std::size_t limit = static_cast<std::size_t>(std::max(image.IdatChunkLimit(), TPNGObject::MinIdatChunkLimit));
    work->Output.resize(limit);
    // Sized for the full width, the longest row there can be; Adam7 passes use the same buffers
    // with shorter rows.
    work->Rows.Prepare(3ull * header->Width, 3, image.RowFilters() & AllPngFilters);
    work->Deflater.Begin(image.DeflateLevel());
    // Must follow Begin, which clears the zlib stream, output pointer included, whenever it sets
    // one up anew.
    work->Deflater.SetOutput(work->Output.data(), limit);
    WriteRows(stream, *work, *header);
    FinishDeflate(stream, *work);
}

void TChunkIDAT::WriteRows(TMemoryStream& stream, TPngWorkspace& work, const TChunkIHDR& header)
{
    const uint32_t width = header.Width;
    const uint32_t height = header.Height;
    TPngRowBuffers& rows = work.Rows;
    const uint8_t interlacing = OwnerImage().Interlacing();

    if (interlacing == 0) {
        rows.StartPass(3ull * width);
        // Top image row first: the store is bottom-up.
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* src = header.StoreRow(height - 1 - y);
            // Fetched again for each row, since WriteRow swaps the raw and prior buffers.
            uint8_t* raw = rows.RawRow();
            for (uint32_t x = 0; x < width; ++x, src += 3, raw += 3) {
                // The store keeps blue, green, red; PNG wants red, green, blue.
                raw[0] = src[2];
                raw[1] = src[1];
                raw[2] = src[0];
            }
            WriteRow(stream, work);
        }
        return;
    }
    if (interlacing != 1)
        throw Exception("PNG image data: interlace method " + std::to_string(interlacing) + " is not supported");

    for (const TAdam7Pass& pass : Adam7Passes) {
        // In an image 5 wide the second pass starts at column 4 and gets 1 column; in one 4 wide
        // it gets none.
        const uint32_t passWidth = PassExtent(width, pass.X0, pass.DX);
        const uint32_t passHeight = PassExtent(height, pass.Y0, pass.DY);
        if (passWidth == 0 || passHeight == 0)
            continue;  // an empty pass has no rows at all, not even filter bytes
        rows.StartPass(3ull * passWidth);
        for (uint32_t k = 0; k < passHeight; ++k) {
            const uint32_t y = pass.Y0 + k * pass.DY;
            const uint8_t* srcRow = header.StoreRow(height - 1 - y);
            uint8_t* raw = rows.RawRow();
            for (uint32_t i = 0; i < passWidth; ++i, raw += 3) {
                // Picks every DX-th pixel from X0 on, in 64-bit arithmetic so that the byte offset
                // of a very wide row cannot overflow.
                const uint8_t* src = srcRow + 3ull * (pass.X0 + static_cast<uint64_t>(i) * pass.DX);
                raw[0] = src[2];
                raw[1] = src[1];
                raw[2] = src[0];
            }
            WriteRow(stream, work);
        }
    }
}

void TChunkIDAT::WriteRow(TMemoryStream& stream, TPngWorkspace& work)
{
    const TPngFilter type = ChooseRowFilter(work.Rows);
    // Filter byte and row in one call: zlib's output does not depend on how
    // its input is split, and one call per row costs less than two.
    uint8_t* line = work.Rows.FilteredLine(type);
    // For type None this is the spare byte before the prior row, so the pixels that the next row
    // is filtered against stay untouched.
    line[0] = type;
    DeflateBytes(stream, work, line, work.Rows.RowLength() + 1);
}

void TChunkIDAT::DeflateBytes(TMemoryStream& stream, TPngWorkspace& work, const uint8_t* data, std::size_t count)
{
    TZDeflater& deflater = work.Deflater;
    deflater.SetInput(data, count);
    // Returns only when zlib has taken all the input, which is why the caller may reuse its row
    // buffers at once. Compressed bytes may stay inside zlib until a later call.
    while (deflater.AvailIn() > 0) {
        deflater.Deflate(Z_NO_FLUSH);
        // A full buffer is written and handed back immediately, so each deflate call, including
        // the first in FinishDeflate, starts with room for output.
        if (deflater.AvailOut() == 0) {
            WriteIdatChunk(stream, work.Output.data(), work.Output.size());
            deflater.SetOutput(work.Output.data(), work.Output.size());
        }
    }
}

void TChunkIDAT::FinishDeflate(TMemoryStream& stream, TPngWorkspace& work)
{
    TZDeflater& deflater = work.Deflater;
    deflater.SetInput(nullptr, 0);
    // False means that zlib has more to deliver than the buffer could take, so what is there goes
    // out as a chunk and finishing continues in the emptied buffer.
    while (!deflater.Deflate(Z_FINISH)) {
        WriteIdatChunk(stream, work.Output.data(), work.Output.size() - deflater.AvailOut());
        deflater.SetOutput(work.Output.data(), work.Output.size());
    }
    const std::size_t filled = work.Output.size() - deflater.AvailOut();
    // Keeps a chunk with an empty body out of the stream.
    if (filled > 0)
        WriteIdatChunk(stream, work.Output.data(), filled);
}

void TChunkIDAT::WriteIdatChunk(TMemoryStream& stream, const uint8_t* data, std::size_t count)
{
    WriteFramed(stream, ChunkType(), data, count);
}

// ---------------------------------------------------------------- image

void TPNGObject::SetInterlacing(uint8_t method)
{
    if (method > 1)
        throw Exception("PNG image: interlace method " + std::to_string(method)
                        + " is not supported (0 none, 1 Adam7)");
    FInterlacing = method;
}

void TPNGObject::BuildFromBitmap(const TBitmap& bitmap)
{
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    // The message is built from the signed values; SizeText takes unsigned ones and would show a
    // negative side as a huge number.
    if (width <= 0 || height <= 0)
        throw Exception("PNG image: cannot be made from a bitmap of " + std::to_string(width) + " x "
                        + std::to_string(height) + " pixels");
    if (bitmap.ByteSize() != static_cast<std::size_t>(width) * 3 * static_cast<std::size_t>(height))
        throw Exception("PNG image: the bitmap of " + SizeText(width, height)
                        + " pixels does not hold 24-bit truecolour pixels");

    // Comes after the checks, so a bitmap they refuse leaves the previous chunks in place.
    ClearChunks();
    auto header = std::make_unique<TChunkIHDR>(*this);
    // The reference stays valid after the move below, which passes on ownership but does not
    // relocate the chunk.
    TChunkIHDR& ihdr = *header;
    FChunks.Add(std::move(header));
    FChunks.Add(std::make_unique<TChunkIDAT>(*this));
    FChunks.Add(std::make_unique<TChunkIEND>(*this));

    ihdr.Width = static_cast<uint32_t>(width);
    ihdr.Height = static_cast<uint32_t>(height);
    ihdr.BitDepth = 8;
    ihdr.ColorType = 2;
    ihdr.CompressionMethod = 0;
    ihdr.FilterMethod = 0;
    ihdr.InterlaceMethod = 0;
    // Reads the size and format set above, and must run before StoreRow is used for the copy.
    ihdr.PreparePixelStore();

    const std::size_t rowBytes = bitmap.Stride();
    // Bitmap row 0 is the top of the image and goes to the last store row. Bytes are copied in
    // their existing order, and padding at the end of a store row keeps its zeros.
    for (int y = 0; y < height; ++y)
        std::memcpy(ihdr.StoreRow(static_cast<uint32_t>(height - 1 - y)), bitmap.Row(y), rowBytes);
}

void TPNGObject::SaveToStream(TMemoryStream& stream)
{
    // Output goes straight to the stream, so an exception from a chunk leaves the signature and
    // any earlier chunks already written.
    stream.Write(PngSignature, sizeof(PngSignature));
    for (std::size_t i = 0; i < FChunks.Count(); ++i)
        FChunks.Item(i)->WriteChunk(stream);
}

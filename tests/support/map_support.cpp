/*
 * Builds BMP pictures for tests and reads finished tile stores back into plain byte vectors.
 * Bitmaps hold their pixels as blue, green, red, which is also the BMP order, while expected tiles
 * are given as red, green, blue. The store reader parses offset and size records itself and
 * reports problems as test failures, returning the tiles gathered up to that point.
 */
#include "support/map_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/test_support.h"

namespace {

void PutLe16(std::vector<uint8_t>& b, std::size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

// Uses at(), so a read past the end throws instead of returning stray bytes. Each byte is widened
// to unsigned before shifting, since a top byte of 128 or more would otherwise shift into the sign
// bit of an int.
uint32_t ReadLe32(const std::vector<uint8_t>& bytes, std::size_t at)
{
    return static_cast<uint32_t>(bytes.at(at)) | static_cast<uint32_t>(bytes.at(at + 1)) << 8 |
           static_cast<uint32_t>(bytes.at(at + 2)) << 16 | static_cast<uint32_t>(bytes.at(at + 3)) << 24;
}

void WriteLe32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

void WriteBmp24(const TBitmap& picture, const std::string& path)
{
    // BMP rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes, rounded up to
    // 16. The padding stays zero from the vector's initial fill.
    const std::size_t stride = (static_cast<std::size_t>(picture.Width()) * 3 + 3) / 4 * 4;
    const std::size_t pixelBytes = stride * static_cast<std::size_t>(picture.Height());
    std::vector<uint8_t> b(54 + pixelBytes, 0);
    b[0] = 'B';
    b[1] = 'M';
    WriteLe32(b, 2, static_cast<uint32_t>(b.size()));
    WriteLe32(b, 10, 54);
    WriteLe32(b, 14, 40);
    WriteLe32(b, 18, static_cast<uint32_t>(picture.Width()));
    WriteLe32(b, 22, static_cast<uint32_t>(picture.Height()));
    PutLe16(b, 26, 1);
    PutLe16(b, 28, 24);
    WriteLe32(b, 34, static_cast<uint32_t>(pixelBytes));
    for (int y = 0; y < picture.Height(); ++y) {
        // The file stores the bottom row first, so with a height of 3 picture row 0 lands at 54 +
        // 2 * stride.
        const std::size_t row = 54 + stride * static_cast<std::size_t>(picture.Height() - 1 - y);
        std::copy(picture.Row(y), picture.Row(y) + picture.Width() * 3, b.begin() + static_cast<long>(row));
    }
    WriteFileBytes(path, b);
}

TBitmap FlatBitmap(int width, int height, uint8_t red, uint8_t green, uint8_t blue)
{
    TBitmap bitmap(width, height);
    FillRect(bitmap, 0, 0, width, height, red, green, blue);
    return bitmap;
}

void FillRect(TBitmap& bitmap, int left, int top, int right, int bottom, uint8_t red, uint8_t green, uint8_t blue)
{
    // Nothing is clipped: the rectangle must lie inside the bitmap. An empty or reversed range
    // paints nothing.
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            uint8_t* p = bitmap.Row(y) + x * 3;
            p[0] = blue;
            p[1] = green;
            p[2] = red;
        }
}

std::vector<std::vector<uint8_t>> ReadStoredTiles(TStoreKind kind, const std::string& folder, int count)
{
    std::vector<std::vector<uint8_t>> tiles;
    // Cuts one tile out of `data` and appends it. The number in the failure message is the count
    // of tiles gathered before it, which is the tile's index across all blocks.
    auto slice = [&](const std::vector<uint8_t>& data, uint32_t offset, uint32_t size, const std::string& file) {
        // Added in 64 bits, because a large offset plus a size could wrap around in 32 bits and
        // pass the check.
        if (static_cast<uint64_t>(offset) + size > data.size()) {
            ADD_FAILURE() << file << ": tile " << tiles.size() << " (offset " << offset << ", size " << size
                          << ") lies beyond the file's " << data.size() << " bytes";
            return false;
        }
        tiles.emplace_back(data.begin() + offset, data.begin() + offset + size);
        return true;
    };
    switch (kind) {
    case TStoreKind::Dir:
        for (int i = 0; i < count; ++i) {
            const std::string file = folder + std::to_string(i) + ".png";
            if (!PathExists(file)) {
                ADD_FAILURE() << file << " is missing";
                // Stops at the first gap, so a tile's position in the result still equals its
                // number.
                break;
            }
            tiles.push_back(ReadFileBytes(file));
        }
        break;
    case TStoreKind::Block64:
        // Each pass either adds a block's worth of tiles or leaves the loop, so it ends. A count
        // of 100 reads 64 tiles from 0.blk and 36 from 1.blk.
        for (int b = 0; static_cast<int>(tiles.size()) < count; ++b) {
            const std::string file = folder + std::to_string(b) + ".blk";
            if (!PathExists(file)) {
                ADD_FAILURE() << file << " is missing";
                break;
            }
            const std::vector<uint8_t> data = ReadFileBytes(file);
            const int inBlock = std::min(64, count - b * 64);
            // The header is 64 records of 8 bytes, offset then size, and must be present in full
            // even when the last block uses fewer of them.
            if (data.size() < 512) {
                ADD_FAILURE() << file << " is shorter than its header";
                break;
            }
            for (int i = 0; i < inBlock; ++i)
                if (!slice(data, ReadLe32(data, i * 8), ReadLe32(data, i * 8 + 4), file))
                    return tiles;
        }
        break;
    case TStoreKind::Solid: {
        const std::vector<uint8_t> data = ReadFileBytes(folder + "solid.dat");
        const std::vector<uint8_t> index = ReadFileBytes(folder + "solid.idx");
        // An exact match is required, so surplus records fail as well as lacking ones, and the
        // reads below stay inside the index.
        if (index.size() != static_cast<std::size_t>(count) * 8) {
            ADD_FAILURE() << "solid.idx holds " << index.size() << " bytes for " << count << " tiles";
            break;
        }
        for (int i = 0; i < count; ++i)
            if (!slice(data, ReadLe32(index, i * 8), ReadLe32(index, i * 8 + 4), "solid.dat"))
                break;
        break;
    }
    }
    return tiles;
}

std::vector<uint8_t> ExpectedTileRgb(const TBitmap& picture, int x, int y, int tileWidth, int tileHeight)
{
    // The zero fill supplies the black for pixels skipped below. With a picture 300 wide and tiles
    // of 256, column 1 has picture pixels for tx 0 to 43 and black from 44 on.
    std::vector<uint8_t> rgb(static_cast<std::size_t>(tileWidth) * tileHeight * 3, 0);
    for (int ty = 0; ty < tileHeight; ++ty)
        for (int tx = 0; tx < tileWidth; ++tx) {
            const int px = x * tileWidth + tx;
            const int py = y * tileHeight + ty;
            if (px >= picture.Width() || py >= picture.Height())
                continue;
            const uint8_t* p = picture.Row(py) + px * 3;
            uint8_t* q = &rgb[(static_cast<std::size_t>(ty) * tileWidth + tx) * 3];
            // Swaps blue and red, as the bitmap stores blue first.
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
        }
    return rgb;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> FolderContents(const std::string& folder)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.emplace_back(std::filesystem::relative(entry.path(), folder).generic_string(),
                               ReadFileBytes(entry.path().string()));
    // Directory iteration has no fixed order; sorting lets two results be compared directly.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> HeaderOnlyBmp(uint32_t width, uint32_t height, uint16_t bits)
{
    std::vector<uint8_t> b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    // The recorded file size is the true 54 bytes, whatever dimensions are claimed, and the pixel
    // offset points just past the end.
    WriteLe32(b, 2, 54);
    WriteLe32(b, 10, 54);
    WriteLe32(b, 14, 40);
    WriteLe32(b, 18, width);
    WriteLe32(b, 22, height);
    b[26] = 1;
    b[28] = static_cast<uint8_t>(bits);
    return b;
}

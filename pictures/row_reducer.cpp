/*
 * Averages squares of pixels while rows stream through. AddRows adds each row into one running sum
 * per square and channel; when a row of squares is full, or the picture ends, EmitRow divides the
 * sums, clears them and calls the callback. Sums persist between calls, so bands may end anywhere.
 */
#include "pictures/row_reducer.h"

#include <algorithm>
#include <bit>

TRowReducer::TRowReducer(int width, int height, int factor, TEmit emit)
    : FWidth(width),
      FHeight(height),
      FFactor(std::max(1, factor)),
      FOutWidth((width + FFactor - 1) / FFactor),
      FOutHeight((height + FFactor - 1) / FFactor),
      FEmit(std::move(emit)),
      FSums(std::size_t{3} * static_cast<std::size_t>(FOutWidth)),
      FOut(std::size_t{3} * static_cast<std::size_t>(FOutWidth))
{
}

void TRowReducer::AddRows(const uint8_t* rows, std::size_t stride, int count)
{
    // FRowsIn moves on only after the body, so inside it, and in EmitRow, it is the index of the
    // current row. Rows past FHeight are ignored.
    for (int r = 0; r < count && FRowsIn < FHeight; ++r, ++FRowsIn) {
        const uint8_t* in = rows + stride * static_cast<std::size_t>(r);
        uint64_t* sum = FSums.data();
        // A square's share of one row fits 32 bits for any factor up to 2^24.
        for (int x = 0; x < FWidth; x += FFactor, sum += 3) {
            const int end = std::min(FWidth, x + FFactor);
            uint32_t b = 0;
            uint32_t g = 0;
            uint32_t red = 0;
            for (int i = x; i < end; ++i, in += 3) {
                b += in[0];
                g += in[1];
                red += in[2];
            }
            sum[0] += b;
            sum[1] += g;
            sum[2] += red;
        }
        ++FRowsInSum;
        if (FRowsInSum == FFactor || FRowsIn + 1 == FHeight)
            EmitRow();
    }
}

void TRowReducer::EmitRow()
{
    // With factor 4 and height 10, rows are emitted at FRowsIn 3, 7 and 9, giving 0, 1 and 2.
    const int row = FRowsIn / FFactor;
    for (int ox = 0; ox < FOutWidth; ++ox) {
        const int64_t first = int64_t{ox} * FFactor;
        const auto columns = static_cast<uint64_t>(std::min<int64_t>(FWidth, first + FFactor) - first);
        const uint64_t count = columns * static_cast<uint64_t>(FRowsInSum);
        const uint64_t* sum = FSums.data() + std::size_t{3} * static_cast<std::size_t>(ox);
        uint8_t* out = FOut.data() + std::size_t{3} * static_cast<std::size_t>(ox);
        // Adding half the count rounds to nearest: a sum of 1000 over 16 pixels gives 1008 >> 4 =
        // 63. A cut square of 2 x 3 pixels needs the division.
        if ((count & (count - 1)) == 0) {  // every whole square: a shift, not a division
            const int shift = std::countr_zero(count);
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<uint8_t>((sum[c] + count / 2) >> shift);
        } else {
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<uint8_t>((sum[c] + count / 2) / count);
        }
    }
    std::fill(FSums.begin(), FSums.end(), 0);
    FRowsInSum = 0;
    // FOut is overwritten by the next row, so the callback must copy what it wants to keep.
    FEmit(row, FOut.data());
}

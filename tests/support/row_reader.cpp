/*
 * Serves the rows of a bitmap strictly in order, with FNext as the place where the next read goes
 * on.
 */
#include "support/row_reader.h"

#include <cstring>

#include "platform/error.h"
#include "support/test_support.h"

std::unique_ptr<TRowReader> TRowReader::FromBmp(const std::string& path, int failAt)
{
    return std::make_unique<TRowReader>(LoadBmpFile(path), path, failAt);
}

void TRowReader::ReadRows(uint8_t* out, std::size_t stride, int count)
{
    const int first = FNext;
    // Compared with the rows left, as first + count could overflow.
    if (count < 0 || count > FPicture.Height() - first)
        throw Exception("rows " + std::to_string(first) + " + " + std::to_string(count) + " asked of a picture of " +
                        std::to_string(FPicture.Height()));
    for (int y = first; y < first + count; ++y) {
        if (y == FFailAt)
            throw EInvalidGraphic("The test picture \"" + FName + "\" cannot be read at row " + std::to_string(y));
        std::memcpy(out + stride * static_cast<std::size_t>(y - first), FPicture.Row(y), FPicture.Stride());
        // Moved on row by row: after a failure at row 5 RowsRead gives 5, and another read fails
        // there again.
        FNext = y + 1;
    }
    if (AfterRead)
        AfterRead(FNext);
}

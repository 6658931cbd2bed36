#pragma once
// A stand-in for the readers of formats read only in order: a picture held
// whole, handed out row by row as a PNG or JPEG reader would. Rows from
// FailAt on fail as a truncated file would; every read can be watched.
#include <atomic>
#include <functional>
#include <string>

#include "pictures/picture_reader.h"
#include "platform/bitmap.h"

class TRowReader final : public TPictureReader {
public:
    // `name` stands for the file in messages.
    TRowReader(TBitmap picture, std::string name, int failAt = -1)
        : FPicture(std::move(picture)), FName(std::move(name)), FFailAt(failAt)
    {
    }
    // A BMP file decoded whole (LoadBmpFromMemory).
    static std::unique_ptr<TRowReader> FromBmp(const std::string& path, int failAt = -1);

    int Width() const override { return FPicture.Width(); }
    int Height() const override { return FPicture.Height(); }
    bool HoldsWholePicture() const override { return false; }
    // Throws EInvalidGraphic "The test picture "<name>" cannot be read at row
    // <row>" at row FailAt, after the rows before it; Exception when asked
    // for rows past the bottom.
    void ReadRows(uint8_t* out, std::size_t stride, int count) override;

    int RowsRead() const { return FNext; }
    // Called after each read with the rows read so far, on the reading thread.
    std::function<void(int rowsRead)> AfterRead;

private:
    TBitmap FPicture;
    std::string FName;
    int FFailAt;
    std::atomic<int> FNext = 0;
};

#pragma once
// What the picture readers share: their messages, checked sizes and opening
// the file. Every message starts "The <FORMAT> picture "<path>"", so a user
// always learns which file failed and what it was read as.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "pictures/picture_format.h"
#include "pictures/picture_reader.h"

struct TFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFilePointer = std::unique_ptr<std::FILE, TFileCloser>;

// Opens the file for reading through stdio, as libpng and libjpeg read.
// Throws EStreamError "Cannot open file "<path>". <reason>".
TFilePointer OpenPictureFile(const std::string& path);

// "The PNG picture "<path>"" — the start of every reader message.
std::string PictureTitle(TPictureFormat format, const std::string& path);

// EInvalidGraphic "The PNG picture "<path>" is not valid: <detail>".
[[noreturn]] void ThrowInvalidPicture(TPictureFormat format, const std::string& path, const std::string& detail);

// EInvalidGraphic "The TIFF picture "<path>" <what>; Tessellor cannot read it
// (<hint>)": a valid file of a kind the reader refuses (`what` says the kind,
// the hint, if any, what would be read).
[[noreturn]] void ThrowUnsupportedPicture(TPictureFormat format, const std::string& path, const std::string& what,
                                          const std::string& hint = "");

// EInvalidGraphic "The PNG picture "<path>" cannot be read at row <row>:
// <detail>", rows counted from 0 at the top like the picker's coordinates.
[[noreturn]] void ThrowRowFailure(TPictureFormat format, const std::string& path, int row, const std::string& detail);

// Checks the picture's sides: at least 1, at most INT_MAX pixels.
void CheckPictureSides(TPictureFormat format, const std::string& path, uint64_t width, uint64_t height);

// a * b, or EInvalidGraphic naming the picture and `what` when the product
// does not fit in memory's address range.
std::size_t CheckedProduct(TPictureFormat format, const std::string& path, uint64_t a, uint64_t b,
                           const std::string& what);

// Bytes of `pixels` pixels of `samples` samples of `bits` bits, packed and
// rounded up to whole bytes (a row as PNG and TIFF store it).
std::size_t PackedBytes(TPictureFormat format, const std::string& path, uint64_t pixels, int samples, int bits);

// What every reader does around its decoding: checks each request, counts
// the rows handed out, and keeps the first failure, which it throws again on
// every later call (a library that failed midway cannot go on).
class TPictureReaderBase : public TPictureReader {
public:
    int Width() const final { return FWidth; }
    int Height() const final { return FHeight; }
    void ReadRows(uint8_t* out, std::size_t stride, int count) final;

protected:
    TPictureReaderBase(TPictureFormat format, std::string path, int width, int height);
    // Decodes rows first .. first + count - 1, all inside the picture.
    virtual void Decode(uint8_t* out, std::size_t stride, int first, int count) = 0;
    [[noreturn]] void FailAt(int row, const std::string& detail) const
    {
        ThrowRowFailure(FFormat, FPath, row, detail);
    }
    const std::string& Path() const { return FPath; }
    TPictureFormat Format() const { return FFormat; }

private:
    TPictureFormat FFormat;
    std::string FPath;
    int FWidth;
    int FHeight;
    int FNextRow = 0;
    std::string FFailure;  // the message of the failure that ended reading
    bool FOutOfMemory = false;
};

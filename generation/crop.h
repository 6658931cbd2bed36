#pragma once
// A map made from a rectangle of the source picture: its text form, the tile
// source that reads only that rectangle, and the point lists moved with it.
//
// The cropped source offsets every read and passes it on, so a crop costs what
// its rectangle costs: the BMP file source reads only the rows of the
// rectangle, and of each row only the bytes that hold its pixels. A picture
// that can only be decoded from the top down passes over the rows above the
// rectangle, each decoded into one reused row and dropped, so that memory
// still follows the rectangle and not the picture.
#include <memory>
#include <string>

#include "generation/picture_source.h"
#include "generation/settings.h"
#include "generation/tile_source.h"

// "X,Y,W,H": four decimal numbers of digits only, W and H above 0, the
// rectangle within the largest picture a source can have (X + W and Y + H at
// most 2147483647). Throws ESettingError naming the text and what is wrong.
TCrop ParseCrop(const std::string& text);

// "X,Y,W,H".
std::string CropText(const TCrop& crop);

class TCroppedSource final : public TTileSource {
public:
    // Throws Exception naming `path`, the rectangle and the picture's size
    // when the rectangle does not lie inside the picture.
    TCroppedSource(std::unique_ptr<TTileSource> whole, const TCrop& crop, const std::string& path);

    int Width() const override { return FCrop.Width; }
    int Height() const override { return FCrop.Height; }
    void ReadRect(int left, int top, int width, int height, uint8_t* out, std::size_t stride) const override
    {
        FWhole->ReadRect(FCrop.X + left, FCrop.Y + top, width, height, out, stride);
    }

private:
    std::unique_ptr<TTileSource> FWhole;
    TCrop FCrop;
};

// The rectangle of an opened picture, of either kind. Throws Exception naming
// `path`, the rectangle and the picture's size when it does not fit.
TPictureSource CropPictureSource(TPictureSource whole, const TCrop& crop, const std::string& path);

// Opens the source picture (as OpenTileSource) and keeps to the rectangle.
std::unique_ptr<TTileSource> OpenCroppedSource(const std::string& path, const TCrop& crop);

// A point list with every place moved by (-X, -Y), so that it names pixels of
// the cropped map; places outside the rectangle are left out.
struct TCroppedList {
    std::string Bytes;  // the list file's bytes: code page, CR LF breaks
    int Places = 0;     // places in the given list
    int LeftOut = 0;    // of those, outside the rectangle
};

// `bytes` is a list file's content with CR LF breaks. Empty lines stay; every
// other line must be a place "title:X,Y", else Exception naming `what` (the
// list) and the line's number and text. Titles keep their bytes.
TCroppedList CropList(const std::string& bytes, const TCrop& crop, const std::string& what);

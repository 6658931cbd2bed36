/*
 * Turns the text "X,Y,W,H" into a rectangle, limits an opened picture to it and moves point lists
 * by the same offset. The rectangle is checked twice: ParseCrop tests the numbers on their own,
 * and both wrappers test it in their constructors against the real picture size. A source read at
 * random only has its coordinates shifted, while a reader that goes top to bottom has to pass over
 * the rows above. CropList works on text alone and never opens the picture.
 */
#include "generation/crop.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/error.h"
#include "points/pointlist.h"

namespace {

constexpr int64_t kLargestCoordinate = 0x7FFFFFFF;

// Digits only: no sign, blank or other base, so "X,Y,W,H" reads one way.
bool ParseDigits(const std::string& text, int64_t& value)
{
    // Ten digits is the length of 2147483647. The limit also keeps the sum below at 9999999999 or
    // less, so it cannot overflow int64_t. An eleventh digit is refused even if it is a leading
    // zero.
    if (text.empty() || text.size() > 10)
        return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    // `value` has been written even when this returns false, so callers must go by the result.
    return value <= kLargestCoordinate;
}

bool Inside(int64_t v, int64_t start, int64_t length)
{
    // The end is exclusive: start 100 with length 50 takes 100 to 149. The sum is made in 64 bits,
    // so it cannot overflow for int arguments.
    return v >= start && v < start + length;
}

}  // namespace

TCrop ParseCrop(const std::string& text)
{
    // Starting with one part means a comma always opens the next one. "1,2,3," thus gives four
    // parts, the last of them empty, which ParseDigits refuses.
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (c == ',')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    // Spaces around a number are what people type after a comma
    // ("100, 100, 5000, 4000"); inside a number they are not.
    for (std::string& part : parts) {
        // For " 100 " the first and last kept positions are 1 and 3, so three characters stay. A
        // part of blanks only has no first position and becomes empty.
        const std::size_t first = part.find_first_not_of(" \t");
        part = first == std::string::npos ? std::string() : part.substr(first, part.find_last_not_of(" \t") - first + 1);
    }
    int64_t v[4] = {};
    // The count is tested before the loop, which stops at the first bad part, so neither `parts`
    // nor `v` is indexed beyond its end.
    bool ok = parts.size() == 4;
    for (std::size_t i = 0; ok && i < 4; ++i)
        ok = ParseDigits(parts[i], v[i]);
    if (!ok)
        throw ESettingError("The crop \"" + text + "\" is not X,Y,W,H: four whole numbers of digits only "
                            "(spaces around them allowed), the left and top pixel, the width and the height");
    if (v[2] == 0 || v[3] == 0)
        throw ESettingError("The crop \"" + text + "\" is empty: its width and height must be above 0");
    // Each number may be as large as 2147483647 by itself, so the sums are made in 64 bits: X
    // 2147483647 with W 1 is refused here. After this test the casts to int below lose nothing.
    if (v[0] + v[2] > kLargestCoordinate || v[1] + v[3] > kLargestCoordinate)
        throw ESettingError("The crop \"" + text + "\" reaches past pixel 2147483647, beyond any picture");
    return {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
}

std::string CropText(const TCrop& c)
{
    return std::to_string(c.X) + "," + std::to_string(c.Y) + "," + std::to_string(c.Width) + "," +
           std::to_string(c.Height);
}

namespace {

void CheckCropFits(const TCrop& crop, int w, int h, const std::string& path)
{
    // A TCrop need not come from ParseCrop, so signs and sizes are tested again here, and the sums
    // are widened first. `right` and `bottom` are exclusive: X 100 with Width 50 gives 150, which
    // fits a picture 150 wide.
    const int64_t right = int64_t{crop.X} + crop.Width;
    const int64_t bottom = int64_t{crop.Y} + crop.Height;
    if (crop.X < 0 || crop.Y < 0 || crop.Width <= 0 || crop.Height <= 0 || right > w || bottom > h)
        throw Exception("The crop " + CropText(crop) + " does not lie inside the picture \"" + path + "\" of " +
                        std::to_string(w) + " x " + std::to_string(h) + " pixels: it ends at column " +
                        std::to_string(right) + " and row " + std::to_string(bottom));
}

// The rectangle of a picture read top to bottom: the rows above it are
// decoded into one reused row and dropped, and of each row inside it only
// the rectangle's pixels are kept, so memory follows the rectangle.
class TCroppedReader final : public TPictureReader {
public:
    TCroppedReader(std::unique_ptr<TPictureReader> whole, const TCrop& crop, const std::string& path)
        : FWhole(std::move(whole)), FCrop(crop)
    {
        // `whole` has been moved from by now, so the size must be asked of FWhole.
        CheckCropFits(crop, FWhole->Width(), FWhole->Height(), path);
    }

    int Width() const override { return FCrop.Width; }
    int Height() const override { return FCrop.Height; }
    bool HoldsWholePicture() const override { return FWhole->HoldsWholePicture(); }

    void ReadRows(uint8_t* out, std::size_t stride, int count) override
    {
        // The buffer holds a full row of the whole picture, not of the crop, because FWhole
        // delivers full rows.
        if (FRow.empty())
            FRow.resize(std::size_t{3} * static_cast<std::size_t>(FWhole->Width()));
        // FSkipped lasts between calls, so the rows above are passed over once. With Y 100 the
        // first call drops 100 rows, and later calls go straight on inside the rectangle.
        for (; FSkipped < FCrop.Y; ++FSkipped)
            FWhole->ReadRows(FRow.data(), FRow.size(), 1);
        // Pixels take 3 bytes each: X 10 with Width 20 copies bytes 30 to 89 of the row.
        const std::size_t offset = std::size_t{3} * static_cast<std::size_t>(FCrop.X);
        const std::size_t bytes = std::size_t{3} * static_cast<std::size_t>(FCrop.Width);
        for (int r = 0; r < count; ++r) {
            FWhole->ReadRows(FRow.data(), FRow.size(), 1);
            std::memcpy(out + stride * static_cast<std::size_t>(r), FRow.data() + offset, bytes);
        }
    }

private:
    std::unique_ptr<TPictureReader> FWhole;
    TCrop FCrop;
    std::vector<uint8_t> FRow;
    int FSkipped = 0;
};

}  // namespace

TCroppedSource::TCroppedSource(std::unique_ptr<TTileSource> whole, const TCrop& crop, const std::string& path)
    : FWhole(std::move(whole)), FCrop(crop)
{
    // As in TCroppedReader, the check must use the member, since the parameter is empty after the
    // move.
    CheckCropFits(crop, FWhole->Width(), FWhole->Height(), path);
}

// One of the two kinds must be set in `whole`: without Random, Rows is used unasked. The result
// has the same kind, so callers can choose their way of reading after cropping as before.
TPictureSource CropPictureSource(TPictureSource whole, const TCrop& crop, const std::string& path)
{
    TPictureSource cropped;
    if (whole.Random)
        cropped.Random = std::make_unique<TCroppedSource>(std::move(whole.Random), crop, path);
    else
        cropped.Rows = std::make_unique<TCroppedReader>(std::move(whole.Rows), crop, path);
    return cropped;
}

std::unique_ptr<TTileSource> OpenCroppedSource(const std::string& path, const TCrop& crop)
{
    return std::make_unique<TCroppedSource>(OpenTileSource(path), crop, path);
}

TCroppedList CropList(const std::string& bytes, const TCrop& crop, const std::string& what)
{
    TCroppedList result;
    std::size_t start = 0;
    // `number` counts empty lines too, so that the message names the line as an editor shows it.
    for (int number = 1; start < bytes.size(); ++number) {
        std::size_t end = bytes.find("\r\n", start);
        const bool broken = end != std::string::npos;
        // A last line without a break ends at the end of the bytes. `lineEnd` is then empty, so
        // the output does not gain a break.
        if (!broken)
            end = bytes.size();
        const std::string line = bytes.substr(start, end - start);
        start = broken ? end + 2 : end;
        const std::string lineEnd = broken ? "\r\n" : "";
        if (line.empty()) {
            result.Bytes += lineEnd;
            continue;
        }
        const std::size_t colon = line.find(':');
        std::string title;
        int x = -1, y = -1;
        try {
            // The colon and a comma after it are required before ParsePoint is called. This throw
            // is caught just below, so both kinds of failure end in the same message with the
            // line's number.
            if (colon == std::string::npos || line.find(',', colon + 1) == std::string::npos)
                throw EConvertError("no \"title:X,Y\"");
            ParsePoint(line, title, x, y);
        } catch (const EConvertError& e) {
            throw Exception("Line " + std::to_string(number) + " of the " + what + " (\"" + line +
                            "\") is no place \"title:X,Y\" (" + e.what() + "); a crop moves every place");
        }
        ++result.Places;
        // A place outside goes together with its line break, so it leaves no empty line behind. It
        // was already counted in Places, so the places kept are Places less LeftOut.
        if (!Inside(x, crop.X, crop.Width) || !Inside(y, crop.Y, crop.Height)) {
            ++result.LeftOut;
            continue;
        }
        // With a crop at 100,200 the place 150,260 becomes 50,60. The Inside tests keep the
        // results from 0 to one less than the crop's width and height.
        result.Bytes += FormatPoint(title, x - crop.X, y - crop.Y) + lineEnd;
    }
    return result;
}

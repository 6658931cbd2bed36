/*
 * Tells what kind of file some bytes begin, and words the refusal when it is not a readable
 * picture. The bytes are wrapped in a bounds-checked view and compared with signatures in turn:
 * readable formats first, then foreign ones, then the looser Netpbm and markup tests, and the
 * first match wins. A foreign match carries a description for the message, while an empty
 * description means nothing was recognised. Asking by path reads the head of the file, runs this
 * chain and returns the format or throws.
 */
#include "pictures/picture_format.h"

#include <cstring>
#include <string_view>

#include "platform/error.h"
#include "platform/streams.h"

const char* const kReadablePictureFormats = "BMP, PNG, JPEG and TIFF";

const char* PictureFormatName(TPictureFormat format)
{
    switch (format) {
    case TPictureFormat::Bmp: return "BMP";
    case TPictureFormat::Png: return "PNG";
    case TPictureFormat::Jpeg: return "JPEG";
    case TPictureFormat::Tiff: return "TIFF";
    case TPictureFormat::Other: break;
    }
    return "";
}

namespace {

class TBytes {
public:
    TBytes(const uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
    // The bytes at `offset` equal `text` (NUL bytes written as "\0" count).
    bool At(std::size_t offset, std::string_view text) const
    {
        // The offset is tested first because FSize - offset is unsigned and would wrap round. With
        // 10 bytes, 4 characters at offset 8 fail, as 4 > 2, and memcmp never reads past the end.
        return offset <= FSize && text.size() <= FSize - offset &&
               std::memcmp(FData + offset, text.data(), text.size()) == 0;
    }
    // Past the end reads as 0, so the tests on single bytes need no length check of their own.
    uint8_t operator[](std::size_t i) const { return i < FSize ? FData[i] : 0; }
    std::size_t Size() const { return FSize; }
    bool Contains(std::string_view text) const
    {
        return std::string_view(reinterpret_cast<const char*>(FData), FSize).find(text) != std::string_view::npos;
    }

private:
    const uint8_t* FData;
    std::size_t FSize;
};

using namespace std::string_view_literals;

TRecognisedFile Readable(TPictureFormat format, std::string description)
{
    return {format, std::move(description)};
}

TRecognisedFile Foreign(std::string description)
{
    return {TPictureFormat::Other, std::move(description)};
}

// ISO base media files (HEIF, AVIF, MP4) name their brand in an "ftyp" box.
TRecognisedFile RecogniseFtyp(const TBytes& b)
{
    // The box starts with a 4-byte size and "ftyp", so the brand stands at offset 8. A brand not
    // listed here or below, or one cut off by the end of the data, falls through to the general
    // media answer.
    for (std::string_view brand : {"heic"sv, "heix"sv, "hevc"sv, "hevx"sv, "heim"sv, "heis"sv, "mif1"sv, "msf1"sv})
        if (b.At(8, brand))
            return Foreign("a HEIF picture");
    if (b.At(8, "avif") || b.At(8, "avis"))
        return Foreign("an AVIF picture");
    if (b.At(8, "jxl "))
        return Foreign("a JPEG XL picture");
    if (b.At(8, "crx "))
        return Foreign("a Canon raw (CR3) photo");
    return Foreign("a video or other media file (MP4, QuickTime)");
}

TRecognisedFile RecogniseNetpbm(const TBytes& b)
{
    // Two characters alone would match much ordinary text, so white space must follow: "P6" and a
    // newline is a PPM, "P6x" is nothing. A two-byte file gives 0 here and is turned down too.
    const uint8_t after = b[2];
    if (b[0] != 'P' || !(after == ' ' || after == '\t' || after == '\n' || after == '\r'))
        return {};
    switch (b[1]) {
    case '1': case '4': return Foreign("a PBM picture");
    case '2': case '5': return Foreign("a PGM picture");
    case '3': case '6': return Foreign("a PPM picture");
    case '7': return Foreign("a PAM picture");
    default: return {};
    }
}

// Text that starts (after a byte order mark and white space) with a tag.
TRecognisedFile RecogniseMarkup(const TBytes& b)
{
    std::size_t i = b.At(0, "\xEF\xBB\xBF") ? 3 : 0;
    while (i < b.Size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\r' || b[i] == '\n'))
        ++i;
    // When the data is all white space, i equals the size and b[i] is 0, so this returns as well.
    if (b[i] != '<')
        return {};
    // Looked for anywhere in the bytes given, and before the XML test, because an SVG often opens
    // with an XML declaration: "<?xml ...?><svg" is reported as a drawing, not as plain XML.
    if (b.At(i, "<svg") || b.Contains("<svg") || b.Contains("<!DOCTYPE svg"))
        return Foreign("an SVG drawing");
    if (b.At(i, "<?xml"))
        return Foreign("an XML file");
    if (b.At(i, "<!DOCTYPE html") || b.At(i, "<!doctype html") || b.At(i, "<html"))
        return Foreign("an HTML page");
    return {};
}

}  // namespace

TRecognisedFile RecognisePicture(const uint8_t* data, std::size_t size)
{
    const TBytes b(data, size);
    if (size == 0)
        return Foreign("an empty file");
    if (b.At(0, "BM"))
        return Readable(TPictureFormat::Bmp, "a BMP picture");
    if (b.At(0, "\x89PNG\r\n\x1A\n"))
        return Readable(TPictureFormat::Png, "a PNG picture");
    if (b.At(0, "\xFF\xD8\xFF"))
        return Readable(TPictureFormat::Jpeg, "a JPEG picture");
    // The sv suffix keeps the NUL bytes in the length. A plain literal would end at the first NUL,
    // so "MM\0*" would shrink to "MM" and match far too much.
    if (b.At(0, "II*\0"sv) || b.At(0, "MM\0*"sv))
        return Readable(TPictureFormat::Tiff, "a TIFF picture");
    if (b.At(0, "II+\0"sv) || b.At(0, "MM\0+"sv))
        return Readable(TPictureFormat::Tiff, "a BigTIFF picture");

    if (b.At(0, "GIF87a") || b.At(0, "GIF89a"))
        return Foreign("a GIF picture");
    if (b.At(0, "RIFF") && b.At(8, "WEBP"))
        return Foreign("a WebP picture");
    if (b.At(0, "\0\0\0\x0CjP  \r\n\x87\n"sv) || b.At(0, "\xFF\x4F\xFF\x51"))
        return Foreign("a JPEG 2000 picture");
    if (b.At(0, "\0\0\0\x0CJXL \r\n\x87\n"sv) || b.At(0, "\xFF\x0A"))
        return Foreign("a JPEG XL picture");
    if (b.At(4, "ftyp"))
        return RecogniseFtyp(b);
    if (b.At(0, "8BPS"))
        return Foreign("a Photoshop (PSD) picture");
    // Four bytes that are mostly zero prove little, so the image count in bytes 4 and 5 must not
    // be 0 either: 00 00 01 00 01 00 is an icon holding one image. The cursor test below works the
    // same way.
    if (b.At(0, "\0\0\1\0"sv) && (b[4] | b[5]) != 0)
        return Foreign("a Windows icon (ICO)");
    if (b.At(0, "\0\0\2\0"sv) && (b[4] | b[5]) != 0)
        return Foreign("a Windows cursor (CUR)");
    if (b.At(0, "qoif"))
        return Foreign("a QOI picture");
    if (b.At(0, "v/1\x01"))
        return Foreign("an OpenEXR picture");
    if (b.At(0, "farbfeld"))
        return Foreign("a farbfeld picture");
    if (b.At(0, "DDS "))
        return Foreign("a DirectDraw Surface (DDS) picture");
    if (b.At(0, "gimp xcf"))
        return Foreign("a GIMP (XCF) picture");
    if (b.At(0, "SIMPLE  ="))
        return Foreign("a FITS picture");
    if (b.At(0, "AT&TFORM"))
        return Foreign("a DjVu document");
    if (b.At(0, "%PDF-"))
        return Foreign("a PDF document");
    if (b.At(0, "%!PS"))
        return Foreign("a PostScript document");
    if (b.At(0, "PK\3\4"))
        return Foreign("a ZIP archive");
    if (b.At(0, "\x1F\x8B"))
        return Foreign("a gzip-compressed file");
    // PCX: manufacturer 10, a known version, run-length encoding, a usual depth.
    if (size >= 4 && b[0] == 0x0A && b[1] <= 5 && b[1] != 1 && b[2] == 1 &&
        (b[3] == 1 || b[3] == 2 || b[3] == 4 || b[3] == 8))
        return Foreign("a PCX picture");
    // These two tests come last because they rest on a few text characters. Markup has the final
    // word, and its empty description is what marks a file as unknown.
    if (TRecognisedFile netpbm = RecogniseNetpbm(b); !netpbm.Description.empty())
        return netpbm;
    return RecogniseMarkup(b);
}

std::string UnreadablePictureMessage(const std::string& path, const TRecognisedFile& file)
{
    if (file.Description.empty())
        return "\"" + path + "\" is not a picture Tessellor can read; Tessellor reads " + kReadablePictureFormats;
    return "\"" + path + "\" is " + file.Description + "; Tessellor reads " + kReadablePictureFormats;
}

TPictureFormat ReadablePictureFormat(const std::string& path)
{
    const TFileReader file(path);
    uint8_t head[kRecogniseBytes];
    // A file shorter than the buffer is fine: only the `size` bytes that arrived are examined, and
    // none at all gives "an empty file". The search for SVG tags sees no further than this head
    // either.
    const std::size_t size = file.ReadUpTo(0, head, sizeof head);
    const TRecognisedFile recognised = RecognisePicture(head, size);
    if (recognised.Format == TPictureFormat::Other)
        throw EInvalidGraphic(UnreadablePictureMessage(path, recognised));
    return recognised.Format;
}

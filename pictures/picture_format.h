#pragma once
// Which kind of picture a file holds, told by its first bytes, never by its
// name: a map maker's "chart.png" may well be a JPEG. Besides the four kinds
// Tessellor reads, the common others are named, so that a refusal can say
// what the file is.
#include <cstddef>
#include <cstdint>
#include <string>

enum class TPictureFormat { Bmp, Png, Jpeg, Tiff, Other };

// "BMP", "PNG", "JPEG", "TIFF"; "" for Other.
const char* PictureFormatName(TPictureFormat format);

// The kinds Tessellor reads, for messages: "BMP, PNG, JPEG and TIFF".
extern const char* const kReadablePictureFormats;

struct TRecognisedFile {
    TPictureFormat Format = TPictureFormat::Other;
    // What the file is, with its article: "a GIF picture", "a BigTIFF
    // picture", "an empty file"; empty when nothing was recognised.
    std::string Description;
};

// How many first bytes Recognise looks at; fewer are fine.
constexpr std::size_t kRecogniseBytes = 256;

TRecognisedFile RecognisePicture(const uint8_t* data, std::size_t size);

// Reads the file's first bytes and returns its format when Tessellor reads
// it. Otherwise throws EInvalidGraphic naming the file and what it is:
// ""<path>" is a GIF picture; Tessellor reads BMP, PNG, JPEG and TIFF", or
// ""<path>" is not a picture Tessellor can read; Tessellor reads BMP, PNG,
// JPEG and TIFF".
// A file that cannot be opened or read throws EStreamError.
TPictureFormat ReadablePictureFormat(const std::string& path);

// The refusal ReadablePictureFormat throws, for a file recognised as `file`.
std::string UnreadablePictureMessage(const std::string& path, const TRecognisedFile& file);

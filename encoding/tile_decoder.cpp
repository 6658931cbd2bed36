#include "encoding/tile_decoder.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

// After <cstdio>: jpeglib.h needs FILE.
#include <jpeglib.h>
#include <jerror.h>

#include "encoding/jpeg_decode_shim.h"
#include "platform/error.h"

namespace {

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Dimensions far beyond any tile (512 px at most) are refused before decoding
// allocates: a few header bytes must not make a check of a broken map claim
// gigabytes. 4096 still lets a wrong-sized tile be reported with its size.
constexpr int kMaxSide = 4096;

uint32_t Be32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint64_t Saturated(uint64_t a, uint64_t b, uint64_t c = 1)
{
    uint64_t r;
    if (__builtin_mul_overflow(a, b, &r) || __builtin_mul_overflow(r, c, &r))
        return UINT64_MAX;
    return r;
}

uint64_t SaturatedAdd(uint64_t a, uint64_t b)
{
    uint64_t r;
    return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

uint64_t CeilDiv(uint64_t a, uint64_t b)
{
    return a / b + (a % b != 0);
}

uint64_t MaxPngBytes(uint64_t width, uint64_t height)
{
    const uint64_t raw = Saturated(height, SaturatedAdd(1, Saturated(width, 3)));  // a filter byte a row
    const uint64_t blocks = std::max<uint64_t>(1, CeilDiv(raw, 65535));           // 5 bytes of header each
    const uint64_t zlib = SaturatedAdd(raw, 2 + 4 + Saturated(blocks, 5));        // header and Adler-32
    const uint64_t chunks = std::max<uint64_t>(1, CeilDiv(zlib, 4096));
    return SaturatedAdd(zlib, SaturatedAdd(Saturated(chunks, 12), 8 + 25 + 12 + 4096));
}

uint64_t MaxJpegBytes(uint64_t width, uint64_t height)
{
    // A block of 64 samples takes at most 20 + 63 x 26 bits, twice over when
    // every byte is stuffed: under 8 bytes a sample, 3 samples a pixel, and
    // pictures padded to whole 16 x 16 units.
    return SaturatedAdd(Saturated(CeilDiv(width, 16) * 16, CeilDiv(height, 16) * 16, 24), 65536);
}

std::string SizeText(uint64_t width, uint64_t height)
{
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// Signature, then chunks up to IEND, each with its CRC; returns IHDR's body.
const uint8_t* CheckPngChunks(const uint8_t* data, std::size_t size)
{
    const uint8_t* header = nullptr;
    std::size_t at = sizeof kPngSignature;
    for (;;) {
        if (at == size)
            throw Exception("PNG error: no IEND chunk; the image ends after byte " + std::to_string(at));
        if (size - at < 12)
            throw Exception("PNG error: the image ends inside the chunk at byte " + std::to_string(at));
        const uint32_t length = Be32(data + at);
        std::string type(reinterpret_cast<const char*>(data + at + 4), 4);
        bool letters = true;
        for (char& c : type)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
                c = '?', letters = false;
        const std::string where = "chunk \"" + type + "\" at byte " + std::to_string(at);
        if (!letters)
            throw Exception("PNG error: " + where + " has no valid chunk type");
        if (length > 0x7FFFFFFFu || length > size - at - 12)
            throw Exception("PNG error: " + where + " claims " + std::to_string(length) +
                            " bytes, more than the image holds");
        const uLong crc = crc32(0, data + at + 4, static_cast<uInt>(length) + 4);
        if (crc != Be32(data + at + 8 + length))
            throw Exception("PNG error: " + where + " has a wrong CRC");
        if ((header == nullptr) != (type == "IHDR"))
            throw Exception("PNG error: " + where + (header ? " is a second header" : " comes before the IHDR header"));
        if (type == "IHDR") {
            if (length != 13)
                throw Exception("PNG error: " + where + " is " + std::to_string(length) + " bytes, not 13");
            header = data + at + 8;
        }
        at += 12 + std::size_t{length};
        if (type == "IEND") {
            if (at != size)
                throw Exception("PNG error: " + std::to_string(size - at) + " bytes follow the IEND chunk");
            return header;
        }
    }
}

void CheckSide(const char* format, uint64_t width, uint64_t height)
{
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        throw Exception(std::string(format) + " error: image of " + SizeText(width, height) + " is no tile");
}

// libpng's text for a failed allocation: no fault of the tile, so it must
// not be reported as one.
[[noreturn]] void ThrowPng(const char* message)
{
    std::string lower = message;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (lower.find("out of memory") != std::string::npos || lower.find("insufficient memory") != std::string::npos)
        throw std::bad_alloc();
    throw Exception(std::string("PNG error: ") + message);
}

void DecodePngPixels(const uint8_t* data, std::size_t size, std::vector<uint8_t>& rgb)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size))
        ThrowPng(image.message);
    image.format = PNG_FORMAT_RGB;
    try {
        rgb.resize(PNG_IMAGE_SIZE(image));
    } catch (...) {
        png_image_free(&image);  // libpng's read is open until finished or freed
        throw;
    }
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
        ThrowPng(image.message);
}

[[noreturn]] void ThrowJpeg(int code, const char* message)
{
    if (code < 0)
        throw Exception("JPEG error: the image is larger than its header says");
    if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE)  // no fault of the tile
        throw std::bad_alloc();
    throw Exception("JPEG error #" + std::to_string(code) + ": " + message);
}

void CheckJpegEnd(const uint8_t* data, std::size_t size)
{
    if (size < 4 || data[size - 2] != 0xFF || data[size - 1] != 0xD9)
        throw Exception("JPEG error: the image does not end with an end-of-image marker");
}

void ReadJpegSize(const uint8_t* data, std::size_t size, int& width, int& height)
{
    char message[JPEG_SHIM_MESSAGE];
    std::size_t unread = 0;
    const int code = jpeg_decode_shim(data, size, &width, &height, nullptr, 0, &unread, message);
    if (code != 0)
        ThrowJpeg(code, message);
}

void DecodeJpegPixels(const uint8_t* data, std::size_t size, int width, int height, std::vector<uint8_t>& rgb,
                      int scale = 1)
{
    char message[JPEG_SHIM_MESSAGE];
    std::size_t unread = 0;
    rgb.resize(static_cast<std::size_t>((width + scale - 1) / scale) * ((height + scale - 1) / scale) * 3);
    const int code = jpeg_decode_shim_scaled(data, size, static_cast<unsigned>(scale), &width, &height, rgb.data(),
                                             rgb.size(), &unread, message);
    if (code != 0)
        ThrowJpeg(code, message);
    if (unread != 0)
        throw Exception("JPEG error: " + std::to_string(unread) + " bytes follow the end-of-image marker");
}

// A PNG of the kind a tile is: 8-bit truecolour, not interlaced.
void CheckPngKind(const uint8_t* header)
{
    const unsigned depth = header[8], colour = header[9], interlace = header[12];
    if (depth != 8 || colour != 2)
        throw ETileKind("is a PNG of colour type " + std::to_string(colour) + " at " + std::to_string(depth) +
                        " bits, not 8-bit truecolour (colour type 2)");
    if (interlace != 0)
        throw ETileKind("is an interlaced PNG");
}

// A JPEG of the kind a tile is: a baseline frame (SOF0) coded in one scan.
// Walks the markers; what does not parse is left to the decoder to name.
void CheckJpegKind(const uint8_t* data, std::size_t size)
{
    int frame = -1, scans = 0;
    std::size_t at = 2;  // after the start-of-image marker
    while (at + 1 < size && data[at] == 0xFF) {
        while (at + 1 < size && data[at + 1] == 0xFF)  // fill bytes
            ++at;
        if (at + 1 >= size)
            break;
        const unsigned marker = data[at + 1];
        at += 2;
        if (marker == 0xD9)  // end of image
            break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (size - at < 2)
            break;
        const std::size_t length = (std::size_t{data[at]} << 8) | data[at + 1];
        if (length < 2 || length > size - at)
            break;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC && frame < 0)
            frame = static_cast<int>(marker);
        at += length;
        if (marker == 0xDA) {
            ++scans;
            // Entropy-coded data runs to the next marker that is neither a
            // stuffed zero nor a restart marker.
            while (at + 1 < size &&
                   !(data[at] == 0xFF && data[at + 1] != 0x00 && !(data[at + 1] >= 0xD0 && data[at + 1] <= 0xD7)))
                ++at;
        }
    }
    if (frame >= 0 && frame != 0xC0) {
        char name[16];
        std::snprintf(name, sizeof name, "SOF%d", frame - 0xC0);
        throw ETileKind(std::string("is a ") + (frame == 0xC2 || frame == 0xC6 || frame == 0xCA || frame == 0xCE
                                                    ? "progressive"
                                                    : "non-baseline") +
                        " JPEG (" + name + "), not a baseline one (SOF0)");
    }
    if (scans > 1)
        throw ETileKind("is a JPEG of " + std::to_string(scans) + " scans, not of one");
}

// The checks of the image's framing, then its size. `wanted`: decode the
// pixels for this size only (nullptr: for any size a tile can have).
TTileImage CheckImage(const uint8_t* data, std::size_t size, const TTileImage* wanted, std::vector<uint8_t>& rgb,
                      bool tileKind = false, int jpegScale = 1)
{
    TTileFormat format;
    if (!TileFormatOf(data, size, format))
        throw Exception("neither a PNG nor a JPEG image");
    TTileImage image;
    image.IsPNG = format == TTileFormat::PNG;
    if (image.IsPNG) {
        const uint8_t* header = CheckPngChunks(data, size);
        const uint32_t width = Be32(header), height = Be32(header + 4);
        CheckSide("PNG", width, height);
        image.Width = static_cast<int>(width);
        image.Height = static_cast<int>(height);
        if (tileKind)
            CheckPngKind(header);
    } else {
        CheckJpegEnd(data, size);
        ReadJpegSize(data, size, image.Width, image.Height);
        CheckSide("JPEG", static_cast<uint32_t>(image.Width), static_cast<uint32_t>(image.Height));
        if (tileKind)
            CheckJpegKind(data, size);
    }
    if (wanted && (image.Width != wanted->Width || image.Height != wanted->Height))
        return image;
    if (image.IsPNG)
        DecodePngPixels(data, size, rgb);
    else
        DecodeJpegPixels(data, size, image.Width, image.Height, rgb, jpegScale);
    return image;
}

}  // namespace

bool TileFormatOf(const uint8_t* data, std::size_t size, TTileFormat& format)
{
    if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0)
        format = TTileFormat::PNG;
    else if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        format = TTileFormat::JPEG;
    else
        return false;
    return true;
}

uint64_t MaxTileBytes(TTileFormat format, int width, int height)
{
    const uint64_t w = static_cast<uint32_t>(std::max(width, 0));
    const uint64_t h = static_cast<uint32_t>(std::max(height, 0));
    return format == TTileFormat::PNG ? MaxPngBytes(w, h) : MaxJpegBytes(w, h);
}

uint64_t MaxTileBytes(int width, int height)
{
    return std::max(MaxTileBytes(TTileFormat::PNG, width, height), MaxTileBytes(TTileFormat::JPEG, width, height));
}

TTileImage CheckTileImage(const uint8_t* data, std::size_t size, int width, int height,
                          std::vector<uint8_t>& scratch, int jpegScale)
{
    TTileImage wanted;
    wanted.Width = width;
    wanted.Height = height;
    return CheckImage(data, size, &wanted, scratch, true, std::clamp(jpegScale, 1, 8));
}

TDecodedTile DecodeTile(const uint8_t* data, std::size_t size)
{
    TDecodedTile tile;
    const TTileImage image = CheckImage(data, size, nullptr, tile.Rgb);
    tile.IsPNG = image.IsPNG;
    tile.Width = image.Width;
    tile.Height = image.Height;
    return tile;
}

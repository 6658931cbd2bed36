#include "encoding/tile_decoder.h"

#include <png.h>

#include <cstring>

#include "encoding/jpeg_decode_shim.h"
#include "platform/error.h"

namespace {

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Dimensions far beyond any tile (512 px at most) are refused before decoding
// allocates: a few header bytes must not make a check of a broken map claim
// gigabytes. 4096 still lets a wrong-sized tile be reported with its size.
constexpr int kMaxSide = 4096;

TDecodedTile DecodePng(const uint8_t* data, std::size_t size)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size))
        throw Exception(std::string("PNG error: ") + image.message);
    TDecodedTile tile;
    tile.IsPNG = true;
    tile.Width = static_cast<int>(image.width);
    tile.Height = static_cast<int>(image.height);
    if (image.width > kMaxSide || image.height > kMaxSide) {
        png_image_free(&image);
        throw Exception("PNG error: image of " + std::to_string(image.width) + " x " +
                        std::to_string(image.height) + " pixels is too large for a tile");
    }
    image.format = PNG_FORMAT_RGB;
    tile.Rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, tile.Rgb.data(), 0, nullptr))
        throw Exception(std::string("PNG error: ") + image.message);
    return tile;
}

[[noreturn]] void ThrowJpeg(int code, const char* message)
{
    if (code < 0)
        throw Exception("JPEG error: the image is larger than its header says");
    throw Exception("JPEG error #" + std::to_string(code) + ": " + message);
}

TDecodedTile DecodeJpeg(const uint8_t* data, std::size_t size)
{
    TDecodedTile tile;
    char message[JPEG_SHIM_MESSAGE];
    int code = jpeg_decode_shim(data, size, &tile.Width, &tile.Height, nullptr, 0, message);
    if (code != 0)
        ThrowJpeg(code, message);
    if (tile.Width <= 0 || tile.Height <= 0 || tile.Width > kMaxSide || tile.Height > kMaxSide)
        throw Exception("JPEG error: image of " + std::to_string(tile.Width) + " x " +
                        std::to_string(tile.Height) + " pixels is no tile");
    tile.Rgb.resize(static_cast<std::size_t>(tile.Width) * tile.Height * 3);
    code = jpeg_decode_shim(data, size, &tile.Width, &tile.Height, tile.Rgb.data(), tile.Rgb.size(), message);
    if (code != 0)
        ThrowJpeg(code, message);
    return tile;
}

}  // namespace

TDecodedTile DecodeTile(const uint8_t* data, std::size_t size)
{
    if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0)
        return DecodePng(data, size);
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return DecodeJpeg(data, size);
    throw Exception("neither a PNG nor a JPEG image");
}

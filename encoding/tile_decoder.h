#pragma once
// Reads an encoded tile back (for checking maps): which format it is, its
// size, and its pixels as RGB rows top to bottom.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TDecodedTile {
    bool IsPNG = false;
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Rgb;
};

// Throws Exception with the decoder's message when the bytes are no complete
// PNG or JPEG image.
TDecodedTile DecodeTile(const uint8_t* data, std::size_t size);

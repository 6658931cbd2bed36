#pragma once
// Helpers for the generation and store tests: writing source pictures,
// reading a finished store back without the program's own reader, and the
// tile a picture should give.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "stores/storage.h"

// Writes a bottom-up 24-bit BMP with the 40-byte header.
void WriteBmp24(const TBitmap& picture, const std::string& path);

// A 54-byte BMP: file and info header only, claiming width x height pixels
// of `bits` bits, with no pixel data behind them.
std::vector<uint8_t> HeaderOnlyBmp(uint32_t width, uint32_t height, uint16_t bits);

// A picture of one colour.
TBitmap FlatBitmap(int width, int height, uint8_t red, uint8_t green, uint8_t blue);

// Paints the rectangle (right and bottom exclusive) in one colour.
void FillRect(TBitmap& bitmap, int left, int top, int right, int bottom, uint8_t red, uint8_t green, uint8_t blue);

// The tiles of a finished store in tile order, read straight from its files
// (little-endian records parsed here). Fails the current test (and returns
// what it found so far) when the files do not hold `count` tiles.
std::vector<std::vector<uint8_t>> ReadStoredTiles(TStoreKind kind, const std::string& folder, int count);

// R G B of the tile at column x, row y of the picture: the picture's pixels,
// black beyond its right and bottom edges.
std::vector<uint8_t> ExpectedTileRgb(const TBitmap& picture, int x, int y, int tileWidth, int tileHeight);

// Every file below `folder` (relative paths, sorted) with its bytes.
std::vector<std::pair<std::string, std::vector<uint8_t>>> FolderContents(const std::string& folder);

// Little-endian 32-bit value at `at`.
uint32_t ReadLe32(const std::vector<uint8_t>& bytes, std::size_t at);
void WriteLe32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value);

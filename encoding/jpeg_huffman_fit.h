#pragma once
// Huffman tables fitted to one JPEG tile: the optimal table for the counts
// of each table's symbols, built as the JPEG standard's Annex K.2 builds it
// (libjpeg's optimize_coding builds the same tables, so a tile's bytes are
// those libjpeg's own optimisation writes), and the file's table segments
// replaced by the fitted ones.
//
// libjpeg's own two-pass optimisation was measured at 2.3 x the time of a
// standard tile, most of it in its statistics pass and its quadratic table
// builder; the compressor (jpeg_shim) counts the symbols as it keeps the
// quantised blocks, and these tables are built in a heap.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/streams.h"

struct THuffmanTable {
    std::array<uint8_t, 17> Bits{};  // [1..16]: how many codes of each length
    std::array<uint8_t, 256> Values{};
    int Count = 0;
};

// `counts` holds 256 symbol counts; symbols that do not occur get no code.
THuffmanTable OptimalHuffmanTable(const uint32_t* counts);

// Appends `jpeg` to `out` with its Huffman table segments, which must stand
// together before the scan, written from `tables` (DC 0, DC 1, AC 0, AC 1).
// Throws Exception naming what it met when the file is not of that form.
void ReplaceHuffmanTables(const uint8_t* jpeg, std::size_t size, const THuffmanTable (&tables)[4], TMemoryStream& out);

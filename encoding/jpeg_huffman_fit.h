#pragma once
// Huffman tables fitted to one JPEG file. The file's scan is decoded into its
// symbols with the tables it carries, and written again with the optimal
// tables for their frequencies, built as the JPEG standard's Annex K.2 builds
// them (libjpeg's optimize_coding builds the same tables, so the bytes are
// those libjpeg would write). The coefficients are not touched, so every
// decoded pixel stays the same.
//
// libjpeg's own two-pass optimisation was measured at 2.3 x the time of a
// standard tile (a slow statistics pass and a quadratic table builder); this
// pass over the finished file adds far less.
//
// Takes what TJpegCompressor writes: baseline sequential, one scan of all
// components, no restart markers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/streams.h"

class THuffmanFitter {
public:
    THuffmanFitter();
    ~THuffmanFitter();
    THuffmanFitter(const THuffmanFitter&) = delete;
    THuffmanFitter& operator=(const THuffmanFitter&) = delete;

    // Appends `jpeg` with fitted Huffman tables to `out`. Throws Exception
    // naming what it met when the file is not of the form above.
    void Fit(const uint8_t* jpeg, std::size_t size, TMemoryStream& out);

private:
    struct TDecoders;  // decoding tables of the last file's tables
    std::unique_ptr<TDecoders> FDecoders;
    std::vector<uint32_t> FSymbols;  // the scan's symbols, kept from tile to tile
    std::vector<uint8_t> FScan;      // the scan written again
};

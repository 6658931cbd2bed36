#pragma once
// The Huffman tables a JPEG tile carries. "standard" are the tables of the
// JPEG standard's annex that the map format was made with; "optimized" are
// fitted to each tile: the same quantised coefficients, so the same decoded
// pixels, in fewer bytes (still baseline, one scan).
#include "platform/choice.h"

enum class TJpegTables { Standard = 0, Optimized = 1 };

inline constexpr TChoice<TJpegTables> kJpegTables[] = {
    {TJpegTables::Standard, "standard", "standard"},
    {TJpegTables::Optimized, "optimized", "optimized"},
};

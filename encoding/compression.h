#pragma once
// How tiles are compressed, and the formats a tile can have.
#include "platform/choice.h"

enum class TCompression { Adaptive = 0, PNG = 1, JPEG = 2 };

// In the window's order; the window's item index is the position here.
inline constexpr TChoice<TCompression> kCompressions[] = {
    {TCompression::Adaptive, "adaptive", "<adaptive>"},
    {TCompression::PNG, "png", "PNG"},
    {TCompression::JPEG, "jpeg", "JPEG"},
};

enum class TTileFormat { JPEG, PNG };

#include "generation/settings.h"

bool IsOfferedTileSize(int size)
{
    for (int s : kTileSizes)
        if (s == size)
            return true;
    return false;
}

std::string TileSizeNames()
{
    std::string list;
    const std::size_t n = std::size(kTileSizes);
    for (std::size_t i = 0; i < n; ++i)
        list += (i == 0 ? "" : i + 1 == n ? " or " : ", ") + std::to_string(kTileSizes[i]);
    return list;
}

void MakeTileEncoder(const GenerationSettings& s, std::optional<TTileEncoder>& encoder)
{
    encoder.emplace(s.Compression, s.JpegTables);
}

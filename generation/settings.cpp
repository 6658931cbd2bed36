/*
 * Builds the run's tile encoder in place, replacing one already held.
 */
#include "generation/settings.h"

void MakeTileEncoder(const GenerationSettings& s, std::optional<TTileEncoder>& encoder)
{
    encoder.emplace(s.Compression, s.JpegTables);
}
